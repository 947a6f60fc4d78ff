// The log reads of the live and rack pages on the fake line: an answer
// counts once the next frame's echo has come back whole with nothing ahead
// of it, and the pages learn when a second has passed without log data.
#include "app/log_reads.h"

#include <gtest/gtest.h>

#include "app/records.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "tests/link/fake_line.h"

namespace app {
namespace {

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
    EXPECT_EQ(ReadLog(2), s.confirmed);
    if (s.confirmed) {
      EXPECT_EQ(LogBuffer.bytes[0], s.first_byte);
    }
    EXPECT_EQ(tolv::link::LineCounts().answers_failed, s.failed);
    fake::Feed(s.after);
  }
}

// Another exchange between two log reads confirms the answer held; the next
// read gives it without a frame of its own.
TEST_F(LogReadsTest, AnyExchangesEchoSettlesTheAnswerHeld) {
  StartLogReads();
  State().answers = {LogAnswer(7)};
  EXPECT_FALSE(ReadLog(2));
  std::array<uint8_t, 10> status{};
  State().answers = {Join(kStatus, Answer(Bytes(10, 0x01)))};
  tolv::link::FNRq129(status);
  SettleLog();
  const size_t sent = State().sent.size();
  EXPECT_TRUE(ReadLog(2));
  EXPECT_EQ(State().sent.size(), sent);
  EXPECT_EQ(LogBuffer.bytes[0], 7);
}

// One second is 19 ticks of the tester's clock; a silent line's read waits
// out its window of 3.
TEST_F(LogReadsTest, ASecondWithoutDataMakesTheLogStale) {
  StartLogReads();
  for (int read = 1; read <= 7; ++read) {
    SCOPED_TRACE(read);
    EXPECT_FALSE(ReadLog(2));
    EXPECT_EQ(LogStale(), read * 3 >= kStaleTicks);
  }
  State().answers = {LogAnswer(1)};
  EXPECT_FALSE(ReadLog(2));
  EXPECT_TRUE(LogStale());
  State().answers = {LogAnswer(2)};
  EXPECT_TRUE(ReadLog(2));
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
