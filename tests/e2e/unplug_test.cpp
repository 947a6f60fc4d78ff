// The adapter pulled out and plugged back: the simulated ECU drops its line
// and brings a new one up behind the same path some seconds later, as a USB
// adapter comes back under the same name. The tester must wait quietly, the
// values blank once a second has passed without data (never a number the ECU
// did not send lately), ESC still ending it, and poll again and show the
// values once the line is back.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// The line goes this long after the simulator starts, time enough for the
// tester to reach the live page even on a slow, busy machine; it comes back
// after the second figure.
constexpr const char* kVanishAfter = "6";
constexpr const char* kReturnAfter = "4";

struct FixedWord {
  const char* setting;  // --word K=V
  const char* shown;    // columns 52-59 of row K + 4
};

const FixedWord kWords[] = {
    {"1=800", "   800.0"},     // rpm
    {"5=0xFFFB", "    -5.0"},  // ect: signed
    {"7=0x0D80", "  13.500"},  // vpwr: 3456 / 256
    {"9=0xFF00", "  -1.000"},  // rpos: signed
};

// Columns 52-59 of a row with no value.
const std::string kBlank(8, ' ');

TEST(UnplugTest, BlanksTheValuesWaitsQuietlyAndShowsThemAgainOnReturn) {
  TempDir dir;
  const std::string link = dir.File("adapter");
  std::vector<std::string> options = {"--no-pacing",    "--link",     link,
                                      "--vanish-after", kVanishAfter, "--return-after",
                                      kReturnAfter,     "--stats",    dir.File("stats")};
  for (const FixedWord& w : kWords) options.insert(options.end(), {"--word", w.setting});
  Simulator sim;
  ASSERT_TRUE(sim.Start(options));
  ASSERT_EQ(sim.LinePath(), link);
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + link}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(PathExists(link)) << "the line went before the live page came up";

  // A value is what the ECU sent or blank.
  int wrong = 0;
  std::string first_wrong;
  int time_moves = 0;
  bool blank = false;
  std::string last_time = t.Text(52, 4, 8);
  const auto look = [&] {
    int blanks = 0;
    for (const FixedWord& w : kWords) {
      const int row = std::atoi(w.setting) + 4;
      const std::string shown = t.Text(52, row, 8);
      if (shown == kBlank) ++blanks;
      if (shown != w.shown && shown != kBlank && ++wrong == 1) first_wrong = t.Dump();
    }
    const std::string time = t.Text(52, 4, 8);
    if (time == kBlank) ++blanks;
    blank = blanks == std::size(kWords) + 1;
    if (time != last_time && time != kBlank) ++time_moves;
    last_time = time;
  };
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return time_moves >= 3; }, kTimeout));

  // The adapter is pulled.
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return !PathExists(link); }, Millis(60000)));
  const Clock::time_point gone_at = Clock::now();
  const double cpu_at_gone = CpuSeconds(t.Pid());
  ASSERT_GE(cpu_at_gone, 0) << "no CPU time for " << t.Pid();
  const int moves_before_gone = time_moves;
  // Blank within 1.5 s: a second without data by the tester's clock, and the
  // read under way.
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return blank; }, kTimeout))
      << t.Dump();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - gone_at).count(), 1.5);
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return PathExists(link); }, Millis(60000)))
      << "the line did not come back, or the tester ended\n"
      << t.Dump();
  const Clock::time_point back_at = Clock::now();
  const double cpu_seconds = CpuSeconds(t.Pid()) - cpu_at_gone;
  const double gone_seconds = std::chrono::duration<double>(back_at - gone_at).count();
  // A reply under way as the line went may still be drawn; after it nothing.
  EXPECT_LE(time_moves - moves_before_gone, 1) << "the values moved on a line that was gone";
  EXPECT_TRUE(blank) << "the values came back on a line that was gone";
  EXPECT_LT(cpu_seconds / gone_seconds, 0.05)
      << cpu_seconds << " s of CPU in " << gone_seconds << " s";

  // Plugged back: the link opens the path again (it looks about once a
  // second), and the values are written at the first answer.
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return !blank; }, kTimeout))
      << "no values after the line came back\n"
      << t.Dump();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - back_at).count(), 2.0);
  const int moves_at_return = time_moves;
  EXPECT_TRUE(PumpUntil(
      t, look, [&] { return time_moves >= moves_at_return + 3; }, kTimeout))
      << "no polling after the line came back\n"
      << t.Dump();
  EXPECT_EQ(wrong, 0) << first_wrong;
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], 1);
}

// A line that stays gone after a good start: the values blank, and ESC ends
// the program at once, although no read is answered.
TEST(UnplugTest, EscEndsTheProgramOnALineThatAnswersNothing) {
  TempDir dir;
  const std::string link = dir.File("adapter");
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--no-pacing", "--link", link, "--vanish-after", kVanishAfter}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + link}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(t.WaitUntil([&] { return !PathExists(link); }, "the line gone", Millis(60000)));
  ASSERT_TRUE(t.WaitUntil([&] { return t.Text(52, 5, 8) == kBlank; }, "blank values"));
  const Clock::time_point esc_at = Clock::now();
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - esc_at).count(), 1.0);
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace e2e
