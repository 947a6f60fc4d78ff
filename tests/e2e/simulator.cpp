// The simulated ECU alone, its statistics file, and temporary directories.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

// Runs the simulator binary as a child process and learns from the first line of its stdout the
// path of the line a tester can open. Start forks, waits for the report on the exec and then for
// that path. WaitExit and Stop collect the exit status, and the destructor kills a child still
// running. The rest serves the tests around it: parsing the statistics file, putting a command
// behind the simulator's own options, and a directory that lives as long as its object.
extern char** environ;

namespace e2e {

Simulator::~Simulator() {
  if (child_.Running()) {
    kill(child_.Pid(), SIGKILL);
    child_.Reap(true);
  }
  CloseFd(&out_);
}

::testing::AssertionResult Simulator::Start(const std::vector<std::string>& options, Millis timeout,
                                            const std::string& binary) {
  if (child_.Started()) return ::testing::AssertionFailure() << "the simulator was started before";
  std::vector<std::string> args = {binary};
  args.insert(args.end(), options.begin(), options.end());
  // Built before the fork, so the child need not allocate this array between fork and exec.
  const std::vector<char*> c_args = CStrings(args);
  int out[2];
  int report[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << Errno("pipe2");
  // Close-on-exec makes a successful exec close the child's end of this pipe; the stdout copy made
  // by dup2 stays open.
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return ::testing::AssertionFailure() << Errno("pipe2");
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    ResetSignals();
    // Not on a terminal, so nothing would end it if the test died.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; a changed parent pid shows it
    // died before.
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execvp(c_args[0], c_args.data());
    ReportErrnoAndExit(report[1]);
  }
  // While the parent held these write ends, its reads would never see end of file.
  close(out[1]);
  close(report[1]);
  if (pid < 0) {
    close(out[0]);
    close(report[0]);
    return ::testing::AssertionFailure() << Errno("fork");
  }
  child_.Adopt(pid);
  out_ = out[0];
  if (const int err = ReadExecReport(report[0]); err != 0) {
    child_.Reap(true);
    return ::testing::AssertionFailure() << "cannot run " << binary << ": " << std::strerror(err);
  }
  return ReadLinePath(timeout);
}

::testing::AssertionResult Simulator::ReadLinePath(Millis timeout) {
  // One deadline for all reads, so output that trickles in without a newline cannot extend the
  // wait.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string got;
  for (;;) {
    if (const size_t nl = got.find('\n'); nl != std::string::npos) {
      line_path_ = got.substr(0, nl);
      return ::testing::AssertionSuccess();
    }
    const int left = MillisLeft(deadline);
    pollfd fd = {out_, POLLIN, 0};
    const int ready = left == 0 ? 0 : poll(&fd, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(child_.Pid(), SIGKILL);
      child_.Reap(true);
      return ::testing::AssertionFailure()
             << "the simulator did not name its line within " << timeout.count() << " ms";
    }
    char buf[256];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) {
      // The path may come in pieces; they gather here until a newline ends it.
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      const int status = WaitExit(timeout);
      return ::testing::AssertionFailure() << "the simulator ended (status " << status
                                           << ") before naming its line; it said: " << got;
    }
  }
}

int Simulator::WaitExit(Millis timeout) {
  return child_.WaitExit(
      timeout, child_.Pid(),
      [this](int ms) {
        // The pidfd turns readable when the process ends; without one, poll watches nothing and
        // just sleeps for ms.
        pollfd fd = {child_.Pidfd(), POLLIN, 0};
        poll(&fd, fd.fd >= 0 ? 1 : 0, ms);
      },
      [] { return std::string("the simulator"); });
}

int Simulator::Stop(Millis timeout) {
  if (child_.Running()) kill(child_.Pid(), SIGTERM);
  const int status = WaitExit(timeout);
  // Closed only after the wait, so the simulator can still write to stdout while it shuts down.
  CloseFd(&out_);
  return status;
}

// ---- Files ------------------------------------------------------------------

std::map<std::string, double> ReadStats(const std::string& path) {
  std::map<std::string, double> stats;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read the statistics file " << path;
    return stats;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    std::string name;
    double value = 0;
    std::string rest;
    // "nak 3" is stored as 3; "nak", "nak 3 x" and an empty line each fail the test and end the
    // reading, with the entries so far returned.
    if (!(fields >> name >> value) || (fields >> rest)) {
      ADD_FAILURE() << path << ":" << number << ": not a `name value` line: " << line;
      return stats;
    }
    stats[name] = value;
  }
  return stats;
}

std::vector<std::string> UnderSimulator(const std::vector<std::string>& sim_options,
                                        const std::vector<std::string>& command) {
  std::vector<std::string> argv = {kEcuSimBin};
  argv.insert(argv.end(), sim_options.begin(), sim_options.end());
  argv.push_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tolv-e2e-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name. On failure path_ stays
  // empty and the destructor removes nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << Errno("mkdtemp " + pattern);
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error code remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace e2e
