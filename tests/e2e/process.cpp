/*
 * Carries a forked child from the moment before exec to its collected exit status. In the child, a
 * failed exec sends its errno down a pipe, and the parent's read of that pipe blocks until the
 * number or end of file arrives. Once a pid is adopted, WaitExit alternates non-blocking reaps
 * with the caller's pump until the child ends or the deadline passes.
 */
#include "tests/e2e/process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Without a pidfd a wait for a child's end looks again this often.
constexpr int kReapStepMs = 20;

int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  // As a shell reports it: SIGTERM, 15, gives 143.
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return kNotEnded;
}

}  // namespace

int MillisLeft(Clock::time_point deadline) {
  const long long left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

std::string Errno(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The pointers hold only while the strings are neither changed nor destroyed.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void ResetSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // SIGKILL and SIGSTOP refuse a new action; that error is ignored.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void ReportErrnoAndExit(int report_fd) {
  // Saved first, since write may overwrite errno.
  const int err = errno;
  ssize_t n;
  do {
    n = write(report_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // Skips exit handlers and stdio buffers inherited from the parent.
  _exit(127);
}

int ReadExecReport(int fd) {
  int err = 0;
  ssize_t n;
  do {
    n = read(fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

Child::~Child() {
  CloseFd(&pidfd_);
}

void Child::Adopt(pid_t pid) {
  pid_ = pid;
  reaped_ = false;
  status_ = kNotEnded;
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool Child::Reap(bool block) {
  if (pid_ < 0) return false;
  if (reaped_) return true;
  int wstatus = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &wstatus, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  reaped_ = true;
  // A failed waitpid also counts as reaped, so waiting loops end, with kNotEnded as status.
  status_ = r == pid_ ? StatusOf(wstatus) : kNotEnded;
  CloseFd(&pidfd_);
  return true;
}

int Child::WaitExit(Millis timeout, pid_t kill_target, const std::function<void(int)>& pump,
                    const std::function<std::string()>& what) {
  if (pid_ < 0) {
    ADD_FAILURE() << "no program was started";
    return kNotEnded;
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    const int left = MillisLeft(deadline);
    if (left == 0) {
      ADD_FAILURE() << "pid " << pid_ << " did not end within " << timeout.count() << " ms; "
                    << what();
      kill(kill_target, SIGKILL);
      kill(pid_, SIGKILL);
      Reap(true);
      // Replaces the 137 that the SIGKILL would leave.
      status_ = kNotEnded;
      return kNotEnded;
    }
    pump(pidfd_ >= 0 ? left : std::min(left, kReapStepMs));
  }
  return status_;
}

}  // namespace e2e
