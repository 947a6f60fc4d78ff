// The log reads of the live and rack pages on the fake line: an answer
// counts once the next frame's echo has come back whole with nothing ahead
// of it, and the pages learn when a second has passed without log data.
#include "app/log_reads.h"

#include <gtest/gtest.h>

#include "app/param_catalogue.h"
#include "app/records.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "tests/link/fake_line.h"

namespace app {
namespace {

// The log block the reads here give their answers to.
LogBufferRecord LogBuffer;

using fake::Answer;
using fake::Bytes;
using fake::Join;
using fake::State;

using LogReadsTest = fake::LinkTest;

const Bytes kLog2{0x09, 0x84, 0x00, 0x00, 0x01, 0x8E};
const Bytes kStatus{0x09, 0x81, 0x00, 0x00, 0x00, 0x8A};

Bytes LogAnswer(uint8_t first) {
  return Join(kLog2, Answer({first, 0x00, 0x00, 0x00}));
}

// What the line does at each read, and what the read gives.
struct Step {
  const char* name;
  Bytes line;          // after the frame: its echo and the answer
  Bytes after;         // arrives once the read has ended
  bool confirmed;      // a confirmed answer is given
  uint8_t first_byte;  // its first data byte
  uint64_t failed;     // the failed answers counted so far
};

TEST_F(LogReadsTest, AnAnswerCountsOnceTheNextEchoComesCleanBehindIt) {
  const Step steps[] = {
      {"the first answer is held", LogAnswer(1), {}, false, 0, 0},
      {"the next echo confirms it", LogAnswer(2), {}, true, 1, 0},
      // A 00 behind answer 2, come after its read ended: ahead of this echo.
      {"answer 3, whose 00 behind it", LogAnswer(3), {0x00}, true, 2, 0},
      {"a byte ahead of the echo refuses the answer before", LogAnswer(4), {}, false, 0, 1},
      {"answer 4 confirmed", {Join(kLog2, {0x09, 0x09})}, {}, true, 4, 1},
      // 09 09 holds nothing to confirm.
      {"09 09 was held as nothing", LogAnswer(5), {}, false, 0, 1},
      // The read itself fails, and the answer held is refused.
      {"an echo not whole confirms nothing",
       Bytes(kLog2.begin(), kLog2.end() - 1),
       {},
       false,
       0,
       3},
  };
  StartLogReads();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    State().answers = {s.line};
    EXPECT_EQ(ReadLog(fake::TheLink(), LogBuffer, 2), s.confirmed);
    if (s.confirmed) {
      EXPECT_EQ(LogBuffer.bytes[0], s.first_byte);
    }
    EXPECT_EQ(tolv::link::LineCounts().answers_failed, s.failed);
    fake::Feed(s.after);
  }
}

// Another exchange between two log reads confirms the answer held; the next
// read gives it, and still sends its own frame, whose answer is held in its
// turn: every pass of the rack page reads the log once.
TEST_F(LogReadsTest, AnyExchangesEchoSettlesTheAnswerHeldAndEveryReadSendsItsFrame) {
  StartLogReads();
  State().answers = {LogAnswer(7)};
  EXPECT_FALSE(ReadLog(fake::TheLink(), LogBuffer, 2));
  std::array<uint8_t, 10> status{};
  for (const uint8_t next : {uint8_t{8}, uint8_t{9}}) {
    SCOPED_TRACE(int{next});
    State().answers = {Join(kStatus, Answer(Bytes(10, 0x01)))};
    tolv::link::FNRq129(fake::TheLink(), status);
    SettleLog(fake::TheLink());
    const size_t sent = State().sent.size();
    State().answers = {LogAnswer(next)};
    EXPECT_TRUE(ReadLog(fake::TheLink(), LogBuffer, 2));
    EXPECT_EQ(State().sent.size(), sent + kLog2.size());
    EXPECT_EQ(LogBuffer.bytes[0], next - 1);
  }
}

// Only new answers are given: the time counter (word 0) moves on from the
// last answer given by about the time since. Here no time passes between
// reads, so a counter within the tolerance of the last one and ahead of it
// is new; the same again, an older one or one far ahead is stale.
TEST_F(LogReadsTest, AnAnswerWhoseCounterDidNotMoveOnIsStale) {
  struct CounterStep {
    const char* name;
    uint8_t counter;
    bool given;  // the answer of the step before is given
    uint64_t stale;
  };
  const CounterStep steps[] = {
      {"the first answer is held", 10, false, 0},
      {"the next confirms it: new at the start", 12, true, 0},
      {"12 again confirms the 12", 12, true, 0},
      {"the 12 sent again is stale", 14, false, 1},
      {"14 moved on", 9, true, 1},
      {"9 went back: stale", 200, false, 2},
      {"200 leapt ahead: stale", 16, false, 3},
      {"16 moved on from 14", 17, true, 3},
  };
  StartLogReads();
  for (const CounterStep& s : steps) {
    SCOPED_TRACE(s.name);
    State().answers = {LogAnswer(s.counter)};
    EXPECT_EQ(ReadLog(fake::TheLink(), LogBuffer, 2), s.given);
    EXPECT_EQ(tolv::link::LineCounts().answers_stale, s.stale);
  }
}

// A value outside its row's range is no value an ECU sends: the answer came
// corrupted, however it sums, and counts as failed.
TEST_F(LogReadsTest, AnAnswerWithAValueNoEcuSendsIsRefused) {
  StartLogReads();
  // Word 1 (rpm) 33548: its high bit flipped.
  State().answers = {Join(kLog2, Answer({0x05, 0x00, 0x0C, 0x83}))};
  EXPECT_FALSE(ReadLog(fake::TheLink(), LogBuffer, 2));
  State().answers = {Join(kLog2, Answer({0x06, 0x00, 0x0C, 0x03}))};
  EXPECT_FALSE(ReadLog(fake::TheLink(), LogBuffer, 2));  // nothing was held
  EXPECT_EQ(tolv::link::LineCounts().answers_failed, 1u);
  State().answers = {LogAnswer(7)};
  EXPECT_TRUE(ReadLog(fake::TheLink(), LogBuffer, 2));
  EXPECT_EQ(LogBuffer.Word(1), 780);
}

struct RangeCase {
  int row;
  uint16_t raw;
  bool in_range;
};

const RangeCase kRangeCases[] = {
    {1, 45017, true},   {1, 45018, false},    // the 5 ms counter
    {2, 8000, true},    {2, 33548, false},    // rpm
    {6, 0xFFC4, true},  {6, 0x8021, false},   // ect: -60, -32735
    {7, 200, true},     {7, 1047, false},     // act
    {8, 0x2800, true},  {8, 0x8E19, false},   // vpwr: 40 V, 142.098 V
    {9, 0xFFFF, true},                        // fuel: every word
    {10, 0xFF00, true}, {10, 0xF5FF, false},  // rpos: -1 mm, -10.004 mm
};

TEST(ValueInRangeTest, EachRowTakesWhatItsSensorAndTheEcuCanGive) {
  for (const RangeCase& c : kRangeCases) {
    EXPECT_EQ(ValueInRange(c.row, c.raw), c.in_range) << "row " << c.row << " raw " << c.raw;
  }
}

struct MovedCase {
  uint16_t last, now;
  double since_ms;
  bool moved;
};

const MovedCase kMovedCases[] = {
    {100, 102, 10, true},     {100, 100, 10, false},     // the same again
    {100, 99, 10, false},     {100, 2100, 10000, true},  // after a stop of 10 s
    {100, 300, 10000, false}, {45000, 10, 140, true},    // across the restart
    {45000, 10, 5000, false}, {100, 140, 10, false},     // 40 steps in 10 ms
    {100, 133, 10, true},
};

TEST(CounterMovedOnTest, TheCounterMovesOnByAboutTheTimeSince) {
  for (const MovedCase& c : kMovedCases) {
    EXPECT_EQ(CounterMovedOn(c.last, c.now, static_cast<uint64_t>(c.since_ms * 1e6)), c.moved)
        << c.last << " -> " << c.now << " in " << c.since_ms << " ms";
  }
}

// One second is 19 ticks of the tester's clock; a silent line's read waits
// out its window of 3.
TEST_F(LogReadsTest, ASecondWithoutDataMakesTheLogStale) {
  StartLogReads();
  for (int read = 1; read <= 7; ++read) {
    SCOPED_TRACE(read);
    EXPECT_FALSE(ReadLog(fake::TheLink(), LogBuffer, 2));
    EXPECT_EQ(LogStale(), read * 3 >= kStaleTicks);
  }
  State().answers = {LogAnswer(1)};
  EXPECT_FALSE(ReadLog(fake::TheLink(), LogBuffer, 2));
  EXPECT_TRUE(LogStale());
  State().answers = {LogAnswer(2)};
  EXPECT_TRUE(ReadLog(fake::TheLink(), LogBuffer, 2));
  EXPECT_FALSE(LogStale());
}

struct TicksCase {
  uint8_t since, now;
  int before, after;
};

const TicksCase kTicksCases[] = {
    {10, 13, 0, 3},
    {250, 2, 0, 8},  // across the low byte's wrap
    {0, 0, 5, 5},
    {0, 10, 15, kStaleTicks},  // it stops there
};

TEST(CountTicksTest, AddsTheTicksAcrossTheWrapAndStopsAtASecond) {
  for (const TicksCase& c : kTicksCases) {
    int elapsed = c.before;
    CountTicks(c.since, c.now, &elapsed);
    EXPECT_EQ(elapsed, c.after) << int{c.since} << " -> " << int{c.now};
  }
}

}  // namespace
}  // namespace app
