// Lines that trap a tester that waits without a bound: one that stops taking
// bytes (the device's output queue full) and one that floods the tester
// faster than it reads. The tester waits on them without spinning, and every
// way out ends it within a second, with the user's terminal and the device's
// settings as they were.
#include <signal.h>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr Millis kEndWithin{1000};
// What the tester may use of one core while the line stands still.
constexpr double kStalledCpuShare = 0.05;
constexpr Millis kCpuMeasure{2000};

enum class Page { kLive, kRack };

struct EndCase {
  const char* name;
  std::vector<std::string> line;  // the simulator's options for the line
  Page page;                      // where the tester is when the line goes bad
  std::function<void(Terminal&)> end;
  int status;
  bool prompts;  // the end asks for ENTER
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

void CtrlC(Terminal& t) {
  t.Type("\x03");
}
void Esc(Terminal& t) {
  t.Press(Key::kEsc);
}
std::function<void(Terminal&)> Send(int sig) {
  return [sig](Terminal& t) { t.Signal(sig); };
}

const std::vector<std::string> kStall = {"--stall-after", "1"};
const std::vector<std::string> kFlood = {"--flood-after", "1"};
// The rack page must stand before the flood comes, even on a busy machine.
const std::vector<std::string> kLateFlood = {"--flood-after", "5"};

const EndCase kEndCases[] = {
    {"StalledCtrlC", kStall, Page::kLive, CtrlC, 255, true},
    {"StalledSigterm", kStall, Page::kLive, Send(SIGTERM), 128 + SIGTERM, false},
    {"StalledSighup", kStall, Page::kLive, Send(SIGHUP), 128 + SIGHUP, false},
    {"FloodedEscOnTheRackPage", kLateFlood, Page::kRack, Esc, 0, true},
    {"FloodedCtrlC", kFlood, Page::kLive, CtrlC, 255, true},
    {"FloodedSigterm", kFlood, Page::kLive, Send(SIGTERM), 128 + SIGTERM, false},
};

bool Stalls(const EndCase& c) {
  return c.line == kStall;
}

double SecondsOf(const std::vector<std::string>& line) {
  return std::stod(line.back());
}

// Pumps the tester's output until the moment, so that it never blocks on a
// full terminal meanwhile.
bool PumpTill(Terminal& t, Clock::time_point moment) {
  return PumpUntil(
      t, [] {}, [&] { return Clock::now() >= moment; },
      std::chrono::duration_cast<Millis>(moment - Clock::now()) + kTimeout);
}

// Waits until the line has gone bad as the case says: the simulator has
// stopped reading what the tester sends, or the tester has taken in far more
// than any answer.
bool LineGoneBad(const EndCase& c, Terminal& t, const Simulator& sim,
                 Clock::time_point sim_started) {
  if (!PumpTill(t, sim_started + Millis(static_cast<int>(SecondsOf(c.line) * 1000)))) return false;
  if (Stalls(c)) {
    long long last = -1;
    return PumpUntil(
        t, [] {},
        [&] {
          // Still over a slice of the pump: no byte read meanwhile.
          const long long now = BytesRead(sim.Pid());
          const bool still = now == last;
          last = now;
          return still;
        },
        kTimeout);
  }
  const long long before = BytesRead(t.Pid());
  return PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) > before + 1'000'000; }, kTimeout);
}

// The share of one core the tester uses over kCpuMeasure.
double CpuShare(Terminal& t) {
  const double cpu_before = CpuSeconds(t.Pid());
  const Clock::time_point from = Clock::now();
  PumpTill(t, from + kCpuMeasure);
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
  return (CpuSeconds(t.Pid()) - cpu_before) / seconds;
}

class BadLineTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(BadLineTest, EndsWithinASecondWithTerminalAndDeviceAsFound) {
  const EndCase& c = GetParam();
  TempDir dir;
  Simulator sim;
  std::vector<std::string> options = c.line;
  options.insert(options.end(), {"--stats", dir.File("stats")});
  ASSERT_TRUE(sim.Start(options));
  const Clock::time_point sim_started = Clock::now();
  const auto device_before = ReadSettingsOf(sim.LinePath());
  ASSERT_TRUE(device_before.has_value());

  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath()}));
  if (c.page == Page::kRack) {
    ASSERT_TRUE(WaitForLivePage(t));
    t.Type("D");
    ASSERT_TRUE(t.WaitForTextAt(20, 12, "RPOS  ="));
    ASSERT_LT(Clock::now(), sim_started + Millis(static_cast<int>(SecondsOf(c.line) * 1000)))
        << "the rack page came after the flood";
  }
  ASSERT_TRUE(LineGoneBad(c, t, sim, sim_started)) << t.Dump();
  if (Stalls(c)) {
    const long long read_before = BytesRead(sim.Pid());
    EXPECT_LT(CpuShare(t), kStalledCpuShare);
    EXPECT_EQ(BytesRead(sim.Pid()), read_before) << "the line took bytes";
  }

  const Clock::time_point asked = Clock::now();
  c.end(t);
  if (c.prompts) {
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    EXPECT_LT(Clock::now() - asked, kEndWithin);
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), c.status);
  } else {
    EXPECT_EQ(t.WaitExit(), c.status);
    EXPECT_LT(Clock::now() - asked, kEndWithin);
  }

  const auto initial = t.InitialSettings();
  const auto terminal_after = t.Settings();
  ASSERT_TRUE(initial && terminal_after);
  EXPECT_TRUE(SameSettings(*initial, *terminal_after));
  const auto device_after = ReadSettingsOf(sim.LinePath());
  ASSERT_TRUE(device_after.has_value());
  EXPECT_TRUE(SameSettings(*device_before, *device_after));
  EXPECT_EQ(sim.Stop(), 0);
  // A stalled line takes no farewell; a flooded one does.
  EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], Stalls(c) ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, BadLineTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace e2e
