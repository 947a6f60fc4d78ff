// The ECU's requests on the fake line: frames byte for byte, how many bytes
// each listens for, the checks of the answers and the diagnostic lines.
#include "link/requests.h"

#include <deque>
#include <functional>
#include <iterator>

#include "link/serial_line.h"
#include "term/console.h"
#include "tests/link/fake_line.h"

namespace {

using fake::Answer;
using fake::Bytes;
using fake::Join;
using fake::State;

using RequestsTest = fake::LinkTest;

struct FrameCase {
  const char* name;
  std::function<void()> call;
  Bytes frame;
  int listens;       // bytes the read waits for; -1: a whole window
  int quiet_ms = 0;  // then waits once more, this long, for the line behind the answer to be quiet
};

uint8_t scratch[64];

const FrameCase kFrameCases[] = {
    {"FNRq128",
     [] { tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8)); },
     {0x09, 0x80, 0x00, 0x00, 0x00, 0x89},
     10,
     1},
    {"FNRq129",
     [] { tolv::link::FNRq129(fake::TheLink(), std::span<uint8_t, 10>(scratch, 10)); },
     {0x09, 0x81, 0x00, 0x00, 0x00, 0x8A},
     12,
     1},
    {"FNRq131",
     [] { tolv::link::FNRq131(fake::TheLink(), fake::TheLink().FaultBits); },
     // The fault read waits as for the longest common converter timer, 16
     // ms and 1 more, on a device whose timer cannot be read (as the fake's).
     {0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
     18,
     17},
    {"RqLOG(fake::TheLink(), 16)",
     [] { tolv::link::RqLOG(fake::TheLink(), scratch, 16); },
     {0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C},
     34},
    {"RqLOG(fake::TheLink(), 14)",
     [] { tolv::link::RqLOG(fake::TheLink(), scratch, 14); },
     {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A},
     30},
    {"StLOG(fake::TheLink(), 0F, F6B4)",
     [] { tolv::link::StLOG(fake::TheLink(), 0x0F, 0xF6B4); },
     {0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47},
     -1},
    {"ResFail(fake::TheLink(), 5)",
     [] { tolv::link::ResFail(fake::TheLink(), 5); },
     {0x09, 0x83, 0x01, 0x05, 0x00, 0x92},
     1},
    {"ResFail(fake::TheLink(), 127)",
     [] { tolv::link::ResFail(fake::TheLink(), 127); },
     {0x09, 0x83, 0x01, 0x7F, 0x00, 0x0C},
     1},
    {"ResFail(fake::TheLink(), -1)",
     [] { tolv::link::ResFail(fake::TheLink(), -1); },
     {0x09, 0x83, 0x01, 0xFF, 0xFF, 0x8B},
     1},
    {"SendFarewell",
     [] { tolv::link::SendFarewell(fake::TheLink()); },
     {0x09, 0x86, 0x04, 0x00, 0x00, 0x93},
     -1},
};

TEST_F(RequestsTest, EachRequestSendsItsFrameByteForByte) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    State().sent.clear();
    c.call();
    EXPECT_EQ(State().sent, c.frame);
  }
}

// An acknowledged answer of `length` bytes with a right checksum (09 09 and
// zeros).
Bytes Acked(size_t length) {
  if (length == 0) return {};
  Bytes answer(length, 0x00);
  answer[0] = 0x09;
  if (length > 1) answer[1] = 0x09;
  return answer;
}

TEST_F(RequestsTest, EachRequestListensForItsAnswerLength) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    // One byte short of the count the read waits for: it waits out the window.
    const size_t shorter = c.listens > 0 ? static_cast<size_t>(c.listens - 1) : 40;
    State().answers = {Join(c.frame, Acked(shorter))};
    const uint8_t start = State().tick;
    c.call();
    EXPECT_EQ(State().tick, static_cast<uint8_t>(start + 3));
    if (c.listens < 0) continue;
    // The full count: the read ends as soon as it is in, or after one wait
    // for the line behind it to be quiet (1 ms on a line without a latency
    // timer).
    State().answers = {Join(c.frame, Acked(static_cast<size_t>(c.listens)))};
    State().wait_timeouts.clear();
    c.call();
    EXPECT_EQ(State().wait_timeouts,
              c.quiet_ms > 0 ? std::vector<int>{c.quiet_ms} : std::vector<int>{});
  }
}

const Bytes kFrame128{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kData{0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};
const Bytes kGuard(12, 0xEE);

Bytes Altered(Bytes answer, size_t at) {
  answer[at] = static_cast<uint8_t>(answer[at] + 1);
  return answer;
}
Bytes Stored(const Bytes& data) {
  Bytes b = kGuard;
  std::copy(data.begin(), data.end(), b.begin());
  return b;
}

struct ReplyCase {
  const char* name;
  Bytes answer;  // after the frame's echoes
  bool ok;
  Bytes buffer;  // the 12-byte buffer afterwards (8 bytes asked for)
};
const ReplyCase kReplyCases[] = {
    {"good", Answer(kData), true, Stored(kData)},
    {"data byte altered", Altered(Answer(kData), 4), false, kGuard},
    {"checksum altered", Altered(Answer(kData), 1), false, kGuard},
    {"empty", {}, false, kGuard},
    {"not acknowledged", {0x15, 0x15}, false, kGuard},
    {"lead byte only", {0x09}, false, kGuard},
    {"no data: valid, nothing stored", {0x09, 0x09}, true, kGuard},
    {"09 09 00", {0x09, 0x09, 0x00}, false, kGuard},
    {"short", Answer({0x01, 0x02}), false, kGuard},
    {"short, bad checksum", {0x09, 0x00, 0x01}, false, kGuard},
    {"long", Answer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), false, kGuard},
    {"a 00 behind the answer", Join(Answer(kData), {0x00}), false, kGuard},
};

TEST_F(RequestsTest, FNRqStoresAcknowledgedAnswersOfExactlyTheirLengthOnly) {
  for (const ReplyCase& c : kReplyCases) {
    SCOPED_TRACE(c.name);
    Bytes buf = kGuard;
    State().answers = {Join(kFrame128, c.answer)};
    EXPECT_EQ(tolv::link::FNRq(fake::TheLink(), buf, 128, 8), c.ok);
    EXPECT_EQ(buf, c.buffer);
  }
}

TEST_F(RequestsTest, FNRq128FillsItsEightBytes) {
  std::array<uint8_t, 8> buf{};
  State().answers = {Join(kFrame128, Answer(kData))};
  EXPECT_TRUE(tolv::link::FNRq128(fake::TheLink(), buf));
  EXPECT_EQ(Bytes(buf.begin(), buf.end()), kData);
}

const Bytes kFrameLog2{0x09, 0x84, 0x00, 0x00, 0x01, 0x8E};

TEST_F(RequestsTest, RqLOGStoresAcknowledgedAnswersOfExactlyTwoBytesAWordOnly) {
  const ReplyCase cases[] = {
      {"good", Answer({1, 2, 3, 4}), true, Stored({1, 2, 3, 4})},
      {"long", Answer({1, 2, 3, 4, 5, 6}), false, kGuard},
      {"a 00 behind it", Join(Answer({1, 2, 3, 4}), {0x00}), false, kGuard},
      {"no data: valid, nothing stored", {0x09, 0x09}, true, kGuard},
      {"one word", Answer({1, 2}), false, kGuard},
      {"empty", {}, false, kGuard},
      {"lead byte only", {0x09}, false, kGuard},
      {"not acknowledged", {0x15, 0x09, 0x01}, false, kGuard},
      {"checksum wrong", Altered(Answer({1, 2, 3, 4}), 3), false, kGuard},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buf = kGuard;
    State().answers = {Join(kFrameLog2, c.answer)};
    EXPECT_EQ(tolv::link::RqLOG(fake::TheLink(), buf, 2), c.ok);
    EXPECT_EQ(buf, c.buffer);
    EXPECT_EQ(tolv::link::AnsweredWithData(fake::TheLink()), c.ok && c.buffer != kGuard);
  }
}

Bytes Without(Bytes b, size_t at) {
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}
Bytes Swapped(Bytes b, size_t at) {
  std::swap(b[at], b[at + 1]);
  return b;
}

// What the line brings back after FNRq128's frame, whole when the frame is
// sent and in pieces during the read's waits: only an answer behind the
// frame's whole echo is the ECU's, and only a whole one is stored.
struct LineCase {
  const char* name;
  Bytes at_once;
  std::deque<Bytes> late;
  bool ok;
};
const Bytes kAnswer = Answer(kData);
const LineCase kLineCases[] = {
    {"echo and answer", Join(kFrame128, kAnswer), {}, true},
    {"stray 09 ahead of the echo", Join(Join({0x09}, kFrame128), kAnswer), {}, true},
    {"noise ahead of the echo", Join(Join({0x55, 0x09, 0x80}, kFrame128), kAnswer), {}, true},
    {"echo and answer in pieces",
     Bytes(kFrame128.begin(), kFrame128.begin() + 4),
     {Join(Bytes(kFrame128.begin() + 4, kFrame128.end()),
           Bytes(kAnswer.begin(), kAnswer.begin() + 3)),
      Bytes(kAnswer.begin() + 3, kAnswer.end())},
     true},
    {"echo byte altered to 09", Join(Altered(kFrame128, 1), kAnswer), {}, false},
    {"echo byte lost", Join(Without(kFrame128, 4), kAnswer), {}, false},
    {"echo bytes out of place", Join(Swapped(kFrame128, 4), kAnswer), {}, false},
    {"no echo", kAnswer, {}, false},
    {"stray byte between echo and answer", Join(Join(kFrame128, {0x55}), kAnswer), {}, false},
    // The additive checksum does not see a lost 00.
    {"answer one 00 short", Join(kFrame128, Without(kAnswer, 3)), {}, false},
};

TEST_F(RequestsTest, AnAnswerCountsOnlyBehindTheWholeEchoOfItsFrame) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    State().answers = {c.at_once};
    State().late = c.late;
    Bytes buf = kGuard;
    EXPECT_EQ(tolv::link::FNRq(fake::TheLink(), buf, 128, 8), c.ok);
    EXPECT_EQ(buf, c.ok ? Stored(kData) : kGuard);
    State().late.clear();
    tolv::link::ReadReply(fake::TheLink());  // nothing of one case stays for the next
  }
}

// Every data request: after the first whole echo, exactly n + 2 bytes that
// pass the checks are the ECU's answer, whatever they begin with (its own
// request's six bytes included: a fault memory of faults 26, 27, 31, 33-35
// and 37-39 is answered 09 83 00 00 00 8C EE ...); copies of the frame right
// behind the echo are skipped only when what follows them is exactly the
// answer.
struct KindCase {
  const char* name;
  Bytes frame;
  size_t n;  // data bytes
  std::function<bool(uint8_t*)> call;
};

const KindCase kKindCases[] = {
    {"FNRq128",
     {0x09, 0x80, 0x00, 0x00, 0x00, 0x89},
     8,
     [](uint8_t* p) { return tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(p, 8)); }},
    {"FNRq129",
     {0x09, 0x81, 0x00, 0x00, 0x00, 0x8A},
     10,
     [](uint8_t* p) {
       return tolv::link::FNRq129(fake::TheLink(), std::span<uint8_t, 10>(p, 10));
     }},
    {"FNRq131",
     {0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
     16,
     [](uint8_t* p) {
       tolv::link::FaultBitmap bits;
       std::copy_n(p, bits.size(), bits.begin());
       const bool ok = tolv::link::FNRq131(fake::TheLink(), bits);
       std::copy(bits.begin(), bits.end(), p);
       return ok;
     }},
    {"RqLOG(fake::TheLink(), 14)",
     {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A},
     28,
     [](uint8_t* p) { return tolv::link::RqLOG(fake::TheLink(), std::span<uint8_t>(p, 28), 14); }},
    {"RqLOG(fake::TheLink(), 16)",
     {0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C},
     32,
     [](uint8_t* p) { return tolv::link::RqLOG(fake::TheLink(), std::span<uint8_t>(p, 32), 16); }},
};

// The n data bytes of an answer that begins with the frame's six bytes: its
// checksum is the frame's function code, its first data bytes the frame's
// last four, and its last data byte makes the sum right.
Bytes DataBeginningWith(const Bytes& frame, size_t n) {
  Bytes data(n, 0x00);
  std::copy(frame.begin() + 2, frame.end(), data.begin());
  uint8_t sum = 0x09;
  for (uint8_t d : data) sum = static_cast<uint8_t>(sum + d);
  data.back() = static_cast<uint8_t>(data.back() + frame[1] - sum);
  return data;
}

Bytes Counting(size_t n) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  return data;
}

TEST_F(RequestsTest, TheExactLengthDecidesWhatFollowsTheEchoForEveryRequestKind) {
  for (const KindCase& k : kKindCases) {
    const Bytes own = DataBeginningWith(k.frame, k.n);
    const Bytes own_answer = Answer(own);
    ASSERT_EQ(Bytes(own_answer.begin(), own_answer.begin() + 6), k.frame) << k.name;
    const Bytes other = Counting(k.n);
    struct Case {
      const char* name;
      Bytes behind_echo;
      bool ok;
      Bytes stored;  // empty: the buffer as it was
    };
    const Case cases[] = {
        {"an answer that begins with its frame", own_answer, true, own},
        {"the same behind a late copy of the echo", Join(k.frame, own_answer), true, own},
        {"a good answer behind a late copy", Join(k.frame, Answer(other)), true, other},
        {"a good answer behind two late copies", Join(Join(k.frame, k.frame), Answer(other)), true,
         other},
        {"09 09 behind a late copy", Join(k.frame, {0x09, 0x09}), true, {}},
        {"a late copy, then an answer a 00 too long",
         Join(k.frame, Join(Answer(other), {0x00})),
         false,
         {}},
        {"an answer that begins with its frame, a 00 put in",
         Join(Bytes(own_answer.begin(), own_answer.end() - 1), {0x00, own_answer.back()}),
         false,
         {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.name);
      std::vector<uint8_t> buf(k.n, 0xEE);
      State().answers = {Join(k.frame, c.behind_echo)};
      EXPECT_EQ(k.call(buf.data()), c.ok);
      EXPECT_EQ(buf, c.stored.empty() ? std::vector<uint8_t>(k.n, 0xEE) : c.stored);
      tolv::link::ReadReply(fake::TheLink());  // nothing of one case stays for the next
    }
  }
  fake::TheLink().FaultBits.fill(0);
}

// Requests one after the other on one line: what one leaves behind (the
// rest of ResFail's 09 09, the rest of a rejected answer) is thrown away
// ahead of the next frame's echo, and the next answer is stored whole.
TEST_F(RequestsTest, WhatARequestLeavesBehindNeverReachesTheNext) {
  const Bytes resfail{0x09, 0x83, 0x01, 0x05, 0x00, 0x92};
  struct Step {
    std::function<bool(Bytes*)> call;  // true when it stored
    Bytes at_once;
    Bytes after;  // arrives once the call has returned
    bool ok;
  };
  const auto resfail5 = [](Bytes*) {
    tolv::link::ResFail(fake::TheLink(), 5);
    return false;
  };
  const auto ident = [](Bytes* b) { return tolv::link::FNRq(fake::TheLink(), *b, 128, 8); };
  const Step steps[] = {
      {resfail5, Join(resfail, {0x09}), {0x09}, false},
      {ident, Join(kFrame128, kAnswer), {}, true},
      // A stray byte pushes the answer's last byte past the count read.
      {ident,
       Join(Join(kFrame128, {0x5A}), Bytes(kAnswer.begin(), kAnswer.end() - 1)),
       {kAnswer.back()},
       false},
      {ident, Join(kFrame128, kAnswer), {}, true},
      {resfail5, Join(resfail, {0x09, 0x09}), {}, false},
      {ident, Join(kFrame128, kAnswer), {}, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    State().answers = {step.at_once};
    Bytes buf = kGuard;
    EXPECT_EQ(step.call(&buf), step.ok);
    EXPECT_EQ(buf, step.ok ? Stored(kData) : kGuard);
    fake::Feed(step.after);
  }
}

// Each request returns within one read window after its frame, whatever the
// answer was: nothing reads on after a rejected one but the one wait for the
// line behind it.
TEST_F(RequestsTest, ARejectedAnswerCostsNoMoreThanItsWindow) {
  State().answers = {Join(Join(kFrame128, {0x5A}), Bytes(kAnswer.begin(), kAnswer.end() - 1))};
  State().late = {{kAnswer.back()}, {0x01}, {0x02}, {0x03}};
  Bytes buf = kGuard;
  EXPECT_FALSE(tolv::link::FNRq(fake::TheLink(), buf, 128, 8));
  EXPECT_EQ(State().wait_timeouts.size(), 1u);  // the count was in at once
}

// The reads that need not keep the line's pace wait for it to be quiet
// behind the answer: a byte that comes right after it (here during that
// wait) makes it too long. The log read ends with its count, and what comes
// after it shows ahead of the next frame's echo.
TEST_F(RequestsTest, AByteRightBehindAnAnswerRefusesIt) {
  Bytes buf = kGuard;
  State().answers = {Join(kFrame128, kAnswer)};
  State().late = {{0x00}};
  EXPECT_FALSE(tolv::link::FNRq(fake::TheLink(), buf, 128, 8));
  EXPECT_EQ(buf, kGuard);
  tolv::link::ReadReply(fake::TheLink());
  const Bytes log2 = Answer({1, 2, 3, 0});
  State().answers = {Join(kFrameLog2, log2)};
  EXPECT_TRUE(tolv::link::RqLOG(fake::TheLink(), buf, 2));
  EXPECT_TRUE(tolv::link::EchoCameClean(fake::TheLink()));
  // A 00 once the read has ended: it stands ahead of the next frame's echo.
  fake::Feed({0x00});
  State().answers = {Join(kFrameLog2, log2)};
  EXPECT_TRUE(tolv::link::RqLOG(fake::TheLink(), buf, 2));
  EXPECT_FALSE(tolv::link::EchoCameClean(fake::TheLink()));
  State().answers = {Join(kFrameLog2, log2)};
  EXPECT_TRUE(tolv::link::RqLOG(fake::TheLink(), buf, 2));
  EXPECT_TRUE(tolv::link::EchoCameClean(fake::TheLink()));
}

// 09 09 to every FNRq: a valid answer with no data, true and nothing stored.
TEST_F(RequestsTest, AnAnswerOf0909PassesEveryFNRqAndStoresNothing) {
  for (const FrameCase& c : kFrameCases) {
    if (c.quiet_ms == 0) continue;
    SCOPED_TRACE(c.name);
    std::fill(std::begin(scratch), std::end(scratch), 0xEE);
    fake::TheLink().FaultBits.fill(0xEE);
    State().answers = {Join(c.frame, {0x09, 0x09})};
    const bool ok = c.frame[1] == 0x80
                        ? tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8))
                    : c.frame[1] == 0x81
                        ? tolv::link::FNRq129(fake::TheLink(), std::span<uint8_t, 10>(scratch, 10))
                        : tolv::link::FNRq131(fake::TheLink(), fake::TheLink().FaultBits);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(tolv::link::AnsweredWithData(fake::TheLink()));
    EXPECT_EQ(scratch[0], 0xEE);
    EXPECT_EQ(fake::TheLink().FaultBits[0], 0xEE);
  }
  fake::TheLink().FaultBits.fill(0);
}

// A line that does not take the frame fails the request as a dead line does,
// within one window, and nothing is read.
TEST_F(RequestsTest, AFrameTheLineDoesNotTakeFailsTheRequest) {
  State().room = 3;
  State().answers = {Join(kFrame128, kAnswer)};
  Bytes buf = kGuard;
  EXPECT_FALSE(tolv::link::FNRq(fake::TheLink(), buf, 128, 8));
  EXPECT_EQ(buf, kGuard);
  EXPECT_EQ(State().write_waits.size(), 3u);
  EXPECT_TRUE(State().wait_timeouts.empty());
}

struct ErrorCase {
  const char* name;
  std::function<void()> call;
  Bytes frame;
  Bytes answer;
  const char* line;  // the diagnostic line; "" for none
};
const ErrorCase kErrorCases[] = {
    {"FNRq empty",
     [] { tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8)); },
     kFrame128,
     {},
     "Error FNRq not ack:  9"},
    {"FNRq not acknowledged",
     [] { tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8)); },
     kFrame128,
     {0x15, 0x00},
     "Error FNRq not ack:  21"},
    {"FNRq checksum",
     [] { tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8)); },
     kFrame128,
     {0x09, 0x00, 0x01},
     "Error FNRq Cks#1 3"},
    {"FNRq good", [] { tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8)); },
     kFrame128, Answer(kData), ""},
    {"RqLOG not acknowledged",
     [] { tolv::link::RqLOG(fake::TheLink(), scratch, 2); },
     kFrameLog2,
     {0x15},
     "Error FNRq / RqLOG not ack:  21"},
    {"RqLOG empty",
     [] { tolv::link::RqLOG(fake::TheLink(), scratch, 2); },
     kFrameLog2,
     {},
     "Error FNRq / RqLOG cks:  4"},
    {"RqLOG lead byte only",
     [] { tolv::link::RqLOG(fake::TheLink(), scratch, 2); },
     kFrameLog2,
     {0x09},
     "Error FNRq / RqLOG cks:  4"},
    {"StLOG not acknowledged",
     [] { tolv::link::StLOG(fake::TheLink(), 0x0F, 0xF6B4); },
     {0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47},
     {0x15},
     "Error FNRq / StLOG not ack:  21"},
    {"StLOG empty",
     [] { tolv::link::StLOG(fake::TheLink(), 0x0F, 0xF6B4); },
     {0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47},
     {},
     ""},
    {"ResFail not acknowledged",
     [] { tolv::link::ResFail(fake::TheLink(), 3); },
     {0x09, 0x83, 0x01, 0x03, 0x00, 0x90},
     {0x15},
     "Error ResFail no ack 21"},
    {"ResFail empty",
     [] { tolv::link::ResFail(fake::TheLink(), 3); },
     {0x09, 0x83, 0x01, 0x03, 0x00, 0x90},
     {},
     ""},
};

TEST_F(RequestsTest, FailedChecksWriteTheirLineOnlyWhileShowLinkErrors) {
  for (bool show : {false, true}) {
    for (const ErrorCase& c : kErrorCases) {
      SCOPED_TRACE(std::string(c.name) + (show ? " shown" : " hidden"));
      tolv::term::ClrScr();
      fake::TheLink().ShowLinkErrors = show;
      State().answers = {Join(c.frame, c.answer)};
      c.call();
      EXPECT_EQ(fake::ScreenRow(1), show ? c.line : "");
      EXPECT_EQ(fake::ScreenRow(2), "");
      // A written line ends with a line end.
      EXPECT_EQ(tolv::term::WhereY(), show && *c.line ? 2 : 1);
    }
  }
}

TEST_F(RequestsTest, TestFaultReadsTheBitmapAfreshAndNeverAnswersFromTheOldOne) {
  const Bytes frame{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  Bytes bits(16, 0x00);
  bits[1] = 0x02;  // fault 9
  using tolv::link::FaultRead;
  struct Case {
    int fault;
    bool answered;
    bool old_bit9;
    FaultRead read;
  };
  const Case cases[] = {
      {9, true, false, FaultRead::kSet},      {8, true, true, FaultRead::kClear},
      {10, true, true, FaultRead::kClear},    {9, false, true, FaultRead::kNotRead},
      {9, false, false, FaultRead::kNotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fault) + (c.answered ? " answered" : " silent"));
    fake::TheLink().FaultBits.fill(0);
    fake::TheLink().FaultBits[1] = c.old_bit9 ? 0x02 : 0x00;
    State().answers = {c.answered ? Join(frame, Answer(bits)) : frame};
    EXPECT_EQ(tolv::link::TestFault(fake::TheLink(), c.fault), c.read);
  }
  fake::TheLink().FaultBits.fill(0);
}

}  // namespace
