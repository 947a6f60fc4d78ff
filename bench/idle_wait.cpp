// How much CPU the link uses while it waits on a silent line: a child opens a
// pseudo-terminal's slave through OpenPort and runs ReadReply in a loop for
// five seconds; its CPU time is shown as a share of one core.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "link/serial_line.h"
#include "runtime/clock.h"

namespace {

// The link this program runs its requests on.
tolv::link::Link TheLink;

constexpr double kSeconds = 5.0;
constexpr double kTargetPercent = 2.0;

[[noreturn]] void WaitOnSilentLine(const std::string& slave) {
  setenv("TOLV_COM1", slave.c_str(), 1);
  TheLink.ComPort = 1;
  tolv::link::OpenPort(TheLink);
  const uint64_t start = runtime::MonotonicNs();
  long reads = 0;
  while (runtime::MonotonicNs() - start < static_cast<uint64_t>(kSeconds * 1e9)) {
    tolv::link::ReadReply(TheLink);
    ++reads;
  }
  tolv::link::ClosePort(TheLink);
  std::printf("idle_wait: %ld read windows\n", reads);
  std::fflush(stdout);
  _exit(0);
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("idle_wait: pseudo-terminal");
    return 1;
  }
  const std::string slave = ptsname(master);
  const uint64_t start = runtime::MonotonicNs();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("idle_wait: fork");
    return 1;
  }
  if (pid == 0) WaitOnSilentLine(slave);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "idle_wait: the waiting process failed (status %d)\n", status);
    return 1;
  }
  const double wall = static_cast<double>(runtime::MonotonicNs() - start) / 1e9;
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  const double percent = 100.0 * cpu / wall;
  std::printf("idle_wait: %.1f ms CPU in %.2f s = %.2f%% of one core (target under %.0f%%): %s\n",
              cpu * 1e3, wall, percent, kTargetPercent, percent < kTargetPercent ? "ok" : "OVER");
  close(master);
  return 0;
}
