// How fast the tester polls and how much CPU it uses on its pages: `tolv`
// runs under a pseudo-terminal against `ecu-sim` paced at 38400 Bd with a
// turnaround of 1 ms, for 10 s on each of the live page, the rack position
// page and the fault detail window.
//
// The live page sends nothing but RqLOG(14) while it polls: a 6-byte request
// answered by 30 bytes, 36 bytes on the single wire. So the log reads between
// two moments are the bytes the simulator has read from the line meanwhile
// (rchar of /proc/PID/io; once it serves it reads nothing else), divided by
// the request's 6. The wire allows 1 / (36 x 10 bits / 38400 Bd + 1 ms) =
// 96.4 of them a second. The simulator may carry more than the wire: it starts its
// turnaround when it reads the request, while it still paces the echoes out.
// So the rate is also shown against a bare client, which sends each request
// the moment the last answer byte is in: only that figure shows a tester that
// loses time between exchanges.
//
// The tester's CPU time is utime + stime of /proc/PID/stat (all its threads),
// taken at the same two moments, as a share of one core.
//
// The live page runs twice, right after each other: once as it is and once
// with the line trace (TOLV_TRACE) written to a file, and the two rates are
// set side by side: the trace must not cost more than 2% of the rate.
//
// Then the live page once more behind a USB converter whose latency timer is
// 1, 2, 4 and 16 ms (ecu-sim --adapter-latency): the converter hands the
// tester what the wire brings in bursts, so each exchange waits for a burst.
// The five rates stand side by side at the end, each as a share of the line
// limit; they have no target, since the timer is the adapter's.
//
// One line per figure, with its target and PASS or MISS. Exit status 0 when
// every figure meets its target, 1 when one misses, 2 when a page could not
// be measured.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tester.h"

namespace {

using e2e::Clock;
using e2e::Millis;

constexpr Millis kMeasure{10000};
constexpr double kBaud = 38400;
constexpr double kBitsPerByte = 10;
constexpr double kTurnaroundSeconds = 0.001;
constexpr int kRequestBytes = 6;
constexpr int kLogExchangeBytes = kRequestBytes + 2 * 14 + 2;  // request, ack, checksum, 14 words
constexpr double kLineLimit = 1.0 / (kLogExchangeBytes * kBitsPerByte / kBaud + kTurnaroundSeconds);
constexpr double kRateTargetPercent = 98.0;
// The live page polls without a pause: it may use this much of a core.
constexpr double kLiveCpuTargetPercent = 2.0;
constexpr double kCpuTargetPercent = 5.0;
constexpr double kTraceCostTargetPercent = 2.0;

// RqLOG(14): 09 84 00 00 0D and the sum of the five.
constexpr uint8_t kLogRequest[kRequestBytes] = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
constexpr Millis kBareClient{3000};
constexpr int kAnswerTimeoutMs = 1000;

constexpr const char* kRackCommandLine = " Команды: P=Параметры, ESC=Выход ";
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kFaultStateLabel = "Текущая ошибка     ";

// One moment of a measurement.
struct Sample {
  Clock::time_point at;
  double tester_cpu = 0;  // seconds
  long long line_bytes_in = 0;
};

// A page to measure: the simulator's options beyond the pacing, and how the
// tester is brought to the page once the live page shows its values.
struct Page {
  const char* name;
  std::vector<std::string> sim_options;
  std::function<::testing::AssertionResult(e2e::Terminal&)> open;
  bool poll_rate;  // the log reads are counted (live page only)
  double cpu_target_percent;
  bool targets;  // the poll rates are held to their targets
  bool traced;   // the tester writes the line trace (TOLV_TRACE)
};

// A page's figures: 0 when they meet their targets, 1 when one misses, 2 when
// the page could not be measured; the log reads a second where counted.
struct Measured {
  int status = 2;
  double reads = 0;
};

constexpr int kAdapterLatenciesMs[] = {1, 2, 4, 16};

// False when either process has gone.
bool TakeSample(pid_t tester, pid_t sim, Sample* s) {
  s->at = Clock::now();
  s->tester_cpu = e2e::CpuSeconds(tester);
  s->line_bytes_in = e2e::BytesRead(sim);
  return s->tester_cpu >= 0 && s->line_bytes_in >= 0;
}

// Opens the line's terminal raw at 38400 Bd 8N1, blocking; -1 with why.
int OpenRawLine(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  cfmakeraw(&t);
  cfsetspeed(&t, B38400);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *why = "cannot set up " + path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// One RqLOG(14) exchange: the request, then its 6 echoes and the 30-byte
// answer. False with why when the simulator does not answer in time.
bool BareExchange(int fd, std::string* why) {
  if (write(fd, kLogRequest, sizeof kLogRequest) != static_cast<ssize_t>(sizeof kLogRequest)) {
    *why = std::string("cannot write the request: ") + std::strerror(errno);
    return false;
  }
  for (int got = 0; got < kLogExchangeBytes;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kAnswerTimeoutMs) <= 0) {
      *why = "no whole answer within " + std::to_string(kAnswerTimeoutMs) + " ms";
      return false;
    }
    uint8_t buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      *why = std::string("cannot read the answer: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<int>(n);
  }
  return true;
}

// The log reads a second that the simulated line carries for a bare client,
// which sends the next request the moment the last answer byte is in: the
// most a tester can get from the simulator, however the simulator paces its
// answer. -1 with why on failure.
double BareClientRate(std::string* why) {
  e2e::Simulator sim;
  if (auto started = sim.Start({"--turnaround", "1"}); !started) {
    *why = started.message();
    return -1;
  }
  const int fd = OpenRawLine(sim.LinePath(), why);
  if (fd < 0) return -1;
  const Clock::time_point start = Clock::now();
  long exchanges = 0;
  bool answered = true;
  while (answered && Clock::now() - start < kBareClient) {
    answered = BareExchange(fd, why);
    if (answered) ++exchanges;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  sim.Stop();
  return answered ? static_cast<double>(exchanges) / seconds : -1;
}

// Reads the tester's screen output for `how_long`, so that it never blocks on
// a full terminal. Fails when the tester ends meanwhile.
::testing::AssertionResult Watch(e2e::Terminal& t, Millis how_long) {
  const Clock::time_point end = Clock::now() + how_long;
  return t.WaitUntil([&] { return Clock::now() >= end; }, "the end of the measurement",
                     how_long + Millis(1000));
}

::testing::AssertionResult OpenLivePage(e2e::Terminal& t) {
  return e2e::WaitForLivePage(t);
}

::testing::AssertionResult OpenRackPage(e2e::Terminal& t) {
  if (auto live = e2e::WaitForLivePage(t); !live) return live;
  t.Type("D");
  if (auto page = t.WaitForTextAt(1, 24, kRackCommandLine); !page) return page;
  return t.WaitForTextAt(20, 12, "RPOS  =");
}

::testing::AssertionResult OpenFaultDetail(e2e::Terminal& t) {
  if (auto live = e2e::WaitForLivePage(t); !live) return live;
  t.Type("F");
  if (auto list = t.WaitForTextAt(1, 24, kFaultCommandLine); !list) return list;
  t.Press(e2e::Key::kEnter);
  if (auto window = t.WaitForTextAt(31, 17, kFaultStateLabel); !window) return window;
  // The sticky fault is set again after every clear: the watch loop runs.
  return t.WaitForTextAt(52, 17, " актив ");
}

// The requests counted from the line cannot outnumber the log reads that the
// simulator counted over its whole run, unless something besides the requests
// was read; then the rate would be made up.
::testing::AssertionResult CountsAgree(const Sample& from, const Sample& to,
                                       const std::string& stats_path) {
  const long long requests = (to.line_bytes_in - from.line_bytes_in) / kRequestBytes;
  const double log_reads = e2e::ReadStats(stats_path)["log_read"];
  if (static_cast<double>(requests) <= log_reads) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << requests << " requests on the line, but the simulator "
                                       << "counted only " << log_reads << " log reads";
}

const char* Verdict(bool met) {
  return met ? "PASS" : "MISS";
}

// Prints a poll rate against a ceiling; false when it misses its target.
bool ReportRate(const Page& page, double reads, double ceiling, const char* what) {
  const double percent = 100.0 * reads / ceiling;
  if (!page.targets) {
    std::printf("%s: %.1f log reads/s = %.1f%% of %s %.1f/s\n", page.name, reads, percent, what,
                ceiling);
    return true;
  }
  const bool met = percent >= kRateTargetPercent;
  std::printf("%s: %.1f log reads/s = %.1f%% of %s %.1f/s (target at least %.0f%%): %s\n",
              page.name, reads, percent, what, ceiling, kRateTargetPercent, Verdict(met));
  return met;
}

// Prints the page's figures; status 1 when one misses its target.
Measured Report(const Page& page, const Sample& from, const Sample& to, double bare_rate) {
  const double seconds = std::chrono::duration<double>(to.at - from.at).count();
  Measured m;
  bool met = true;
  if (page.poll_rate) {
    m.reads = static_cast<double>(to.line_bytes_in - from.line_bytes_in) / kRequestBytes / seconds;
    met = ReportRate(page, m.reads, kLineLimit, "the line limit");
    // The simulator may carry more than the wire would; the tester's own
    // delays show against what it really carries.
    met = ReportRate(page, m.reads, bare_rate, "a bare client's") && met;
  }
  const double cpu_percent = 100.0 * (to.tester_cpu - from.tester_cpu) / seconds;
  const bool cpu_met = cpu_percent <= page.cpu_target_percent;
  std::printf("%s: tester CPU %.2f%% of one core over %.1f s (target at most %.0f%%): %s\n",
              page.name, cpu_percent, seconds, page.cpu_target_percent, Verdict(cpu_met));
  std::fflush(stdout);
  m.status = met && cpu_met ? 0 : 1;
  return m;
}

// Runs the tester on the page and prints its figures (the reason on stderr
// when the page could not be measured).
Measured Measure(const Page& page, double bare_rate) {
  e2e::TempDir dir;
  e2e::Simulator sim;
  std::vector<std::string> options = {"--turnaround", "1", "--stats", dir.File("stats")};
  options.insert(options.end(), page.sim_options.begin(), page.sim_options.end());
  if (auto started = sim.Start(options); !started) {
    std::fprintf(stderr, "%s: %s\n", page.name, started.message());
    return {};
  }
  e2e::Terminal t;
  std::vector<std::string> env = {"TOLV_COM1=" + sim.LinePath()};
  if (page.traced) env.push_back("TOLV_TRACE=" + dir.File("trace"));
  if (auto started = t.Start({e2e::kTolvBin}, env); !started) {
    std::fprintf(stderr, "%s: %s\n", page.name, started.message());
    return {};
  }
  Sample from, to;
  ::testing::AssertionResult measured = page.open(t);
  if (measured && !TakeSample(t.Pid(), sim.Pid(), &from)) {
    measured = ::testing::AssertionFailure() << "cannot read /proc of the tester or simulator";
  }
  if (measured) measured = Watch(t, kMeasure);
  if (measured && !TakeSample(t.Pid(), sim.Pid(), &to)) {
    measured = ::testing::AssertionFailure() << "cannot read /proc of the tester or simulator";
  }
  // SIGTERM ends the tester at once, farewell frame and all.
  t.Signal(SIGTERM);
  t.WaitExit();
  sim.Stop();
  if (measured && page.poll_rate) measured = CountsAgree(from, to, dir.File("stats"));
  if (!measured) {
    std::fprintf(stderr, "%s: %s\n", page.name, measured.message());
    return {};
  }
  return Report(page, from, to, bare_rate);
}

// The live page's rate by the adapter's latency timer, side by side.
void ReportLatencies(const std::vector<std::pair<int, double>>& rates) {
  std::printf("live page by adapter latency timer (share of the line limit %.1f/s):\n", kLineLimit);
  for (const auto& [ms, reads] : rates) {
    std::printf("  %3d ms: %5.1f log reads/s = %5.1f%%\n", ms, reads, 100.0 * reads / kLineLimit);
  }
  std::fflush(stdout);
}

// Prints the traced live page's rate against the untraced one; false when
// the trace costs more than its target.
bool ReportTraceCost(double plain, double traced) {
  const double cost = 100.0 * (plain - traced) / plain;
  const bool met = cost <= kTraceCostTargetPercent;
  std::printf(
      "TOLV_TRACE: %.1f log reads/s with it, %.1f without: it costs %.1f%% of the rate "
      "(target at most %.0f%%): %s\n",
      traced, plain, cost, kTraceCostTargetPercent, Verdict(met));
  std::fflush(stdout);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // The harness records its failures through GoogleTest.
  ::testing::InitGoogleTest(&argc, argv);
  const Page kPages[] = {
      {"live page", {}, OpenLivePage, true, kLiveCpuTargetPercent, true, false},
      {"live page with TOLV_TRACE", {}, OpenLivePage, true, kLiveCpuTargetPercent, true, true},
      {"rack page", {}, OpenRackPage, false, kCpuTargetPercent, true, false},
      {"fault detail window",
       {"--sticky", "3"},
       OpenFaultDetail,
       false,
       kCpuTargetPercent,
       true,
       false},
  };
  std::string why;
  const double bare_rate = BareClientRate(&why);
  if (bare_rate <= 0) {
    std::fprintf(stderr, "bare client: %s\n", why.c_str());
    return 2;
  }
  int status = 0;
  std::vector<std::pair<int, double>> rates;
  double traced_rate = 0;
  for (const Page& page : kPages) {
    const Measured m = Measure(page, bare_rate);
    status = std::max(status, m.status);
    if (page.poll_rate && page.traced) traced_rate = m.reads;
    if (page.poll_rate && !page.traced) rates.emplace_back(0, m.reads);
  }
  const double plain_rate = rates.empty() ? 0 : rates.front().second;
  if (plain_rate > 0 && traced_rate > 0 && !ReportTraceCost(plain_rate, traced_rate)) {
    status = std::max(status, 1);
  }
  for (int ms : kAdapterLatenciesMs) {
    const std::string name = "live page at " + std::to_string(ms) + " ms adapter latency";
    const Page page{name.c_str(),
                    {"--adapter-latency", std::to_string(ms)},
                    OpenLivePage,
                    true,
                    kCpuTargetPercent,
                    false,
                    false};
    const Measured m = Measure(page, bare_rate);
    status = std::max(status, m.status);
    rates.emplace_back(ms, m.reads);
  }
  ReportLatencies(rates);
  if (::testing::Test::HasFailure() && status == 0) status = 2;
  return status;
}
