// The adapter pulled out and plugged back: the simulated ECU drops its line
// and brings a new one up behind the same path some seconds later, as a USB
// adapter comes back under the same name. The tester must wait quietly with
// the last values on screen, and poll again once the line is back.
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

TEST(UnplugTest, WaitsQuietlyWithTheLastValuesAndPollsAgainOnReturn) {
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

  int wrong = 0;
  std::string first_wrong;
  int time_moves = 0;
  std::string last_time = t.Text(52, 4, 8);
  const auto look = [&] {
    for (const FixedWord& w : kWords) {
      const int row = std::atoi(w.setting) + 4;
      if (t.Text(52, row, 8) != w.shown && ++wrong == 1) first_wrong = t.Dump();
    }
    const std::string time = t.Text(52, 4, 8);
    if (time != last_time) ++time_moves;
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
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return PathExists(link); }, Millis(60000)))
      << "the line did not come back, or the tester ended\n"
      << t.Dump();
  const double cpu_seconds = CpuSeconds(t.Pid()) - cpu_at_gone;
  const double gone_seconds = std::chrono::duration<double>(Clock::now() - gone_at).count();
  // A reply under way as the line went may still be drawn; after it nothing.
  EXPECT_LE(time_moves - moves_before_gone, 1) << "the values moved on a line that was gone";
  EXPECT_LT(cpu_seconds / gone_seconds, 0.05)
      << cpu_seconds << " s of CPU in " << gone_seconds << " s";

  // Plugged back: the link opens the path again and the time moves on.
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

}  // namespace
}  // namespace e2e
