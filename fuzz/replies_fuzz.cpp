// The requests of the link, one after the other on one line, against a peer
// that does what a wire can do: bytes ahead of the echo, an echo twice or
// with a byte lost, altered or out of place, answers good, holding the
// frame's own bytes, short, long, with a byte put in or altered, not
// acknowledged, 09 09 alone or made of any bytes, no answer, ResFail
// answered with 09 or 09 09, bytes late, a device that takes the frame
// slowly or not at all, and bytes that arrive between two requests (the rest
// of an answer, pieces that came too late for the read) ahead of the next
// one. Whatever the line does:
// - nothing crashes; a frame the device takes gets at most one read window
//   and one wait for the line behind the answer, and one it does not take
//   fails after one window of waiting for room;
// - the frame sent is the request's own;
// - false leaves the buffer as it was; true stores exactly the data of the
//   answer the line brought behind the frame's first whole copy (read behind
//   none, one, two... of the copies right behind it: the first reading that
//   is whole), all of it and no byte more: lead 09, exactly the n data
//   bytes, a right checksum; or that answer is 09 09 alone and nothing is
//   stored; nothing is written past the n bytes;
// - the frame's echo whole and a good answer behind it, all at once, is
//   always accepted, whatever earlier requests left on the line;
// - the echo is clean, which confirms a log answer before it, exactly when
//   the line brought the frame's echo first, with nothing ahead of it;
// - nothing of one request's answer stays for the next.
//
// The input is a sequence of steps, each read from the front: a request and
// its parameters, what becomes of the echo, what the peer answers, and how
// the bytes are spread in time (see ReadStep).
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/line_input.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "runtime/clock.h"
#include "serial/serial.h"
#include "term/console.h"

namespace {

using fuzz::Answer;
using fuzz::Bytes;
using fuzz::Echo;
using fuzz::GoodAnswer;
using fuzz::Input;
using fuzz::kFrameSize;
using fuzz::kGuard;
using fuzz::kGuardByte;
using fuzz::kLead;

// The link this program runs its requests on.
tolv::link::Link TheLink;

enum class Request { k128, k129, k131, kLog14, kLog16, kStLog, kResFail, kTestFault, kCount };

constexpr size_t kMaxSteps = 12;
using tolv::link::kReplyCapacity;

struct Step {
  Request request;
  uint8_t param1;
  uint16_t param2;
  Echo echo;
  size_t echo_at;     // the echo byte lost, altered or swapped with the next
  uint8_t alter_xor;  // never 0
  Answer answer_kind;
  Bytes ahead;                   // ahead of the echo
  Bytes answer;                  // as the peer sends it
  size_t at_once;                // answer bytes that come with the echo
  std::array<size_t, 3> chunks;  // the rest, one piece in each of the first waits
  Bytes after;                   // arrives once the call has returned
  int stall_sends;               // sends that take nothing first (-1: every one)
  size_t takes;                  // the most one send takes (0: all)
};

// The line of the current step, and what the ring took of it.
struct Line {
  Bytes frame_end;             // put on the line once the frame is whole
  std::deque<Bytes> at_waits;  // one piece arrives in each wait
  Bytes sent;                  // what the device took of this step's frame
  Bytes taken;                 // every byte the ring took since the step began
  size_t dropped = 0;          // bytes a full ring refused
  int read_waits = 0;
  int write_waits = 0;
  int stall_sends = 0;
  size_t takes = 0;
  uint8_t tick = 0;
};

Line line;

void Deliver(const Bytes& bytes) {
  for (uint8_t b : bytes) {
    const int before = tolv::link::RxCount(TheLink);
    tolv::link::RxInterrupt(TheLink, b);
    if (tolv::link::RxCount(TheLink) > before) {
      line.taken.push_back(b);
    } else {
      ++line.dropped;
    }
  }
}

void TimePasses() {
  ++line.tick;
  if (line.at_waits.empty()) return;
  const Bytes piece = line.at_waits.front();
  line.at_waits.pop_front();
  Deliver(piece);
}

serial::SerialOpen Open(const std::string&, uint32_t, serial::RxHandler, std::string*) {
  return serial::SerialOpen::kOk;
}
size_t Send(const uint8_t* bytes, size_t n) {
  if (line.stall_sends != 0) {
    if (line.stall_sends > 0) --line.stall_sends;
    return 0;
  }
  const size_t taken = line.takes > 0 ? std::min(n, line.takes) : n;
  for (size_t i = 0; i < taken; ++i) {
    line.sent.push_back(bytes[i]);
    if (line.sent.size() == kFrameSize) Deliver(line.frame_end);
  }
  return taken;
}
void Wait(int) {
  ++line.read_waits;
  TimePasses();
}
void WaitWritable(int) {
  ++line.write_waits;
  TimePasses();
}
void Expect(int) {}
void Close() {}
uint8_t Now() {
  return line.tick;
}
// Each wait is a tick here, whatever it was for.
int MsToTick(int) {
  return 37;
}

// The COM table's test: a terminal device at every path.
int Probe(const std::string&) {
  return 0;
}

const serial::SerialDevice kDevice{Open, Send, Wait, WaitWritable, Expect, Close, Probe};
const runtime::TickClock kClock{Now, MsToTick};

// Once per process.
bool Started() {
  setenv("TOLV_COM1", "/dev/tolv-fuzz-com1", 1);
  tolv::term::InitConsole();
  serial::SetSerialDevice(&kDevice);
  runtime::SetTickClock(&kClock);
  TheLink.ComPort = 1;
  TheLink.BaudDivisor = 3;
  return true;
}

// ResFail's fault number: -1 or 0..127 as the fault pages use it, sometimes
// any 16-bit number.
int16_t ResFailNumber(const Step& s) {
  if (s.param1 < 0x40) return -1;
  if (s.param1 < 0xC0) return static_cast<int16_t>(s.param2 & 0x7F);
  return static_cast<int16_t>(s.param2);
}

Bytes FrameOf(const Step& s) {
  std::string f;
  switch (s.request) {
    case Request::k128:
      f = tolv::link::RequestFrame(0x80, 0, 0, 0);
      break;
    case Request::k129:
      f = tolv::link::RequestFrame(0x81, 0, 0, 0);
      break;
    case Request::k131:
    case Request::kTestFault:
      f = tolv::link::RequestFrame(0x83, 0, 0, 0);
      break;
    case Request::kLog14:
      f = tolv::link::RequestFrame(0x84, 0, 0, 13);
      break;
    case Request::kLog16:
      f = tolv::link::RequestFrame(0x84, 0, 0, 15);
      break;
    case Request::kStLog:
      f = tolv::link::RequestFrame(0x85, s.param1, static_cast<uint8_t>(s.param2 & 0xFF),
                                   static_cast<uint8_t>(s.param2 >> 8));
      break;
    case Request::kResFail:
    case Request::kCount: {
      const int16_t n = ResFailNumber(s);
      f = tolv::link::RequestFrame(0x83, 0x01, static_cast<uint8_t>(n & 0xFF),
                                   n == -1 ? 0xFF : 0x00);
      break;
    }
  }
  return Bytes(f.begin(), f.end());
}

// The data bytes the request stores; 0 for those that store nothing.
size_t DataBytes(Request r) {
  switch (r) {
    case Request::k128:
      return 8;
    case Request::k129:
      return 10;
    case Request::k131:
    case Request::kTestFault:
      return 16;
    case Request::kLog14:
      return 28;
    case Request::kLog16:
      return 32;
    default:
      return 0;
  }
}

// The echo as the line brings it back.
Bytes EchoOf(const Step& s, const Bytes& frame) {
  return fuzz::EchoOf(s.echo, s.echo_at, s.alter_xor, frame);
}

// One step from the input:
//   request, param1, param2 (2 bytes), echo (kind and place), alteration,
//   answer kind, ahead length and bytes-at-once, after length and device,
//   the three piece sizes (two bytes), then the bytes ahead, the answer's
//   own bytes and the bytes after.
Step ReadStep(Input& in) {
  Step s{};
  s.request = static_cast<Request>(in.Byte() % static_cast<int>(Request::kCount));
  s.param1 = in.Byte();
  s.param2 = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
  const uint8_t echo = in.Byte();
  s.echo = static_cast<Echo>(echo % static_cast<int>(Echo::kCount));
  s.echo_at = (echo / static_cast<int>(Echo::kCount)) % kFrameSize;
  s.alter_xor = in.Byte();
  if (s.alter_xor == 0) s.alter_xor = 1;
  const uint8_t answer = in.Byte();
  s.answer_kind = static_cast<Answer>(answer % static_cast<int>(Answer::kCount));
  const uint8_t timing = in.Byte();
  const uint8_t device = in.Byte();
  const uint8_t pieces_low = in.Byte();
  const uint8_t pieces_high = in.Byte();
  s.chunks = {static_cast<size_t>(pieces_low & 0x0F), static_cast<size_t>(pieces_low >> 4),
              static_cast<size_t>(pieces_high)};
  constexpr int kStalls[] = {0, 0, 0, 0, 1, 2, 5, -1};
  s.stall_sends = kStalls[device >> 5];
  s.takes = (device >> 3) & 3;
  s.ahead = in.Take(timing & 7);
  const size_t n = DataBytes(s.request);
  const size_t wanted_extra = answer / static_cast<int>(Answer::kCount);
  s.answer = fuzz::AnswerOf(s.answer_kind, in, FrameOf(s), n, wanted_extra, s.alter_xor);
  s.at_once = timing >> 3 == 31 ? 0 : static_cast<size_t>(timing >> 3) * 2;
  if (timing >> 3 >= 24) s.at_once = s.answer.size();
  s.after = in.Take(device & 7);
  return s;
}

// Sets up the peer of the step: what comes at the frame's end, in the waits
// and after the call.
void PutOnTheLine(const Step& s, const Bytes& frame) {
  line.frame_end = s.ahead;
  const Bytes echo = EchoOf(s, frame);
  line.frame_end.insert(line.frame_end.end(), echo.begin(), echo.end());
  const size_t once = std::min(s.at_once, s.answer.size());
  line.frame_end.insert(line.frame_end.end(), s.answer.begin(),
                        s.answer.begin() + static_cast<std::ptrdiff_t>(once));
  size_t next = once;
  line.at_waits.clear();
  for (size_t c : s.chunks) {
    const size_t end = std::min(next + c, s.answer.size());
    line.at_waits.emplace_back(s.answer.begin() + static_cast<std::ptrdiff_t>(next),
                               s.answer.begin() + static_cast<std::ptrdiff_t>(end));
    next = end;
  }
  line.sent.clear();
  line.read_waits = 0;
  line.write_waits = 0;
  line.dropped = 0;
  line.stall_sends = s.stall_sends;
  line.takes = s.takes;
}

// The bytes the line brought behind the frame's first whole copy, read
// behind none, one, two... of the copies right behind it, one after the
// other, in that order; none when no copy came.
std::vector<Bytes> Readings(const Bytes& line_bytes, const Bytes& frame) {
  const auto first = std::search(line_bytes.begin(), line_bytes.end(), frame.begin(), frame.end());
  if (first == line_bytes.end()) return {};
  std::vector<Bytes> readings;
  auto from = first + static_cast<std::ptrdiff_t>(kFrameSize);
  readings.emplace_back(from, line_bytes.end());
  while (line_bytes.end() - from >= static_cast<std::ptrdiff_t>(kFrameSize) &&
         std::equal(frame.begin(), frame.end(), from)) {
    from += static_cast<std::ptrdiff_t>(kFrameSize);
    readings.emplace_back(from, line_bytes.end());
  }
  return readings;
}

bool Whole(const Bytes& a, size_t n) {
  if (a == Bytes{kLead, kLead}) return true;
  if (a.size() != n + 2 || a[0] != kLead) return false;
  return a == GoodAnswer(Bytes(a.begin() + 2, a.end()));
}

// The answer among them: the first whole one (exactly n data bytes, 09
// first, summing right, or 09 09 alone), else the one behind every copy.
// False when no copy came.
bool BehindFirstCopy(const Bytes& line_bytes, const Bytes& frame, size_t n, Bytes* rest) {
  const std::vector<Bytes> readings = Readings(line_bytes, frame);
  if (readings.empty()) return false;
  *rest = readings.back();
  for (const Bytes& r : readings) {
    if (Whole(r, n)) {
      *rest = r;
      break;
    }
  }
  return true;
}

// Whether a passed request's buf (n bytes, `old` before the call) holds what
// the line brought behind the echo: all of the answer chosen there an answer
// of exactly n data bytes, which buf holds, or 09 09 alone, with buf as it
// was.
bool ExplainedByAnswer(const Bytes& line_bytes, const Bytes& frame, const uint8_t* buf,
                       const uint8_t* old, size_t n) {
  Bytes rest;
  if (!BehindFirstCopy(line_bytes, frame, n, &rest)) return false;
  if (rest == Bytes{kLead, kLead}) return std::equal(buf, buf + n, old);
  return rest == GoodAnswer(Bytes(buf, buf + n));
}

// The frame's echo whole and a good answer of exactly the right length, all
// at once, with room in the ring, and nothing on the line that could pass
// for the echo before it or for one more copy right behind it: the request
// must store it.
bool MustSucceed(const Step& s, const Bytes& frame) {
  if (s.stall_sends != 0 || s.echo != Echo::kWhole ||
      (s.answer_kind != Answer::kGood && s.answer_kind != Answer::kHoldingFrame) ||
      s.at_once < s.answer.size() || line.dropped != 0) {
    return false;
  }
  Bytes rest;
  return BehindFirstCopy(line.taken, frame, DataBytes(s.request), &rest) && rest == s.answer;
}

// Runs a request that fills n bytes and checks its contract.
template <typename Call>
void CheckFill(const Step& s, const Bytes& frame, size_t n, uint8_t* store, Call call) {
  std::vector<uint8_t> buf(n + kGuard, kGuardByte);
  std::copy_n(store, n, buf.begin());
  const bool ok = call(buf.data());
  for (size_t i = n; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == kGuardByte);
  if (!ok) {
    FUZZ_CHECK(std::equal(store, store + n, buf.begin()));
    FUZZ_CHECK(!MustSucceed(s, frame));
    return;
  }
  FUZZ_CHECK(ExplainedByAnswer(line.taken, frame, buf.data(), store, n));
  if (MustSucceed(s, frame) && s.answer.size() > 2) {
    FUZZ_CHECK(std::equal(s.answer.begin() + 2, s.answer.end(), buf.begin()));
  }
  std::copy_n(buf.begin(), n, store);
}

// What each data request keeps between steps, as its callers do.
struct Buffers {
  std::array<uint8_t, 8> ident{};
  std::array<uint8_t, 10> status{};
  std::array<uint8_t, 32> log{};
};

void RunStep(const Step& s, Buffers& b) {
  const Bytes frame = FrameOf(s);
  PutOnTheLine(s, frame);
  switch (s.request) {
    case Request::k128:
      CheckFill(s, frame, 8, b.ident.data(), [](uint8_t* p) {
        return tolv::link::FNRq128(TheLink, std::span<uint8_t, 8>(p, 8));
      });
      break;
    case Request::k129:
      CheckFill(s, frame, 10, b.status.data(), [](uint8_t* p) {
        return tolv::link::FNRq129(TheLink, std::span<uint8_t, 10>(p, 10));
      });
      break;
    case Request::k131:
      CheckFill(s, frame, 16, TheLink.FaultBits.data(), [](uint8_t* p) {
        tolv::link::FaultBitmap bitmap;
        std::copy_n(p, bitmap.size(), bitmap.begin());
        const bool ok = tolv::link::FNRq131(TheLink, bitmap);
        std::copy(bitmap.begin(), bitmap.end(), p);
        return ok;
      });
      break;
    case Request::kLog14:
      CheckFill(s, frame, 28, b.log.data(),
                [](uint8_t* p) { return tolv::link::RqLOG(TheLink, std::span(p, 28), 14); });
      break;
    case Request::kLog16:
      CheckFill(s, frame, 32, b.log.data(),
                [](uint8_t* p) { return tolv::link::RqLOG(TheLink, std::span(p, 32), 16); });
      break;
    case Request::kStLog:
      tolv::link::StLOG(TheLink, s.param1, s.param2);
      break;
    case Request::kResFail:
      tolv::link::ResFail(TheLink, ResFailNumber(s));
      break;
    case Request::kTestFault: {
      const int fault = s.param1 & 0x7F;
      const Bytes old(TheLink.FaultBits.begin(), TheLink.FaultBits.end());
      const tolv::link::FaultRead read = tolv::link::TestFault(TheLink, fault);
      const auto& bits = TheLink.FaultBits;
      // A read that tells something tells the bitmap it stored: never the
      // bits as they were, which a read without data leaves.
      if (read != tolv::link::FaultRead::kNotRead) {
        FUZZ_CHECK((read == tolv::link::FaultRead::kSet) ==
                   ((bits[static_cast<size_t>(fault / 8)] >> (fault % 8) & 1) != 0));
        Bytes rest;
        FUZZ_CHECK(BehindFirstCopy(line.taken, frame, bits.size(), &rest) &&
                   rest == GoodAnswer(Bytes(bits.begin(), bits.end())));
      }
      const bool kept = std::equal(old.begin(), old.end(), bits.begin());
      FUZZ_CHECK(kept ||
                 ExplainedByAnswer(line.taken, frame, bits.data(), old.data(), bits.size()));
      FUZZ_CHECK(!kept || !MustSucceed(s, frame) || s.answer == GoodAnswer(old));
      break;
    }
    case Request::kCount:
      break;
  }
  // The frame is the request's own, sent whole unless the device stalled.
  FUZZ_CHECK(std::equal(line.sent.begin(), line.sent.end(), frame.begin()));
  FUZZ_CHECK(line.sent.size() == kFrameSize || s.stall_sends != 0 || s.takes != 0);
  // One window of waiting for room at most, one read window at most and the
  // one wait for the line behind the answer.
  FUZZ_CHECK(line.write_waits <= tolv::link::kReadWindowTicks + 1);
  FUZZ_CHECK(line.read_waits <= tolv::link::kReadWindowTicks + 2);
  // The echo is clean exactly when the line brought it first: nothing ahead
  // of it, neither the rest of the answer before nor anything else.
  if (line.sent.size() == kFrameSize) {
    const bool first = line.taken.size() >= kFrameSize &&
                       std::equal(frame.begin(), frame.end(), line.taken.begin());
    FUZZ_CHECK(tolv::link::EchoCameClean(TheLink) == first);
  }
  // Nothing of the answer stays in the ring once the frame went out.
  FUZZ_CHECK(line.sent.size() < kFrameSize || tolv::link::RxCount(TheLink) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  (void)started;
  line = Line{};
  tolv::link::OpenPort(TheLink);  // a fresh ring and echo list, the line settled
  TheLink.ShowLinkErrors = size % 2 == 1;
  TheLink.FaultBits.fill(0);
  Input in{data, size};
  Buffers buffers;
  for (size_t step = 0; step < kMaxSteps && !in.Empty(); ++step) {
    const Step s = ReadStep(in);
    RunStep(s, buffers);
    // What is still in the ring, and what arrives between this request and
    // the next, comes ahead of the next one's echo.
    const auto unread = static_cast<std::ptrdiff_t>(tolv::link::RxCount(TheLink));
    line.taken.erase(line.taken.begin(), line.taken.end() - unread);
    // Pieces of the answer that came too late for the read arrive now, as
    // on a wire, and then the bytes after.
    for (const Bytes& piece : line.at_waits) Deliver(piece);
    line.at_waits.clear();
    Deliver(s.after);
  }
  tolv::link::ClosePort(TheLink);
  return 0;
}
