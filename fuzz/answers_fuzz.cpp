// The echo match and the answer checks called directly, with no device, ring
// or clock: a frame sent, a line that brings back bytes ahead, the frame's
// echo whole, with a byte lost, altered or out of place, twice or not at all,
// and behind it an answer good, holding the frame's own bytes, longer, with a
// byte put in, a byte short, altered, not acknowledged, made of any bytes,
// the acknowledgement alone (09 or 09 09) or none at all.
// Whatever the line does:
// - the answer behind the echo is what follows the frame's first whole copy
//   on the line, found by a plain search (copies overlapping each other
//   included), and the whole copies right behind it, back to back, skipped;
//   cut to a short string;
// - the echo is clean (what confirms the answer before it) exactly when the
//   line begins with the frame;
// - when the line is known to hold the echo once or twice right behind the
//   bytes ahead, and the answer does not begin with a copy of the frame,
//   that answer is the one the peer sent, and its verdict is the one its
//   kind gives: a good one passes and stores its data, a longer one, one
//   with a byte put in, a short, altered or unacknowledged one and none at
//   all fail (a short one that is 09 09 alone is a valid answer with no
//   data);
// - a passed answer is acknowledged, exactly the data asked for and the two
//   in front, and sums right, or is 09 09 alone; the data stored is its n
//   data bytes, nothing past them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/line_input.h"
#include "link/echo_match.h"
#include "link/reply_check.h"
#include "link/requests.h"

namespace {

using fuzz::Answer;
using fuzz::AnswerOf;
using fuzz::Bytes;
using fuzz::Echo;
using fuzz::EchoOf;
using fuzz::Input;
using fuzz::kFrameSize;
using fuzz::kGuard;
using fuzz::kGuardByte;
using fuzz::kLead;

constexpr int kMostData = 40;

std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// A request frame as the link builds it, or six bytes of any kind (a frame
// that overlaps itself, all 09s...).
Bytes ReadFrame(Input& in) {
  const uint8_t kind = in.Byte();
  const Bytes raw = in.Take(kFrameSize);
  if (kind & 1) return raw;
  const std::string f = tolv::link::RequestFrame(raw[0], raw[1], raw[2], raw[3]);
  return Bytes(f.begin(), f.end());
}

struct Peer {
  Bytes ahead;
  Echo echo;
  Bytes echoed;
  Answer kind;
  Bytes answer;
};

Peer ReadPeer(Input& in, const Bytes& frame, size_t n) {
  Peer p{};
  const uint8_t echo = in.Byte();
  p.echo = static_cast<Echo>(echo % static_cast<int>(Echo::kCount));
  const size_t at = (echo / static_cast<int>(Echo::kCount)) % kFrameSize;
  uint8_t alter = in.Byte();
  if (alter == 0) alter = 1;
  const uint8_t answer = in.Byte();
  p.kind = static_cast<Answer>(answer % static_cast<int>(Answer::kCount));
  const uint8_t param = in.Byte();
  p.ahead = in.Take(in.Byte() % 16);
  p.echoed = EchoOf(p.echo, at, alter, frame);
  p.answer = AnswerOf(p.kind, in, frame, n, param, alter);
  return p;
}

// The ends of every copy of the frame on the line, overlapping ones included.
std::vector<size_t> CopyEnds(const Bytes& line, const Bytes& frame) {
  std::vector<size_t> ends;
  for (size_t i = 0; i + kFrameSize <= line.size(); ++i) {
    if (std::equal(frame.begin(), frame.end(), line.begin() + static_cast<std::ptrdiff_t>(i))) {
      ends.push_back(i + kFrameSize - 1);
    }
  }
  return ends;
}

bool NoDataAnswer(const Bytes& a) {
  return a == Bytes{kLead, kLead};
}

bool SumsRight(const Bytes& a) {
  unsigned sum = a[0];
  for (size_t i = 2; i < a.size(); ++i) sum += a[i];
  return static_cast<uint8_t>(sum) == a[1];
}

// A whole answer of n data bytes, by the plain rule.
bool Whole(const Bytes& a, size_t n) {
  return NoDataAnswer(a) || (a.size() == n + 2 && a[0] == kLead && SumsRight(a));
}

// What the line brought behind the frame's first copy, from a plain search,
// cut to a short string: its readings behind none, one, two... of the
// copies that stand right behind it, one after the other, in that order.
std::vector<Bytes> Readings(const Bytes& line, const std::vector<size_t>& ends) {
  if (ends.empty()) return {Bytes{}};
  const size_t first = ends[0] + 1;
  const size_t end = std::min(line.size(), first + tolv::link::kReplyCapacity);
  std::vector<size_t> starts{first};
  for (size_t k = 1; k < ends.size(); ++k) {
    if (ends[k] == starts.back() + kFrameSize - 1 && ends[k] < end) starts.push_back(ends[k] + 1);
  }
  std::vector<Bytes> readings;
  for (size_t start : starts) {
    readings.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                          line.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return readings;
}

// The first whole reading, else the one behind every copy.
size_t ChosenReading(const std::vector<Bytes>& readings, size_t n) {
  for (size_t k = 0; k + 1 < readings.size(); ++k) {
    if (Whole(readings[k], n)) return k;
  }
  return readings.size() - 1;
}

// Whether the line's first copy of the frame is the echo the peer put behind
// the bytes ahead, and the peer's answer (behind the second copy as well)
// fits a short string.
bool EchoWherePut(const Peer& p, const std::vector<size_t>& ends) {
  if (p.echo != Echo::kWhole && p.echo != Echo::kTwice) return false;
  const size_t second = p.echo == Echo::kTwice ? kFrameSize : 0;
  return !ends.empty() && ends[0] == p.ahead.size() + kFrameSize - 1 &&
         second + p.answer.size() <= tolv::link::kReplyCapacity;
}

// The verdict that the kind of the peer's answer gives, where it gives one.
void CheckKnownVerdict(const Peer& p, tolv::link::ReplyVerdict verdict) {
  using tolv::link::ReplyVerdict;
  switch (p.kind) {
    case Answer::kGood:
    case Answer::kHoldingFrame:
      FUZZ_CHECK(verdict ==
                 (NoDataAnswer(p.answer) ? ReplyVerdict::kNoData : ReplyVerdict::kPassed));
      break;
    case Answer::kLonger:
    case Answer::kByteInserted:
      FUZZ_CHECK(verdict == ReplyVerdict::kWrongLength);
      break;
    case Answer::kByteShort:
      FUZZ_CHECK(verdict != ReplyVerdict::kPassed);
      FUZZ_CHECK((verdict == ReplyVerdict::kNoData) == NoDataAnswer(p.answer));
      break;
    case Answer::kByteAltered:
      FUZZ_CHECK(!tolv::link::Passed(verdict));
      break;
    case Answer::kNotAcked:
      FUZZ_CHECK(verdict == ReplyVerdict::kNotAcked);
      break;
    case Answer::kNothing:
      FUZZ_CHECK(verdict == ReplyVerdict::kEmpty);
      break;
    case Answer::kAcks:
      FUZZ_CHECK(verdict ==
                 (NoDataAnswer(p.answer) ? ReplyVerdict::kNoData : ReplyVerdict::kWrongLength));
      break;
    case Answer::kAnyBytes:
    case Answer::kCount:
      break;
  }
}

// Feeds the line byte by byte as the read does, and checks what the match
// tells on the way: the echo is owed until the first copy of the frame has
// passed and never after, no echo byte is counted twice, and the echo is
// clean once back exactly when the line began with it.
tolv::link::BehindEcho TakeLine(const Bytes& frame, const Bytes& line,
                                const std::vector<size_t>& ends) {
  tolv::link::EchoState echo{};
  for (uint8_t b : frame) tolv::link::AddEcho(echo, b);
  tolv::link::BehindEcho answer;
  int counted = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    int matched = 0;
    const tolv::link::EchoVerdict verdict = tolv::link::TakeEchoByte(echo, line[i], &matched);
    const bool full = tolv::link::CollectAnswer(answer, verdict, line[i]);
    counted += matched;
    FUZZ_CHECK(matched >= 0 && counted <= static_cast<int>(kFrameSize));
    const bool back = !ends.empty() && i >= ends[0];
    FUZZ_CHECK((tolv::link::EchoLeft(echo) == 0) == back);
    FUZZ_CHECK(!back || counted == static_cast<int>(kFrameSize));
    FUZZ_CHECK(tolv::link::EchoClean(echo) == (back && ends[0] == kFrameSize - 1));
    if (full) break;
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const auto n = static_cast<size_t>(in.Byte() % (kMostData + 1));
  const Bytes frame = ReadFrame(in);
  const Peer peer = ReadPeer(in, frame, n);
  Bytes line = peer.ahead;
  line.insert(line.end(), peer.echoed.begin(), peer.echoed.end());
  line.insert(line.end(), peer.answer.begin(), peer.answer.end());

  // The echo match against the plain search, and the same through the
  // convenience that the tests use; the answer chosen against the plain rule.
  const std::vector<size_t> ends = CopyEnds(line, frame);
  const std::vector<Bytes> readings = Readings(line, ends);
  const tolv::link::BehindEcho behind = TakeLine(frame, line, ends);
  FUZZ_CHECK(behind.bytes == Str(readings.front()));
  FUZZ_CHECK(behind.copies == static_cast<int>(readings.size()) - 1);
  FUZZ_CHECK(behind.BehindAll() == Str(readings.back()));
  FUZZ_CHECK(tolv::link::BytesBehindEcho(Str(frame), Str(line)).bytes == behind.bytes);
  const size_t chosen = ChosenReading(readings, n);
  const Bytes& truth = readings[chosen];
  const std::string answer = tolv::link::ChooseAnswer(behind, static_cast<int>(n) + 2);
  FUZZ_CHECK(answer == Str(truth));
  // A good answer behind the echo put where the peer put it is the answer,
  // whatever it begins with.
  const bool where_put = EchoWherePut(peer, ends);
  const bool good = peer.kind == Answer::kGood || peer.kind == Answer::kHoldingFrame;
  if (where_put && good) FUZZ_CHECK(answer == Str(peer.answer));
  // Of any other kind, the peer's answer is the one chosen when it begins
  // with no copy of the frame and no reading ahead of it is whole.
  const size_t peer_reading = peer.echo == Echo::kTwice ? 1 : 0;
  const bool begins_with_frame = peer.answer.size() >= kFrameSize &&
                                 std::equal(frame.begin(), frame.end(), peer.answer.begin());
  const bool known = where_put && !begins_with_frame && chosen == peer_reading;
  if (known) FUZZ_CHECK(answer == Str(peer.answer));
  // A read stops once it holds its answer: a reading that is a whole answer
  // of exactly the count, or the count behind every copy.
  bool whole_of_count = false;
  for (const Bytes& r : readings) whole_of_count |= r.size() == n + 2 && Whole(r, n);
  FUZZ_CHECK(tolv::link::HoldsAnswer(behind, static_cast<int>(n) + 2) ==
             (readings.back().size() >= n + 2 || whole_of_count));

  // The checks, and what a request stores from a passed answer.
  const tolv::link::ReplyVerdict verdict = tolv::link::JudgeReply(answer, static_cast<int>(n));
  if (known) CheckKnownVerdict(peer, verdict);
  FUZZ_CHECK((verdict == tolv::link::ReplyVerdict::kEmpty) == answer.empty());
  std::vector<uint8_t> buf(n + kGuard, kGuardByte);
  if (!tolv::link::Passed(verdict)) return 0;
  if (verdict == tolv::link::ReplyVerdict::kNoData) {
    FUZZ_CHECK(NoDataAnswer(truth));
    FUZZ_CHECK(tolv::link::StoreData(answer, std::span(buf), static_cast<int>(n)) == 0);
    return 0;
  }
  FUZZ_CHECK(truth[0] == kLead && truth.size() == n + 2 && SumsRight(truth));
  const size_t stored = tolv::link::StoreData(answer, std::span(buf), static_cast<int>(n));
  FUZZ_CHECK(stored == n);
  FUZZ_CHECK(std::equal(truth.begin() + 2, truth.begin() + 2 + static_cast<std::ptrdiff_t>(n),
                        buf.begin()));
  for (size_t i = n; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == kGuardByte);
  if (known && peer.kind == Answer::kGood) {
    FUZZ_CHECK(std::equal(peer.answer.begin() + 2, peer.answer.end(), buf.begin()));
  }
  return 0;
}
