// A terminal that does not keep up never holds the line: Ctrl-S held on the
// live page (a key like any other, no flow control), and a terminal that
// reads 512 bytes a second while the pages change, beside a tester whose
// terminal reads at once. Each runs for long stretches: the soak's label.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// Frames sent in [from, until) seconds of the trace.
int FramesBetween(const std::vector<TraceEvent>& events, double from, double until) {
  int frames = 0;
  for (const TraceEvent& e : events) frames += e.sent && e.seconds >= from && e.seconds < until;
  return frames;
}

// The times of the trace's marks (the live page's keys), in seconds.
std::vector<double> MarkTimes(const std::string& path) {
  std::vector<double> marks;
  for (const std::string& line : Lines(path)) {
    if (line.starts_with("# mark ")) marks.push_back(std::stod(line.substr(7)));
  }
  return marks;
}

// Ctrl-S held for 10 s: the terminal's flow control stops its output until
// Ctrl-Q comes, and a tester that waited for its terminal would stop the line
// with it. The PC had no XOFF: Ctrl-S is a key like any other (on the live
// page a mark, and the page is built again), and the line goes on at the
// rate it had before. SIGTERM during the hold ends the program within a
// second, with the terminal as it was found.
TEST(SlowTerminalTest, CtrlSHeldOnTheLivePageHoldsNothing) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), "TOLV_TRACE=" + dir.File("t")}));
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, Millis(10500));
  t.Type("\x13");
  PumpFor(t, Millis(10200));
  ASSERT_TRUE(t.Signal(SIGTERM));
  const Clock::time_point signalled = Clock::now();
  EXPECT_EQ(t.WaitExit(Millis(2000)), 128 + SIGTERM);
  EXPECT_LT(Clock::now() - signalled, Millis(1000));
  const auto settings = t.Settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(SameSettings(*t.InitialSettings(), *settings));
  EXPECT_EQ(sim.Stop(), 0);

  const std::vector<double> marks = MarkTimes(dir.File("t"));
  ASSERT_EQ(marks.size(), 1u) << "Ctrl-S as a key on the live page";
  const double held_from = marks.front();
  ASSERT_GT(held_from, 10.0);
  const std::vector<TraceEvent> events = ReadTrace(dir.File("t"));
  const int before = FramesBetween(events, held_from - 10.0, held_from);
  const int held = FramesBetween(events, held_from, held_from + 10.0);
  EXPECT_GT(before, 500);
  EXPECT_GE(held, 0.9 * before) << "frames: " << before << " in the 10 s before, " << held
                                << " in the 10 s Ctrl-S was held";
}

// All the frames a simulator's counters saw answered.
double Requests(const std::map<std::string, double>& stats) {
  double n = 0;
  for (const char* kind : {"ident", "status", "fault_read", "fault_clear", "fault_clear_all",
                           "log_read", "log_start", "farewell"}) {
    n += stats.at(kind);
  }
  return n;
}

// A terminal that reads 512 bytes a second (a poor remote link) while a key
// changes the page every second, beside a tester whose terminal reads at
// once, started at the same moment: the slow one keeps the line's rate, and
// its screen is the newest, not a backlog of the screens it could not show.
TEST(SlowTerminalTest, ATerminalReading512BytesASecondKeepsTheLinesRate) {
  TempDir dir;
  Simulator slow_sim, fast_sim;
  ASSERT_TRUE(slow_sim.Start({"--stats", dir.File("slow")}));
  ASSERT_TRUE(fast_sim.Start({"--stats", dir.File("fast")}));
  Terminal slow, fast;
  ASSERT_TRUE(slow.Start({kTolvBin}, {"TOLV_COM1=" + slow_sim.LinePath()}));
  ASSERT_TRUE(fast.Start({kTolvBin}, {"TOLV_COM1=" + fast_sim.LinePath()}));
  slow.SetReadRate(512);
  const Clock::time_point end = Clock::now() + Millis(60000);
  for (int second = 0; Clock::now() < end; ++second) {
    // The rack page and back: the whole page changes each time.
    const char* key = second % 2 == 0 ? "d" : "p";
    for (Terminal* t : {&slow, &fast}) t->Type(key);
    const Clock::time_point next = Clock::now() + Millis(1000);
    while (Clock::now() < next) {
      slow.Update();
      PumpFor(fast, Millis(50));
    }
  }
  // What the slow terminal read is what it can have read, no more.
  EXPECT_LE(slow.BytesRead(), 512 * 62);
  for (Terminal* t : {&slow, &fast}) EXPECT_TRUE(t->Signal(SIGTERM));
  EXPECT_EQ(slow.WaitExit(Millis(5000)), 128 + SIGTERM);
  EXPECT_EQ(fast.WaitExit(Millis(5000)), 128 + SIGTERM);
  EXPECT_EQ(slow_sim.Stop(), 0);
  EXPECT_EQ(fast_sim.Stop(), 0);
  const double slow_requests = Requests(ReadStats(dir.File("slow")));
  const double fast_requests = Requests(ReadStats(dir.File("fast")));
  EXPECT_GT(fast_requests, 3000);
  EXPECT_GE(slow_requests, 0.95 * fast_requests)
      << slow_requests << " requests behind the slow terminal, " << fast_requests
      << " behind the fast one";
}

// A terminal whose reader stops for 10 s (a stopped emulator, a frozen
// remote link): the line goes on at its rate meanwhile; once the reader goes
// on, the screen is the newest page after a screen's worth of output, not a
// backlog of every redraw it missed; and a reader stopped again does not hold
// the end: SIGTERM ends the program within two seconds, the terminal's
// settings as found.
TEST(SlowTerminalTest, AStoppedReaderHoldsNeitherTheLineNorTheEnd) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), "TOLV_TRACE=" + dir.File("t")}));
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, Millis(10500));
  t.SetReadRate(0);
  t.Type("x");  // a mark where the reader stops
  PumpFor(t, Millis(10000));
  t.Type("x");  // and where it goes on
  const long long before_resume = t.BytesRead();
  t.SetReadRate(-1);
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, Millis(500));
  EXPECT_LT(t.BytesRead() - before_resume, 20000) << "a backlog of screens";
  t.SetReadRate(0);
  PumpFor(t, Millis(3000));
  ASSERT_TRUE(t.Signal(SIGTERM));
  const Clock::time_point signalled = Clock::now();
  EXPECT_EQ(t.WaitExit(Millis(5000)), 128 + SIGTERM);
  EXPECT_LT(Clock::now() - signalled, Millis(2000));
  const auto settings = t.Settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(SameSettings(*t.InitialSettings(), *settings));
  EXPECT_EQ(sim.Stop(), 0);

  const std::vector<double> marks = MarkTimes(dir.File("t"));
  ASSERT_GE(marks.size(), 2u);
  const std::vector<TraceEvent> events = ReadTrace(dir.File("t"));
  const double before = FramesBetween(events, marks[0] - 10.0, marks[0]) / 10.0;
  const double stopped = FramesBetween(events, marks[0], marks[1]) / (marks[1] - marks[0]);
  EXPECT_GT(before, 50.0);
  EXPECT_GE(stopped, 0.9 * before)
      << "frames a second: " << before << " before, " << stopped << " while the reader was stopped";
}

}  // namespace
}  // namespace e2e
