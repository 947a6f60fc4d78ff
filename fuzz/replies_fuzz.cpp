// The reply checks of every request fed arbitrary line bytes through the echo
// removal. The input picks the request and what the line delivers: stale
// bytes already in the ring, the frame's echoes (any of them lost, in any
// order), then answer bytes, some at once and some during the waits of the
// read window. Whatever the line does:
// - nothing crashes, and each call waits at most two read windows, the
//   second only after a rejected answer (the fake clock advances a tick on
//   every wait);
// - the frame sent is the request's own;
// - false leaves the buffer as it was; true stores what an answer with lead
//   09 and the right checksum carried, behind echoes of the frame, and at
//   most n bytes; nothing is ever written past the n bytes;
// - all six echoes and then a good answer at once is always accepted.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "link/requests.h"
#include "link/serial_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Request { k128, k129, k131, kLog14, kLog16, kStLog, kResFail, kTestFault, kCount };

constexpr size_t kFrameSize = 6;
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xEE;
constexpr size_t kReplyCapacity = 255;  // what the link keeps of one reply

// The fake line of one call.
struct Line {
  Bytes sent;
  Bytes at_frame_end;          // put on the line once the 6th byte is sent
  std::deque<Bytes> at_waits;  // one entry arrives during each wait
  Bytes ring_order;            // every byte the ring took, in order
  int waits = 0;
  uint8_t tick = 0;
};

Line line;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Puts bytes on the line, noting those the ring took (a full ring drops them).
void Deliver(const Bytes& bytes) {
  for (uint8_t b : bytes) {
    const int before = comlink::RxCount();
    comlink::RxInterrupt(b);
    if (comlink::RxCount() > before) line.ring_order.push_back(b);
  }
}

platform::SerialOpen Open(const std::string&, uint32_t, platform::RxHandler, std::string*) {
  return platform::SerialOpen::kOk;
}
size_t Send(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    line.sent.push_back(bytes[i]);
    if (line.sent.size() == kFrameSize) Deliver(line.at_frame_end);
  }
  return n;
}
void Wait(int) {
  ++line.waits;
  ++line.tick;
  if (line.at_waits.empty()) return;
  const Bytes chunk = line.at_waits.front();
  line.at_waits.pop_front();
  Deliver(chunk);
}
void WaitWritable(int) {}
void Expect(int) {}
void Close() {}
uint8_t Now() {
  return line.tick;
}
int MsToTick() {
  return 37;
}

const platform::SerialDevice kDevice{Open, Send, Wait, WaitWritable, Expect, Close};
const platform::TickClock kClock{Now, MsToTick};

// Once per process: the COM table wants a path that opens as a terminal.
bool Started() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  Check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  setenv("TOLV_COM1", ptsname(master), 1);
  platform::InitConsole();
  platform::SetSerialDevice(&kDevice);
  platform::SetTickClock(&kClock);
  comlink::ComPort = 1;
  comlink::BaudDivisor = 3;
  return true;
}

struct Script {
  Request request;
  uint8_t param1;
  uint16_t param2;
  bool complete_answer;  // all six echoes, then a good answer, all at once
};

// ResFail's fault number: -1 or 0..127 as the fault pages use it, sometimes
// any 16-bit number.
int16_t ResFailNumber(const Script& s) {
  if (s.param1 < 0x40) return -1;
  if (s.param1 < 0xC0) return static_cast<int16_t>(s.param2 & 0x7F);
  return static_cast<int16_t>(s.param2);
}

// Whether the first p ring bytes can all be echoes of the frame: each frame
// byte cancels one echo at most.
bool EchoesOfFrame(const Bytes& ring, size_t p, const Bytes& frame) {
  std::array<int, 256> left{};
  for (uint8_t b : frame) ++left[b];
  for (size_t i = 0; i < p; ++i) {
    if (--left[ring[i]] < 0) return false;
  }
  return true;
}

// Whether buf (n bytes, `old` before the call) is explained by some answer
// the ring held behind echoes of the frame: lead 09, the right checksum, its
// data stored from buf[0], at most n of them, the rest of buf as it was.
bool ExplainedByAnswer(const Bytes& ring, const Bytes& frame, const uint8_t* buf,
                       const Bytes& old) {
  const size_t n = old.size();
  for (size_t p = 0; p <= std::min(kFrameSize, ring.size()); ++p) {
    if (!EchoesOfFrame(ring, p, frame)) break;
    if (p + 2 > ring.size() || ring[p] != 0x09) continue;
    unsigned sum = ring[p];
    for (size_t length = 2; length <= std::min(kReplyCapacity, ring.size() - p); ++length) {
      if (length > 2) sum += ring[p + length - 1];
      if (static_cast<uint8_t>(sum) != ring[p + 1]) continue;
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        same = buf[i] == (i + 2 < length ? ring[p + 2 + i] : old[i]);
      }
      if (same) return true;
    }
  }
  return false;
}

// The frame the request must send.
std::string FrameOf(const Script& s) {
  switch (s.request) {
    case Request::k128:
      return comlink::RequestFrame(0x80, 0, 0, 0);
    case Request::k129:
      return comlink::RequestFrame(0x81, 0, 0, 0);
    case Request::k131:
    case Request::kTestFault:
      return comlink::RequestFrame(0x83, 0, 0, 0);
    case Request::kLog14:
      return comlink::RequestFrame(0x84, 0, 0, 13);
    case Request::kLog16:
      return comlink::RequestFrame(0x84, 0, 0, 15);
    case Request::kStLog:
      return comlink::RequestFrame(0x85, s.param1, static_cast<uint8_t>(s.param2 & 0xFF),
                                   static_cast<uint8_t>(s.param2 >> 8));
    case Request::kResFail:
    case Request::kCount:
      break;
  }
  const int16_t n = ResFailNumber(s);
  return comlink::RequestFrame(0x83, 0x01, static_cast<uint8_t>(n & 0xFF), n == -1 ? 0xFF : 0x00);
}

// Reads the script from the input and sets up the line: the stale bytes go
// into the ring at once, the echoes and the first answer bytes come when the
// frame is complete, the rest in up to three chunks during the waits.
Script ReadScript(FuzzedDataProvider& in) {
  Script s{};
  s.request = static_cast<Request>(
      in.ConsumeIntegralInRange<int>(0, static_cast<int>(Request::kCount) - 1));
  s.param1 = in.ConsumeIntegral<uint8_t>();
  s.param2 = in.ConsumeIntegral<uint16_t>();
  comlink::ShowLinkErrors = in.ConsumeBool();
  const uint8_t echo_mask = in.ConsumeIntegral<uint8_t>();
  const uint8_t order_seed = in.ConsumeIntegral<uint8_t>();
  const bool fix_answer = in.ConsumeBool();
  const size_t at_once = in.ConsumeIntegral<uint8_t>();
  const Bytes stale = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 3));
  std::array<size_t, 3> chunks{};
  for (size_t& c : chunks) c = in.ConsumeIntegral<uint8_t>();
  Bytes answer = in.ConsumeRemainingBytes<uint8_t>();
  if (fix_answer && answer.size() >= 2) {
    unsigned sum = 0x09;
    for (size_t i = 2; i < answer.size(); ++i) sum += answer[i];
    answer[0] = 0x09;
    answer[1] = static_cast<uint8_t>(sum);
  }

  const std::string frame = FrameOf(s);
  std::array<size_t, kFrameSize> order{0, 1, 2, 3, 4, 5};
  for (size_t i = kFrameSize - 1; i > 0; --i)
    std::swap(order[i], order[(order_seed + i) % (i + 1)]);
  line.at_frame_end.clear();
  for (size_t i : order) {
    if (echo_mask >> i & 1) line.at_frame_end.push_back(static_cast<uint8_t>(frame[i]));
  }
  const auto at = [&answer](size_t i) { return answer.begin() + static_cast<std::ptrdiff_t>(i); };
  size_t next = std::min(at_once, answer.size());
  line.at_frame_end.insert(line.at_frame_end.end(), answer.begin(), at(next));
  for (size_t c : chunks) {
    const size_t end = std::min(next + c, answer.size());
    line.at_waits.emplace_back(at(next), at(end));
    next = end;
  }
  Deliver(stale);
  s.complete_answer = fix_answer && answer.size() >= 2 && (echo_mask & 0x3F) == 0x3F &&
                      stale.empty() && at_once >= answer.size() &&
                      answer.size() + kFrameSize < comlink::kRxRingSize;
  return s;
}

// Runs a request that fills n bytes of a buffer and checks its contract.
template <typename Call>
void CheckFill(const Script& s, size_t n, Call call) {
  std::vector<uint8_t> store(n + kGuard, kGuardByte);
  for (size_t i = 0; i < n; ++i) store[i] = static_cast<uint8_t>(s.param1 + 31 * i);
  const Bytes old(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(n));
  const bool ok = call(store.data());
  for (size_t i = n; i < store.size(); ++i) Check(store[i] == kGuardByte);
  if (!ok) {
    Check(std::equal(old.begin(), old.end(), store.begin()));
    Check(!s.complete_answer);
    return;
  }
  Check(ExplainedByAnswer(line.ring_order, line.sent, store.data(), old));
}

void CheckTestFault(const Script& s) {
  const int n = s.param1 & 0x7F;
  for (size_t i = 0; i < comlink::FaultBits.size(); ++i) {
    comlink::FaultBits[i] = static_cast<uint8_t>(s.param2 * (i + 1));
  }
  const Bytes old(comlink::FaultBits.begin(), comlink::FaultBits.end());
  const bool set = comlink::TestFault(n);
  Check(set == ((comlink::FaultBits[static_cast<size_t>(n / 8)] >> (n % 8) & 1) != 0));
  const bool kept = std::equal(old.begin(), old.end(), comlink::FaultBits.begin());
  Check(kept || ExplainedByAnswer(line.ring_order, line.sent, comlink::FaultBits.data(), old));
}

// Calls the request of the script and checks what it did.
void RunRequest(const Script& s) {
  switch (s.request) {
    case Request::k128:
      return CheckFill(s, 8,
                       [](uint8_t* b) { return comlink::FNRq128(std::span<uint8_t, 8>(b, 8)); });
    case Request::k129:
      return CheckFill(s, 10,
                       [](uint8_t* b) { return comlink::FNRq129(std::span<uint8_t, 10>(b, 10)); });
    case Request::k131:
      return CheckFill(s, 16, [](uint8_t* b) {
        comlink::FaultBitmap bitmap;
        std::copy_n(b, bitmap.size(), bitmap.begin());
        const bool ok = comlink::FNRq131(bitmap);
        std::copy(bitmap.begin(), bitmap.end(), b);
        return ok;
      });
    case Request::kLog14:
      return CheckFill(s, 28, [](uint8_t* b) { return comlink::RqLOG(std::span(b, 28), 14); });
    case Request::kLog16:
      return CheckFill(s, 32, [](uint8_t* b) { return comlink::RqLOG(std::span(b, 32), 16); });
    case Request::kStLog:
      return comlink::StLOG(s.param1, s.param2);
    case Request::kResFail:
      return comlink::ResFail(ResFailNumber(s));
    case Request::kTestFault:
      return CheckTestFault(s);
    case Request::kCount:
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  (void)started;
  line = Line{};
  comlink::OpenPort();  // a fresh ring and echo list, the line settled
  line.waits = 0;
  FuzzedDataProvider in(data, size);
  const Script s = ReadScript(in);
  RunRequest(s);
  const std::string frame = FrameOf(s);
  Check(line.sent == Bytes(frame.begin(), frame.end()));
  // A read window closes once more than two ticks have passed; a rejected
  // answer is followed by one more window that throws its rest away.
  Check(line.waits <= 2 * (comlink::kReadWindowTicks + 1));
  comlink::ClosePort();
  return 0;
}
