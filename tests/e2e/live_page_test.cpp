// The live data page against the simulated ECU.
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/param_catalogue.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "text/cp866.h"

namespace e2e {
namespace {

// A catalogue text as the terminal shows it.
std::string Shown(const std::string& cp866) {
  return text::Cp866ToUtf8(cp866);
}

TEST(LivePageTest, LaysOutTheFourteenRowsTheBoxAndTheCommandLine) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  // The labels are the catalogue's rows 1 to 14, whose texts its own test
  // holds: name in columns 1-10, description in 13-35, unit in 61-68.
  for (int k = 1; k <= 14; ++k) {
    const app::ParamEntry& label = app::ParamRow(k);
    const int row = k + 3;
    SCOPED_TRACE(label.Name);
    EXPECT_TRUE(t.WaitForTextAt(1, row, Shown(label.Name) + " "));
    EXPECT_TRUE(t.WaitForTextAt(12, row, " " + Shown(label.Description)));
    EXPECT_TRUE(t.WaitForTextAt(36, row, std::string(15, ' ')));
    EXPECT_TRUE(t.WaitForTextAt(51, row, " "));
    EXPECT_NE(t.Text(52, row, 8), std::string(8, ' ')) << t.Dump();
    EXPECT_TRUE(t.WaitForTextAt(60, row, " "));
    EXPECT_TRUE(t.WaitForTextAt(61, row, Shown(label.Unit)));
  }
  for (int row = 18; row <= 20; ++row) EXPECT_TRUE(t.WaitForRow(row, ""));
  // The operating-time box is drawn over the rule of row 22.
  EXPECT_TRUE(t.WaitForTextAt(1, 22, DoubleRule().substr(0, 58 * 3)));
  EXPECT_TRUE(t.WaitForTextAt(59, 21, "╔═══ Раб.вр. ═══╗"));
  EXPECT_TRUE(t.WaitForTextAt(59, 22, "║     77.1 час. ║"));
  EXPECT_TRUE(t.WaitForTextAt(59, 23, "╚═══════════════╝"));
  EXPECT_TRUE(t.WaitForTextAt(76, 22, "═════"));
  EXPECT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  EXPECT_FALSE(t.CursorVisible());
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, ValuesChangeOverTime) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string first_time = t.Text(52, 4, 8);
  EXPECT_TRUE(t.WaitUntil([&] { return t.Text(52, 4, 8) != first_time; }, "time moving"));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, SignedRowsShowNegativeValues) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--word", "9=0xFF00", "--word", "5=0xFFFF"}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(t.WaitForTextAt(52, 13, "  -1.000"));  // rpos
  EXPECT_TRUE(t.WaitForTextAt(52, 9, "    -1.0"));   // ect
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, CounterRestartReadsTheStatusAgain) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--counter-start", "44990"}));
  ASSERT_TRUE(WaitForLivePage(t));
  // 45017 steps are 225.085 s; after the restart the time reads a few seconds.
  ASSERT_TRUE(t.WaitUntil([&] { return std::atof(t.Text(52, 4, 8).c_str()) < 100; },
                          "the counter starting again"));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GE(SimStats(dir)["status"], 2);
}

// The page is redrawn once more than 90 ms of the ECU's own time have passed
// (18 steps of its 5 ms counter), the step across the counter's restart
// after 45017 counted: from 44999 to 0 are 19 steps, so the reading at 0 is
// drawn, and the one 10 steps after it is not. A recorded ECU gives those
// three readings and then falls silent, so that the last reading drawn stands
// until the values go blank a second later.
TEST(LivePageTest, TheStepAcrossTheCounterRestartCountsTowardsTheRedraw) {
  TempDir dir;
  const std::string trace = dir.File("restart.trace");
  {
    std::ofstream out(trace);
    out << LiveTraceStart() << LiveLogRead(0.3, {44999, 0x0320}) << LiveLogRead(0.311, {0, 0x0384})
        << LiveLogRead(0.322, {10, 0x03E8});
  }
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--replay", trace, "--replay-once"}));
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  const std::string blank(8, ' ');
  std::string time_drawn;
  std::string rpm_drawn;
  ASSERT_TRUE(PumpUntil(
      t,
      [&] {
        if (t.Text(52, 4, 8) == blank) return;
        time_drawn = t.Text(52, 4, 8);
        rpm_drawn = t.Text(52, 5, 8);
      },
      [&] { return !time_drawn.empty() && t.Text(52, 4, 8) == blank; }, kTimeout))
      << t.Dump();
  EXPECT_EQ(time_drawn, "   0.000");
  EXPECT_EQ(rpm_drawn, "   900.0");
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, OtherKeysRebuildThePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("x");
  t.Press(Key::kF5);  // 0 rebuilds, then its scan code '?' rebuilds again
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(t.WaitForTextAt(1, 4, "Time       "));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GE(SimStats(dir)["log_start"], 3);
}

// Log words that hold the log request's own six bytes, 09 84 00 00 0D 9A,
// behind the first one: the answer is data after the echo, not a late echo.
TEST(LivePageTest, AnAnswerHoldingItsRequestsBytesIsShown) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(
      t, dir,
      {"--word", "1=0x0960", "--word", "2=0x0084", "--word", "3=0x0D00", "--word", "4=0x039A"}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(t.WaitForTextAt(52, 5, "  2400.0"));
  EXPECT_TRUE(t.WaitForTextAt(52, 6, "   0.516"));
  EXPECT_TRUE(t.WaitForTextAt(52, 7, "  13.000"));
  EXPECT_TRUE(t.WaitForTextAt(52, 8, "   922.0"));
  EXPECT_EQ(EndWithEsc(t), 0);
}

}  // namespace
}  // namespace e2e
