// How fast the tester polls and what it costs on its pages: `tolv` runs
// under a pseudo-terminal against `ecu-sim` paced at 38400 Bd with a
// turnaround of 1 ms, on the live page, the rack position page and the fault
// detail window.
//
// The live page sends nothing but RqLOG(14) while it polls: a 6-byte request
// answered by 30 bytes, 36 bytes on the single wire. So the log reads between
// two moments are the bytes the simulator has read from the line meanwhile
// (rchar of /proc/PID/io; once it serves it reads nothing else), divided by
// the request's 6. The wire allows 1 / (36 x 10 bits / 38400 Bd + 1 ms) =
// 96.4 of them a second. The simulator may carry more than the wire: it starts
// its turnaround when it reads the request, while it still paces the echoes
// out. The run starts with a bare client alone, which sends each request the
// moment the last answer byte is in: the ceiling of the run, no target.
//
// The live page is then held against the bare clients in short rounds,
// each against a simulator of its own: the tester, a bare client as above,
// and a bare client that waits as the tester does, once an exchange until
// the answer's last byte is due, then one read, whose own CPU time is what
// such waits cost on the machine (a virtual one makes them dear): the floor
// under the tester's figure. The host's load moves from one minute to the
// next, so the three take turns, the order turned each round (tester, bare,
// timed; then timed, bare, tester), and each round gives two ratios: the
// tester's rate to the bare client's, and its CPU time to the timed bare
// client's. The median of the rounds counts against the target; their
// spread (lowest to highest) is printed beside it.
//
// The tester's CPU time is the time on a CPU of all its threads
// (/proc/PID/task/*/schedstat, in nanoseconds; utime + stime of
// /proc/PID/stat, in ticks of 10 ms, where that is missing), taken at the
// two moments of a round, as a share of one core. Its context switches are
// those of /proc/PID/task/*/status (voluntary and not), its system calls
// those perf counts on the raw_syscalls:sys_enter tracepoint (strace -c -f
// where perf cannot count them; strace slows every call), each per exchange
// on the live page; the calls in a window of their own after the rounds,
// since counting slows every call.
//
// Then two live pages run at the same time for 20 s, each against its own
// simulator, a bare client beside them: one with both recordings (TOLV_CSV
// and TOLV_TRACE) written to files and one without, and what the first costs
// more is their cost.
//
// Then the live page once more behind a USB converter whose latency timer is
// 1, 2, 4 and 16 ms (ecu-sim --adapter-latency): the converter hands the
// tester what the wire brings in bursts, so each exchange waits for a burst.
// The five rates stand side by side at the end, each as a share of the line
// limit; they have no target, since the timer is the adapter's.
//
// Then the same once more with the session shared (TOLV_SHARE) beside a live
// page that does not share it: 4 readers of the stream and tolv-web with 20
// browsers on its page (share_load.h), whose cost is what the first costs
// more; tolv-web's own CPU time is printed beside it.
//
// Last, key to screen through tmux, as a mechanic's terminal often is: tmux
// runs `ecu-sim -- tolv` inside the bench's own terminal, and each key's time
// runs from the moment the bench writes it to the moment its page shows on
// the bench's screen, through tmux both ways: F to the fault list, ESC from
// the fault list to the live page, D to the rack page's frame, P back to the
// live page, each the median of 50.
//
// `live_poll --live-only` measures the live page runs alone, for a quick
// look while working on the link; `live_poll --keys-only` key to screen alone.
//
// One line per figure, with its target and PASS or MISS. Exit status 0 when
// every figure meets its target (for the rounds: when its median does), 1
// when one misses, 2 when a page could not be measured.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bench/share_load.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process.h"
#include "tests/e2e/tester.h"

namespace {

using e2e::Clock;
using e2e::Millis;

constexpr Millis kMeasure{10000};
// The two testers side by side are measured for longer: their figure is a
// difference of two CPU times, each of which moves by some 0.2 points of a
// core from one 5 s to the next with the host's load.
constexpr Millis kSideBySide{20000};
// The system calls are counted for this long, after the measurement.
constexpr Millis kCount{5000};
constexpr double kBaud = 38400;
constexpr double kBitsPerByte = 10;
constexpr double kTurnaroundSeconds = 0.001;
constexpr int kRequestBytes = 6;
constexpr int kLogExchangeBytes = kRequestBytes + 2 * 14 + 2;  // request, ack, checksum, 14 words
// One exchange on the wire, its turnaround included.
constexpr double kExchangeSeconds = kLogExchangeBytes * kBitsPerByte / kBaud + kTurnaroundSeconds;
constexpr double kLineLimit = 1.0 / kExchangeSeconds;
// The live page against the bare client of the same run.
constexpr double kRateTargetPercent = 99.5;
// The live page polls without a pause: it may use this much of a core; the
// rack page and the fault detail window this much.
constexpr double kLiveCpuTargetPercent = 1.0;
// The live page's CPU time over that of a bare client with the same waits
// in the round beside it: what the tester does besides its waits (the
// decoding, the screen, the keys, the recordings' writers) may cost at most
// as much as the waits themselves.
constexpr double kCpuRatioTarget = 2.0;
constexpr double kCpuTargetPercent = 2.0;
// Per exchange on the live page.
constexpr double kSyscallsTarget = 4.0;
constexpr double kSwitchesTarget = 2.0;
// Both recordings together: of the rate, and points of a core.
constexpr double kRecordingRateCostTargetPercent = 1.0;
constexpr double kRecordingCpuCostTargetPoints = 0.2;
// The session shared with 4 readers and tolv-web with 20 browsers: points
// of a core more than a live page that does not share it.
constexpr int kShareReaders = 4;
constexpr int kShareBrowsers = 20;
constexpr double kShareCpuCostTargetPoints = 0.3;

// RqLOG(14): 09 84 00 00 0D and the sum of the five.
constexpr uint8_t kLogRequest[kRequestBytes] = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
constexpr Millis kBareClient{5000};
// The live page and the two bare clients: this many rounds, each part of a
// round this long.
constexpr int kRounds = 6;
constexpr Millis kRound{4000};
constexpr int kAnswerTimeoutMs = 1000;
// What perf or strace need to attach before the counted moments begin.
constexpr Millis kCounterSettle{300};

constexpr const char* kRackCommandLine = " Команды: P=Параметры, ESC=Выход ";
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kFaultStateLabel = "Текущая ошибка     ";
constexpr const char* kLiveCommandLine = " Команды: F=Тест ошибок, ESC=Вых. ";
constexpr const char* kListTitle = "Выборка ошибок";
constexpr const char* kRackTitle = "K5-TR V3/2.7.15";
// Key to screen: the median of this many of each key, against its target.
constexpr int kKeyRounds = 50;
constexpr double kKeyTargetMs = 20.0;
constexpr double kEscKeyTargetMs = 35.0;  // 25 of them the escape delay

// One moment of a measurement.
struct Sample {
  Clock::time_point at;
  double tester_cpu = 0;  // seconds
  double web_cpu = 0;     // tolv-web's, where it runs beside the tester
  long events = 0;        // the events its browsers got
  long long line_bytes_in = 0;
  long long switches = 0;  // context switches of all the tester's threads
};

// A page to measure: the simulator's options beyond the pacing, and how the
// tester is brought to the page once the live page shows its values.
struct Page {
  const char* name;
  std::vector<std::string> sim_options;
  std::function<::testing::AssertionResult(e2e::Terminal&)> open;
  bool poll_rate;  // the log reads are counted (live page only)
  double cpu_target_percent;
  bool targets;         // the poll rates are held to their targets
  bool recorded;        // the tester writes both recordings (TOLV_CSV, TOLV_TRACE)
  bool counted;         // system calls and context switches per exchange are counted
  bool shared = false;  // TOLV_SHARE, with its readers and tolv-web's browsers beside it
};

// A page's figures: 0 when they meet their targets, 1 when one misses, 2 when
// the page could not be measured; the log reads a second where counted, and
// the share of a core.
struct Measured {
  int status = 2;
  double reads = 0;
  double cpu_percent = 0;
  double web_cpu_percent = 0;  // a shared page's tolv-web
  double events_per_second = 0;
};

constexpr int kAdapterLatenciesMs[] = {1, 2, 4, 16};

// The context switches of every thread of pid so far; -1 when they cannot be read.
long long ContextSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
  }
  closedir(dir);
  return total;
}

// The seconds on a CPU of every thread of pid so far, to the nanosecond; the
// ticks of /proc/PID/stat where the scheduler does not tell; -1 when neither
// can be read.
double CpuTime(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long ns = 0;
  bool told = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long on_cpu = 0;
    if (in >> on_cpu) {
      ns += on_cpu;
      told = told || on_cpu > 0;
    }
  }
  closedir(dir);
  return told ? static_cast<double>(ns) / 1e9 : e2e::CpuSeconds(pid);
}

// False when either process has gone.
bool TakeSample(pid_t tester, pid_t sim, Sample* s) {
  s->at = Clock::now();
  s->tester_cpu = CpuTime(tester);
  s->line_bytes_in = e2e::BytesRead(sim);
  s->switches = ContextSwitches(tester);
  return s->tester_cpu >= 0 && s->line_bytes_in >= 0 && s->switches >= 0;
}

// The system calls of a process counted from outside: perf on the syscall
// tracepoint where it can count it, else strace -c -f. Started before the
// first moment of a measurement, stopped after the last.
class SyscallCounter {
 public:
  explicit SyscallCounter(const std::string& out_path) : out_path_(out_path) {}
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;
  ~SyscallCounter() { Stop(); }

  // Attaches to pid; false when neither tool can. The count runs from the
  // moment the tool starts.
  bool Start(pid_t pid) {
    started_ = Clock::now();
    if (Run({"perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "-o", out_path_, "-p",
             std::to_string(pid)})) {
      tool_ = "perf";
    } else if (Run({"strace", "-c", "-f", "-q", "-o", out_path_, "-p", std::to_string(pid)})) {
      tool_ = "strace";
    } else {
      return false;
    }
    return true;
  }

  // Ends the count; the calls counted, or -1.
  long long Stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    stopped_ = Clock::now();
    return tool_ == std::string("perf") ? PerfCount() : StraceCount();
  }

  const char* Tool() const { return tool_; }
  double Seconds() const { return std::chrono::duration<double>(stopped_ - started_).count(); }

 private:
  // Starts the tool and gives it a moment; false when it ends at once (not
  // there, or not allowed to count).
  bool Run(std::vector<std::string> argv) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      e2e::ResetSignals();
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      std::vector<char*> args = e2e::CStrings(argv);
      execvp(args[0], args.data());
      _exit(127);
    }
    Clock::time_point settled = Clock::now() + kCounterSettle;
    while (Clock::now() < settled) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      usleep(10000);
    }
    pid_ = pid;
    return true;
  }

  // perf -x ,: "count,unit,event,..." on a line of its own.
  long long PerfCount() const {
    std::ifstream in(out_path_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("raw_syscalls:sys_enter") == std::string::npos) continue;
      return std::atoll(line.c_str());
    }
    return -1;
  }

  // strace -c: the calls column of the "total" row.
  long long StraceCount() const {
    std::ifstream in(out_path_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("total") == std::string::npos) continue;
      std::istringstream fields(line);
      std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
      // % time, seconds, usecs/call, calls, [errors,] total
      if (words.size() >= 5) return std::atoll(words[3].c_str());
    }
    return -1;
  }

  std::string out_path_;
  const char* tool_ = "none";
  pid_t pid_ = -1;
  Clock::time_point started_{};
  Clock::time_point stopped_{};
};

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

// A bare client's line: the simulator paced as for the tester, and its line
// opened raw. The descriptor, or -1 with why.
int StartBareLine(e2e::Simulator* sim, std::string* why) {
  if (auto started = sim->Start({"--turnaround", "1"}); !started) {
    *why = started.message();
    return -1;
  }
  return OpenRawLine(sim->LinePath(), why);
}

// A bare client against a simulator of its own: it sends each request the
// moment the last answer byte is in, in a thread of its own, until it is
// stopped. That is the most a tester can get from the simulator, however the
// simulator paces its answer. Beside a tester it runs for as long as the
// tester is measured: the host's load, which moves from one moment to the
// next, then falls on both alike.
struct BareClient {
  e2e::Simulator sim;
  int fd = -1;
  std::thread thread;
  std::atomic<long> exchanges{0};
  std::atomic<bool> stop{false};
  std::string why;  // the thread's, read once it has ended
  Clock::time_point from_at;
  long from_exchanges = 0;
};

// Starts the bare client's simulator, its line and its thread; false with
// why when one of these fails.
bool StartBareClient(BareClient* b) {
  b->fd = StartBareLine(&b->sim, &b->why);
  if (b->fd < 0) return false;
  b->thread = std::thread([b] {
    std::string why;
    while (!b->stop.load()) {
      if (!BareExchange(b->fd, &why)) {
        b->why = why;
        return;
      }
      b->exchanges.fetch_add(1);
    }
  });
  return true;
}

// The bare client's count at the first moment measured.
void BeginBareClient(BareClient* b) {
  b->from_at = Clock::now();
  b->from_exchanges = b->exchanges.load();
}

// Stops the bare client (within one exchange, each bounded by the answer
// timeout) and returns its log reads a second since BeginBareClient; -1 with
// why when it failed meanwhile.
double EndBareClient(BareClient* b, std::string* why) {
  const Clock::time_point to_at = Clock::now();
  const long to_exchanges = b->exchanges.load();
  b->stop.store(true);
  if (b->thread.joinable()) b->thread.join();
  if (b->fd >= 0) {
    close(b->fd);
    b->sim.Stop();
  }
  if (!b->why.empty()) {
    *why = b->why;
    return -1;
  }
  const double seconds = std::chrono::duration<double>(to_at - b->from_at).count();
  return static_cast<double>(to_exchanges - b->from_exchanges) / seconds;
}

// The log reads a second of a bare client alone for how_long, the ceiling
// of the run; -1 with why on failure.
double BareClientRate(Millis how_long, std::string* why) {
  BareClient bare;
  if (!StartBareClient(&bare)) {
    *why = bare.why;
    return -1;
  }
  BeginBareClient(&bare);
  std::this_thread::sleep_for(how_long);
  return EndBareClient(&bare, why);
}

// What a bare client that waits as the tester does got over one round.
struct BareFigures {
  double reads = 0;        // log reads a second
  double cpu_percent = 0;  // its own CPU time, as a share of one core
};

// A bare client that waits as the tester does, for how_long: one wait timed
// to when the answer's last byte is due, then one read (and a wait for the
// rest, should some be missing). Its own CPU time is what the line's waits
// alone cost on this machine: the floor under the tester's figure. False
// with why on failure.
bool TimedBareClient(Millis how_long, BareFigures* figures, std::string* why) {
  e2e::Simulator sim;
  const int fd = StartBareLine(&sim, why);
  if (fd < 0) return false;
  constexpr auto kExchange =
      std::chrono::nanoseconds(static_cast<long long>(1e9 * kExchangeSeconds));
  timespec cpu_from{}, cpu_to{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_from);
  const Clock::time_point start = Clock::now();
  bool answered = true;
  long exchanges = 0;
  while (answered && Clock::now() - start < how_long) {
    answered = write(fd, kLogRequest, sizeof kLogRequest) == sizeof kLogRequest;
    const Clock::time_point due = Clock::now() + kExchange;
    for (int got = 0, waits = 0; answered && got < kLogExchangeBytes; ++waits) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
      const bool timed = waits == 0 && left.count() > 0;
      pollfd p{fd, static_cast<short>(timed ? 0 : POLLIN), 0};
      const timespec ts{0, timed ? static_cast<long>(left.count()) : 0};
      const timespec bound{kAnswerTimeoutMs / 1000, 0};
      if (ppoll(&p, 1, timed ? &ts : &bound, nullptr) < 0 && errno != EINTR) answered = false;
      uint8_t buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got += static_cast<int>(n);
      if (!timed && n <= 0) answered = false;
    }
    if (answered) ++exchanges;
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_to);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  sim.Stop();
  if (!answered) {
    *why = "no whole answer within " + std::to_string(kAnswerTimeoutMs) + " ms";
    return false;
  }
  const double cpu = static_cast<double>(cpu_to.tv_sec - cpu_from.tv_sec) +
                     1e-9 * static_cast<double>(cpu_to.tv_nsec - cpu_from.tv_nsec);
  figures->reads = static_cast<double>(exchanges) / seconds;
  figures->cpu_percent = 100.0 * cpu / seconds;
  return true;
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

// Prints a figure that has no target.
void ReportRate(const Page& page, double reads, double ceiling, const char* what,
                const char* when = "") {
  std::printf("%s: %.1f log reads/s = %.1f%% of %s %.1f/s%s\n", page.name, reads,
              100.0 * reads / ceiling, what, ceiling, when);
}

// Prints the rate against the bare client's; false when it misses its target.
bool ReportRateAgainstBare(const Page& page, double reads, double bare_rate) {
  const double percent = 100.0 * reads / bare_rate;
  const bool met = percent >= kRateTargetPercent;
  std::printf(
      "%s: %.1f log reads/s = %.2f%% of a bare client's %.1f/s at the same time (target at least "
      "%.1f%%): %s\n",
      page.name, reads, percent, bare_rate, kRateTargetPercent, Verdict(met));
  return met;
}

// Prints one count per exchange against its target; false when it misses.
bool ReportPerExchange(const Page& page, const char* what, double per_exchange, double target,
                       const std::string& how) {
  const bool met = per_exchange <= target;
  std::printf("%s: %.2f %s per exchange (%s; target at most %.0f): %s\n", page.name, per_exchange,
              what, how.c_str(), target, Verdict(met));
  return met;
}

// Prints the system calls counted per exchange at reads log reads a second;
// false when they miss the target or could not be counted.
bool ReportSyscalls(const Page& page, long long syscalls, const SyscallCounter& counter,
                    double reads) {
  if (syscalls < 0 || counter.Seconds() <= 0) {
    std::printf("%s: system calls not counted (neither perf nor strace could attach): MISS\n",
                page.name);
    return false;
  }
  const double per_exchange = static_cast<double>(syscalls) / counter.Seconds() / reads;
  return ReportPerExchange(page, "system calls", per_exchange, kSyscallsTarget,
                           std::string("counted by ") + counter.Tool());
}

// Prints the page's figures; status 1 when one misses its target.
Measured Report(const Page& page, const Sample& from, const Sample& to, double bare_rate,
                bool bare_beside, long long syscalls, const SyscallCounter& counter) {
  const double seconds = std::chrono::duration<double>(to.at - from.at).count();
  Measured m;
  bool met = true;
  if (page.poll_rate) {
    m.reads = static_cast<double>(to.line_bytes_in - from.line_bytes_in) / kRequestBytes / seconds;
    ReportRate(page, m.reads, kLineLimit, "the line limit");
    // The simulator may carry more than the wire would; the tester's own
    // delays show against what it really carries.
    if (page.targets) {
      met = ReportRateAgainstBare(page, m.reads, bare_rate) && met;
    } else {
      ReportRate(page, m.reads, bare_rate, "a bare client's",
                 bare_beside ? " at the same time" : " at the start of the run");
    }
  }
  m.cpu_percent = 100.0 * (to.tester_cpu - from.tester_cpu) / seconds;
  m.web_cpu_percent = 100.0 * (to.web_cpu - from.web_cpu) / seconds;
  m.events_per_second = static_cast<double>(to.events - from.events) / seconds;
  const bool cpu_met = m.cpu_percent <= page.cpu_target_percent;
  std::printf("%s: tester CPU %.2f%% of one core over %.1f s (target at most %.1f%%): %s\n",
              page.name, m.cpu_percent, seconds, page.cpu_target_percent, Verdict(cpu_met));
  met = met && cpu_met;
  if (page.counted && m.reads > 0) {
    const double exchanges = m.reads * seconds;
    met = ReportPerExchange(page, "context switches",
                            static_cast<double>(to.switches - from.switches) / exchanges,
                            kSwitchesTarget, "/proc/PID/task/*/status") &&
          met;
    met = ReportSyscalls(page, syscalls, counter, m.reads) && met;
  }
  std::fflush(stdout);
  m.status = met ? 0 : 1;
  return m;
}

// One tester on its page against a simulator of its own, from the start to
// its figures.
struct Run {
  explicit Run(const Page& p) : page(p), counter(dir.File("syscalls")) {}
  const Page& page;
  e2e::TempDir dir;
  e2e::Simulator sim;
  e2e::Terminal t;
  SyscallCounter counter;
  bench::ShareLoad load;
  Sample from, to;
  long long syscalls = -1;
  bool sim_started = false;
  bool tester_started = false;
  bool bare_beside = false;  // held against a bare client at the same moment
  ::testing::AssertionResult state = ::testing::AssertionSuccess();
};

// Starts the simulator and the tester and brings it to its page; false in
// run.state when one of these fails.
void Open(Run& run) {
  const Page& page = run.page;
  std::vector<std::string> options = {"--turnaround", "1", "--stats", run.dir.File("stats")};
  options.insert(options.end(), page.sim_options.begin(), page.sim_options.end());
  if (auto started = run.sim.Start(options); !started) {
    run.state = started;
    return;
  }
  run.sim_started = true;
  std::vector<std::string> env = {"TOLV_COM1=" + run.sim.LinePath()};
  if (page.recorded) {
    env.push_back("TOLV_TRACE=" + run.dir.File("trace"));
    env.push_back("TOLV_CSV=" + run.dir.File("csv"));
  }
  if (page.shared) env.push_back("TOLV_SHARE=" + run.dir.File("share"));
  if (auto started = run.t.Start({e2e::kTolvBin}, env); !started) {
    run.state = started;
    return;
  }
  run.tester_started = true;
  run.state = page.open(run.t);
  std::string why;
  if (run.state && page.shared &&
      !run.load.Start(run.dir.File("share"), run.dir.Path(), kShareReaders, kShareBrowsers, &why)) {
    run.state = ::testing::AssertionFailure() << why;
  }
}

// The system calls are counted after the other figures, for a window of
// their own: the count slows every call, and the CPU time would show it.
void CountSyscalls(Run& run) {
  if (!run.state || !run.page.counted) return;
  if (!run.counter.Start(run.t.Pid())) {
    std::fprintf(stderr, "%s: neither perf nor strace can count the system calls\n", run.page.name);
    return;
  }
  run.state = Watch(run.t, kCount);
}

// One moment of the run: its first or its last.
void Take(Run& run, Sample* s) {
  if (run.state && !TakeSample(run.t.Pid(), run.sim.Pid(), s)) {
    run.state = ::testing::AssertionFailure() << "cannot read /proc of the tester or simulator";
  }
  if (run.state && run.load.Running()) {
    s->web_cpu = CpuTime(run.load.WebPid());
    s->events = run.load.Events();
  }
}

// Stops the count, the tester (SIGTERM ends it at once, farewell frame and
// all) and the simulator, as far as they were started, and checks what the
// simulator counted.
void Close(Run& run) {
  run.syscalls = run.counter.Stop();
  run.load.Stop();
  if (run.tester_started) {
    run.t.Signal(SIGTERM);
    run.t.WaitExit();
  }
  if (run.sim_started) run.sim.Stop();
  if (run.state && run.page.poll_rate) {
    run.state = CountsAgree(run.from, run.to, run.dir.File("stats"));
  }
}

// Prints the run's figures, or on stderr why the page could not be measured.
Measured Finish(const Run& run, double bare_rate) {
  if (!run.state) {
    std::fprintf(stderr, "%s: %s\n", run.page.name, run.state.message());
    return {};
  }
  return Report(run.page, run.from, run.to, bare_rate, run.bare_beside, run.syscalls, run.counter);
}

// Starts a bare client beside the runs once they are on their pages; false
// in their state when it cannot be started.
bool StartBareBeside(BareClient* bare, std::initializer_list<Run*> runs) {
  for (Run* run : runs) {
    if (!run->state) return false;
  }
  if (StartBareClient(bare)) return true;
  for (Run* run : runs) {
    run->state = ::testing::AssertionFailure() << "the bare client beside it: " << bare->why;
  }
  return false;
}

// The bare client's rate over the runs' window; -1, and the runs failed,
// when it failed meanwhile.
double EndBareBeside(BareClient* bare, std::initializer_list<Run*> runs) {
  std::string why;
  const double rate = EndBareClient(bare, &why);
  if (rate > 0) return rate;
  for (Run* run : runs) {
    if (!run->state) continue;
    run->state = ::testing::AssertionFailure() << "the bare client beside it: " << why;
  }
  return -1;
}

// Runs the tester on the page and prints its figures (the reason on stderr
// when the page could not be measured). A page whose rate has a target is
// held against a bare client at the same moment; the others against the
// run's first.
Measured Measure(const Page& page, double bare_rate) {
  Run run(page);
  Open(run);
  BareClient bare;
  const bool beside = page.targets && page.poll_rate && StartBareBeside(&bare, {&run});
  run.bare_beside = beside;
  Take(run, &run.from);
  if (beside) BeginBareClient(&bare);
  if (run.state) run.state = Watch(run.t, kMeasure);
  Take(run, &run.to);
  if (beside) bare_rate = EndBareBeside(&bare, {&run});
  CountSyscalls(run);
  Close(run);
  return Finish(run, bare_rate);
}

// Reads both testers' screen output for `how_long`, a short slice each in
// turn, so that neither blocks on a full terminal.
::testing::AssertionResult WatchBoth(e2e::Terminal& a, e2e::Terminal& b, Millis how_long) {
  constexpr Millis kSlice{20};
  const Clock::time_point end = Clock::now() + how_long;
  while (Clock::now() < end) {
    for (e2e::Terminal* t : {&a, &b}) {
      const auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
      if (auto watched = Watch(*t, std::clamp(left, Millis(0), kSlice)); !watched) return watched;
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs two testers at the same time, each on its page against its own
// simulator, and prints the figures of both: what one costs more than the
// other is then not the host's doing, whose load moves from one run to the
// next. The first is measured first in each sample.
std::pair<Measured, Measured> MeasureSideBySide(const Page& first, const Page& second) {
  Run a(first), b(second);
  Open(a);
  if (a.state) {
    Open(b);
  } else {
    b.state = ::testing::AssertionFailure() << "not run, since " << first.name << " was not";
  }
  BareClient bare;
  const bool beside = StartBareBeside(&bare, {&a, &b});
  a.bare_beside = b.bare_beside = beside;
  Take(a, &a.from);
  Take(b, &b.from);
  if (beside) BeginBareClient(&bare);
  if (a.state && b.state) {
    const ::testing::AssertionResult watched = WatchBoth(a.t, b.t, kSideBySide);
    if (!watched) a.state = b.state = watched;
  }
  Take(a, &a.to);
  Take(b, &b.to);
  const double bare_rate = beside ? EndBareBeside(&bare, {&a, &b}) : -1;
  Close(a);
  Close(b);
  return {Finish(a, bare_rate), Finish(b, bare_rate)};
}

// The live page's rate by the adapter's latency timer, side by side.
void ReportLatencies(const std::vector<std::pair<int, double>>& rates) {
  std::printf("live page by adapter latency timer (share of the line limit %.1f/s):\n", kLineLimit);
  for (const auto& [ms, reads] : rates) {
    std::printf("  %3d ms: %5.1f log reads/s = %5.1f%%\n", ms, reads, 100.0 * reads / kLineLimit);
  }
  std::fflush(stdout);
}

// Prints what the two recordings cost the live page, in rate and in CPU, from
// a tester with them and one without, run at the same time; false when
// either cost is above its target.
bool ReportRecordingCost(const Measured& plain, const Measured& recorded) {
  const double rate_cost = 100.0 * (plain.reads - recorded.reads) / plain.reads;
  const double cpu_cost = recorded.cpu_percent - plain.cpu_percent;
  const bool rate_met = rate_cost <= kRecordingRateCostTargetPercent;
  const bool cpu_met = cpu_cost <= kRecordingCpuCostTargetPoints;
  std::printf(
      "TOLV_CSV and TOLV_TRACE: %.1f log reads/s with them, %.1f without at the same time: they "
      "cost %.2f%% of the rate (target at most %.1f%%): %s\n",
      recorded.reads, plain.reads, rate_cost, kRecordingRateCostTargetPercent, Verdict(rate_met));
  std::printf(
      "TOLV_CSV and TOLV_TRACE: tester CPU %.2f%% with them, %.2f%% without at the same time: "
      "they cost %.3f points of a core (target at most %.1f): %s\n",
      recorded.cpu_percent, plain.cpu_percent, cpu_cost, kRecordingCpuCostTargetPoints,
      Verdict(cpu_met));
  std::fflush(stdout);
  return rate_met && cpu_met;
}

// Prints what sharing the session costs the live page, from a tester that
// shares it (with its readers and tolv-web's browsers) and one that does
// not, run at the same time; false when the cost is above its target.
bool ReportShareCost(const Measured& plain, const Measured& shared) {
  const double cpu_cost = shared.cpu_percent - plain.cpu_percent;
  const bool cpu_met = cpu_cost <= kShareCpuCostTargetPoints;
  std::printf(
      "TOLV_SHARE with %d readers and tolv-web with %d browsers: tester CPU %.2f%% with it, "
      "%.2f%% without at the same time: it costs %.3f points of a core (target at most %.1f): "
      "%s\n",
      kShareReaders, kShareBrowsers, shared.cpu_percent, plain.cpu_percent, cpu_cost,
      kShareCpuCostTargetPoints, Verdict(cpu_met));
  std::printf(
      "TOLV_SHARE: tolv-web CPU %.2f%% of one core, %.1f events a second to its %d browsers "
      "(no target)\n",
      shared.web_cpu_percent, shared.events_per_second, kShareBrowsers);
  std::fflush(stdout);
  return cpu_met;
}

// A key's way to the screen: what is typed, and what shows once its page does.
struct KeyWay {
  const char* name;
  const char* typed;
  const char* shown;  // anywhere on the screen
  int row;            // or on this row, from its first column (0: anywhere)
  double target_ms;
};

// Types the key and waits for its page; the milliseconds it took, -1 when the
// page did not come.
double KeyToScreenMs(e2e::Terminal& t, const KeyWay& key) {
  const Clock::time_point typed = Clock::now();
  t.Type(key.typed);
  const auto shown =
      key.row > 0 ? t.WaitForTextAt(1, key.row, key.shown) : t.WaitForText(key.shown);
  if (!shown) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - typed).count();
}

// The middle value, or the mean of the two middle ones; -1 for none.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The lowest and the highest of values.
std::pair<double, double> Spread(const std::vector<double>& values) {
  if (values.empty()) return {-1, -1};
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {*low, *high};
}

// What one tester on the live page got over one round.
struct TesterRound {
  double reads = 0;        // log reads a second
  double cpu_percent = 0;  // of one core
  double switches_per_exchange = 0;
};

// One round of the tester on the page, from its start to its figures; false
// with why when it could not be measured.
bool LiveRound(const Page& page, TesterRound* round, std::string* why) {
  Run run(page);
  Open(run);
  Take(run, &run.from);
  if (run.state) run.state = Watch(run.t, kRound);
  Take(run, &run.to);
  Close(run);
  if (!run.state) {
    *why = run.state.message();
    return false;
  }
  const double seconds = std::chrono::duration<double>(run.to.at - run.from.at).count();
  round->reads =
      static_cast<double>(run.to.line_bytes_in - run.from.line_bytes_in) / kRequestBytes / seconds;
  round->cpu_percent = 100.0 * (run.to.tester_cpu - run.from.tester_cpu) / seconds;
  round->switches_per_exchange =
      static_cast<double>(run.to.switches - run.from.switches) / (round->reads * seconds);
  return round->reads > 0;
}

// Prints a figure of the rounds as its median and spread against a target
// on the median; false when the median misses it.
bool ReportRounds(const char* what, const std::vector<double>& values, const char* unit,
                  const char* target_word, double target, bool at_most) {
  const double median = Median(values);
  const auto [low, high] = Spread(values);
  const bool met = at_most ? median <= target : median >= target;
  std::printf(
      "live page, %s: median %.2f%s, spread %.2f to %.2f%s over %zu rounds (target: median %s "
      "%.2f%s): %s\n",
      what, median, unit, low, high, unit, values.size(), target_word, target, unit, Verdict(met));
  return met;
}

// The live page against the bare clients in short rounds, each part on a
// simulator of its own, the order turned each round: the host's load moves
// from one minute to the next, and a drift falls on all alike. Each round
// gives the tester's rate over the bare client's and its CPU time over the
// timed bare client's; the median of the rounds counts against the target,
// and the spread shows what the host did. Then the system calls in a window
// of their own. The median log reads a second, or -1; the status in *status.
double MeasureLiveInRounds(const Page& page, int* status) {
  std::vector<double> rate_ratio, cpu_ratio, tester_cpu, bare_cpu, tester_reads, switches;
  for (int i = 0; i < kRounds; ++i) {
    TesterRound tester;
    BareFigures bare;
    double ceiling = -1;
    std::string why;
    bool measured = true;
    // Tester, bare client, timed bare client; the next round the other way round.
    for (int part = 0; measured && part < 3; ++part) {
      switch (i % 2 == 0 ? part : 2 - part) {
        case 0:
          measured = LiveRound(page, &tester, &why);
          break;
        case 1:
          ceiling = BareClientRate(kRound, &why);
          measured = ceiling > 0;
          break;
        default:
          measured = TimedBareClient(kRound, &bare, &why);
      }
    }
    if (!measured || bare.cpu_percent <= 0) {
      std::fprintf(stderr, "%s, round %d: %s\n", page.name, i + 1,
                   why.empty() ? "the bare client used no CPU" : why.c_str());
      *status = 2;
      return -1;
    }
    rate_ratio.push_back(100.0 * tester.reads / ceiling);
    cpu_ratio.push_back(tester.cpu_percent / bare.cpu_percent);
    tester_cpu.push_back(tester.cpu_percent);
    bare_cpu.push_back(bare.cpu_percent);
    tester_reads.push_back(tester.reads);
    switches.push_back(tester.switches_per_exchange);
  }
  std::printf(
      "live page: %d rounds of %.0f s each of the tester, a bare client and a bare client with "
      "the tester's waits, the order turned each round\n",
      kRounds, std::chrono::duration<double>(kRound).count());
  const double reads = Median(tester_reads);
  std::printf("live page: median %.1f log reads/s = %.1f%% of the line limit %.1f/s\n", reads,
              100.0 * reads / kLineLimit, kLineLimit);
  bool met = ReportRounds("rate as a share of the bare client's", rate_ratio, "%", "at least",
                          kRateTargetPercent, false);
  met = ReportRounds("tester CPU, of one core", tester_cpu, "%", "at most", kLiveCpuTargetPercent,
                     true) &&
        met;
  const auto [floor_low, floor_high] = Spread(bare_cpu);
  std::printf(
      "live page, the timed bare client's CPU, of one core: median %.2f%%, spread %.2f to %.2f%% "
      "over %zu rounds (no target: what the waits alone cost here)\n",
      Median(bare_cpu), floor_low, floor_high, bare_cpu.size());
  met = ReportRounds("tester CPU over the timed bare client's", cpu_ratio, "x", "at most",
                     kCpuRatioTarget, true) &&
        met;
  met = ReportRounds("context switches per exchange", switches, "", "at most", kSwitchesTarget,
                     true) &&
        met;
  Run run(page);
  Open(run);
  Take(run, &run.from);
  CountSyscalls(run);
  Take(run, &run.to);
  Close(run);
  if (!run.state) {
    std::fprintf(stderr, "%s, system calls: %s\n", page.name, run.state.message());
    *status = 2;
    return reads;
  }
  const double seconds = std::chrono::duration<double>(run.to.at - run.from.at).count();
  const double window_reads =
      static_cast<double>(run.to.line_bytes_in - run.from.line_bytes_in) / kRequestBytes / seconds;
  met = ReportSyscalls(page, run.syscalls, run.counter, window_reads) && met;
  std::fflush(stdout);
  *status = std::max(*status, met ? 0 : 1);
  return reads;
}

// Key to screen through tmux; status 0 when every median meets its target, 1
// when one misses, 2 when the keys could not be measured.
int MeasureKeysToScreen() {
  const KeyWay kWays[] = {
      {"F (fault list)", "F", kListTitle, 0, kKeyTargetMs},
      {"ESC (fault list to live page)", "\x1b", kLiveCommandLine, 24, kEscKeyTargetMs},
      {"D (rack page frame)", "D", kRackTitle, 0, kKeyTargetMs},
      {"P (rack page to live page)", "P", kLiveCommandLine, 24, kKeyTargetMs},
  };
  e2e::TempDir dir;
  e2e::Terminal t;
  const std::string socket = "tolv-bench-" + std::to_string(getpid());
  const std::string command =
      std::string(e2e::kEcuSimBin) + " --faults 0,19,33 -- " + e2e::kTolvBin;
  // tmux holds an ESC for its own escape time (500 ms unless set) before it
  // passes it on; set as a mechanic who uses tmux sets it, the tester's own
  // 25 ms are what is measured.
  {
    std::ofstream conf(dir.File("tmux.conf"));
    conf << "set -sg escape-time 0\n";
  }
  const std::vector<std::string> argv = {
      "tmux", "-f",   dir.File("tmux.conf"), "-L", socket, "new-session", "-x", "80", "-y",
      "25",   command};
  if (auto started = t.Start(argv, {"TMUX"}); !started) {
    std::fprintf(stderr, "key to screen: %s\n", started.message());
    return 2;
  }
  std::vector<std::vector<double>> times(std::size(kWays));
  bool measured = static_cast<bool>(t.WaitForTextAt(1, 24, kLiveCommandLine));
  for (int round = 0; measured && round < kKeyRounds; ++round) {
    for (size_t i = 0; measured && i < std::size(kWays); ++i) {
      const double ms = KeyToScreenMs(t, kWays[i]);
      measured = ms >= 0;
      times[i].push_back(ms);
      // The page settles before the next key: a key typed into a page still
      // being built (the live page's StLOG listens for a whole read window)
      // waits for the build, as on the PC. The next key then comes at a
      // moment of its own within an exchange (about 10 ms), as a person's
      // does, not always at the same one.
      e2e::PumpFor(t, Millis(350 + (round * 7 + static_cast<int>(i) * 3) % 11));
    }
  }
  t.Type("\x1b");
  static_cast<void>(t.WaitForText("... hit ENTER for Exit"));
  t.Type("\r");
  t.WaitExit();
  if (!measured) {
    std::fprintf(stderr, "key to screen: a page did not come\n%s\n", t.Dump().c_str());
    return 2;
  }
  int status = 0;
  for (size_t i = 0; i < std::size(kWays); ++i) {
    const double median = Median(times[i]);
    const bool met = median <= kWays[i].target_ms;
    std::printf(
        "key to screen through tmux, %s: median %.1f ms of %d (target at most %.0f ms): %s\n",
        kWays[i].name, median, kKeyRounds, kWays[i].target_ms, Verdict(met));
    if (!met) status = 1;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The harness records its failures through GoogleTest.
  ::testing::InitGoogleTest(&argc, argv);
  const bool live_only = argc > 1 && std::strcmp(argv[1], "--live-only") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--keys-only") == 0) return MeasureKeysToScreen();
  const Page kLivePage{"live page",           {},   OpenLivePage, true,
                       kLiveCpuTargetPercent, true, false,        true};
  // The two recordings' cost: a tester with both beside one without, at once.
  const Page kRecordedLivePage{"live page with TOLV_CSV and TOLV_TRACE",
                               {},
                               OpenLivePage,
                               true,
                               kLiveCpuTargetPercent,
                               true,
                               true,
                               false};
  const Page kBesideLivePage{"live page beside it, without them",
                             {},
                             OpenLivePage,
                             true,
                             kLiveCpuTargetPercent,
                             false,
                             false,
                             false};
  const Page kOtherPages[] = {
      {"rack page", {}, OpenRackPage, false, kCpuTargetPercent, true, false, false},
      {"fault detail window",
       {"--sticky", "3"},
       OpenFaultDetail,
       false,
       kCpuTargetPercent,
       true,
       false,
       false},
  };
  std::string why;
  const double bare_rate = BareClientRate(kBareClient, &why);
  if (bare_rate <= 0) {
    std::fprintf(stderr, "bare client: %s\n", why.c_str());
    return 2;
  }
  std::printf("bare client: %.1f log reads/s = %.1f%% of the line limit %.1f/s\n", bare_rate,
              100.0 * bare_rate / kLineLimit, kLineLimit);
  int status = 0;
  std::vector<std::pair<int, double>> rates;
  rates.emplace_back(0, MeasureLiveInRounds(kLivePage, &status));
  const auto [recorded, beside] = MeasureSideBySide(kRecordedLivePage, kBesideLivePage);
  status = std::max({status, recorded.status, beside.status});
  if (recorded.reads > 0 && beside.reads > 0 && !ReportRecordingCost(beside, recorded)) {
    status = std::max(status, 1);
  }
  // The session shared, beside a live page that does not share it.
  Page shared_page = kRecordedLivePage;
  shared_page.name = "live page with TOLV_SHARE, 4 readers and tolv-web with 20 browsers";
  shared_page.recorded = false;
  shared_page.shared = true;
  Page not_shared = kBesideLivePage;
  not_shared.name = "live page beside it, not shared";
  const auto [with_share, without_share] = MeasureSideBySide(shared_page, not_shared);
  status = std::max({status, with_share.status, without_share.status});
  if (with_share.reads > 0 && without_share.reads > 0 &&
      !ReportShareCost(without_share, with_share)) {
    status = std::max(status, 1);
  }
  for (const Page& page : kOtherPages) {
    if (live_only) break;
    status = std::max(status, Measure(page, bare_rate).status);
  }
  for (int ms : kAdapterLatenciesMs) {
    if (live_only) break;
    const std::string name = "live page at " + std::to_string(ms) + " ms adapter latency";
    const Page page{name.c_str(),
                    {"--adapter-latency", std::to_string(ms)},
                    OpenLivePage,
                    true,
                    kCpuTargetPercent,
                    false,
                    false,
                    false};
    const Measured m = Measure(page, bare_rate);
    status = std::max(status, m.status);
    rates.emplace_back(ms, m.reads);
  }
  ReportLatencies(rates);
  if (!live_only) status = std::max(status, MeasureKeysToScreen());
  if (::testing::Test::HasFailure() && status == 0) status = 2;
  return status;
}
