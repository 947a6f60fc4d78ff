#include "sim/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "sim/answer_log.h"
#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/inject.h"
#include "sim/options.h"
#include "sim/pty_line.h"
#include "sim/replay.h"
#include "sim/stats.h"

namespace sim {

namespace {

int g_signal_pipe[2] = {-1, -1};
timespec g_started{};

// Signals become bytes in a pipe, so that the serve loop's one wait sees them.
void OnSignal(int sig) {
  const int saved = errno;
  const auto b = static_cast<uint8_t>(sig);
  [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec - g_started.tv_sec) +
         static_cast<double>(t.tv_nsec - g_started.tv_nsec) / 1e9;
}

void SetDisposition(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// False with the reason in *why when the pipe cannot be made.
bool InstallSignals(bool with_command, std::string* why) {
  if (pipe2(g_signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    *why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  SetDisposition(SIGTERM, OnSignal);
  SetDisposition(SIGHUP, OnSignal);
  if (with_command) {
    // Ctrl-C and Ctrl-\ are the tester's: it ends through its own exit path.
    SetDisposition(SIGINT, SIG_IGN);
    SetDisposition(SIGQUIT, SIG_IGN);
    SetDisposition(SIGCHLD, OnSignal);
  } else {
    SetDisposition(SIGINT, OnSignal);
  }
  return true;
}

// Keeps the symlink at link pointing at target, replacing it in one step.
// False with the reason in *why; refuses to replace anything but a symlink.
bool PointLink(const std::string& link, const std::string& target, std::string* why) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *why = link + ": exists and is not a symlink";
    return false;
  }
  const std::string tmp = link + ".new" + std::to_string(getpid());
  unlink(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
    *why = link + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Starts the command with TOLV_COMn set to path, in this terminal and process
// group. Returns its pid, or -1 with the reason in *why.
pid_t StartCommand(const Options& o, const std::string& path, std::string* why) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t simulator = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
    // The command ends with the simulator, even one killed outright: it
    // gets SIGHUP, as from a terminal that went away, and the tester ends
    // through its exit path. Already gone before this, the simulator sends
    // nothing: the command is not started.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != simulator) _exit(128 + SIGHUP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    setenv(o.com == 2 ? "TOLV_COM2" : "TOLV_COM1", path.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : o.command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "ecu-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) *why = std::string("cannot start the command: ") + std::strerror(saved);
  return pid;
}

struct Serving {
  const Options* options = nullptr;
  LineSettings line;
  pid_t child = -1;
  bool stop = false;
  bool child_done = false;
  int child_status = 0;
  bool vanished = false;
  bool returned = false;
  bool stalled = false;
  bool flooding = false;
};

void HandleSignals(Serving& s) {
  uint8_t sigs[64];
  ssize_t n;
  while ((n = read(g_signal_pipe[0], sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      const int sig = sigs[i];
      if (sig == SIGCHLD) continue;  // reaped below
      if (s.child > 0) {
        kill(s.child, sig);  // the command ends itself, farewell frame and all
      } else {
        s.stop = true;
      }
    }
  }
  int status;
  if (s.child > 0 && !s.child_done && waitpid(s.child, &status, WNOHANG) == s.child) {
    s.child_done = true;
    s.child_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
}

// The unplugged adapter: the line goes after vanish_after seconds, with the
// symlink, and a new line comes back return_after seconds later.
void Unplug(Serving& s, double now) {
  const Options& o = *s.options;
  if (o.vanish_after < 0.0) return;
  if (!s.vanished && now >= o.vanish_after) {
    s.vanished = true;
    CloseLine();
    unlink(o.link_path.c_str());
  }
  if (s.vanished && !s.returned && o.return_after >= 0.0 &&
      now >= o.vanish_after + o.return_after) {
    s.returned = true;
    std::string why;
    if (!OpenLine(s.line, &why) || !PointLink(o.link_path, LinePath(), &why)) {
      std::fprintf(stderr, "ecu-sim: %s\n", why.c_str());
    }
  }
}

// The misbehaving line: it stalls or floods once its time has come.
void Misbehave(Serving& s, double now) {
  const Options& o = *s.options;
  if (!s.stalled && o.stall_after >= 0.0 && now >= o.stall_after) {
    s.stalled = true;
    StallLine();
  }
  if (!s.flooding && o.flood_after >= 0.0 && now >= o.flood_after) {
    s.flooding = true;
    FloodLine();
  }
}

// Seconds until the loop must look again; negative for no limit.
double NextWake(const Serving& s, double now) {
  double wake = -1.0;
  const auto take = [&](double at) {
    const double in = std::max(0.0, at - now);
    if (wake < 0.0 || in < wake) wake = in;
  };
  if (NextOutputDue() >= 0.0 && !OutputBlocked()) take(NextOutputDue());
  const Options& o = *s.options;
  if (o.vanish_after >= 0.0 && !s.vanished) take(o.vanish_after);
  if (o.vanish_after >= 0.0 && s.vanished && !s.returned && o.return_after >= 0.0) {
    take(o.vanish_after + o.return_after);
  }
  if (o.stall_after >= 0.0 && !s.stalled) take(o.stall_after);
  if (o.flood_after >= 0.0 && !s.flooding) take(o.flood_after);
  return wake;
}

void Serve(Serving& s) {
  while (!s.stop && !s.child_done) {
    pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {LineFd(), 0, 0}};
    if (LineTakesInput()) fds[1].events |= POLLIN;
    if (OutputBlocked()) fds[1].events |= POLLOUT;
    const double wake = NextWake(s, Now());
    timespec ts{};
    if (wake >= 0.0) {
      ts.tv_sec = static_cast<time_t>(wake);
      ts.tv_nsec = static_cast<long>((wake - std::floor(wake)) * 1e9);
    }
    const nfds_t count = LineIsOpen() ? 2 : 1;
    if (ppoll(fds, count, wake >= 0.0 ? &ts : nullptr, nullptr) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) HandleSignals(s);
    const double now = Now();
    if (count == 2 && (fds[1].revents & POLLIN) != 0) ServiceInput(now);
    ServiceOutput(now);
    Unplug(s, now);
    Misbehave(s, now);
  }
  if (LineIsOpen()) {
    ServiceInput(Now());  // count what the tester sent last
    ServiceOutput(Now());
  }
}

void StartModules(const Options& o) {
  clock_gettime(CLOCK_MONOTONIC, &g_started);
  StartStats();
  StartEcuModel(o.model);
  StartEcuProtocol(o.protocol);
  StartInjection(o.inject);
}

// The counters are written at exit; a file that cannot take them is found out
// at start. Creates the file if it is not there. False with the reason in *why.
bool CanWrite(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "ecu-sim: %s\n", why.c_str());
  return 1;
}

}  // namespace

int RunSimulator(std::span<const std::string> args) {
  Options o;
  std::string why;
  if (!ParseOptions(args, &o, &why)) {
    std::fprintf(stderr, "ecu-sim: %s\nTry 'ecu-sim --help' for more information.\n", why.c_str());
    return 2;
  }
  if (o.help || o.version) {
    std::fputs((o.help ? UsageText() : VersionText()).c_str(), stdout);
    return 0;
  }
  if (!o.stats_path.empty() && !CanWrite(o.stats_path, &why)) return Fail("--stats: " + why);
  if (!o.answer_log_path.empty()) {
    if (!StartAnswerLog(o.answer_log_path, &why)) return Fail("--answer-log: " + why);
    SetAnswerListener(LogAnswer);
  }
  ReplayTrace trace;
  if (!o.replay_path.empty() && !LoadTrace(o.replay_path, &trace, &why)) {
    return Fail("--replay: " + why);
  }
  StartModules(o);
  if (!o.replay_path.empty()) StartReplay(std::move(trace), o.replay_once);
  Serving s;
  s.options = &o;
  s.line = {o.pacing, o.turnaround_ms / 1000.0, o.silent, o.adapter_latency_ms / 1000.0};
  const bool with_command = !o.command.empty();
  if (!InstallSignals(with_command, &why) || !OpenLine(s.line, &why)) return Fail(why);
  std::string path = LinePath();
  if (!o.link_path.empty()) {
    if (!PointLink(o.link_path, path, &why)) return Fail(why);
    path = o.link_path;
  }
  if (with_command) {
    s.child = StartCommand(o, path, &why);
    if (s.child < 0) {
      if (!o.link_path.empty()) unlink(o.link_path.c_str());
      return Fail(why);
    }
  } else {
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
  }
  Serve(s);
  CloseLine();
  if (!o.link_path.empty()) unlink(o.link_path.c_str());
  int status = with_command ? s.child_status : 0;
  if (!o.stats_path.empty() && !WriteStats(o.stats_path, Now(), &why)) {
    std::fprintf(stderr, "ecu-sim: %s\n", why.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace sim
