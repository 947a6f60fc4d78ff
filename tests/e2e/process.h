// Child processes of the end-to-end tests: started with fork and exec, known
// by their pid (never by name), waited for through a pidfd.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What a wait for a child's end returns when it did not end in time (it has
// then been killed and a failure recorded).
inline constexpr int kNotEnded = -1;

// Milliseconds left until the deadline, rounded up so that a wait never ends
// early; 0 once it has passed.
int MillisLeft(Clock::time_point deadline);

// "what: " and the text of errno.
std::string Errno(std::string_view what);

// Closes *fd if it is open and marks it closed.
void CloseFd(int* fd);

// Pointers into `strings` for exec, ending with a null pointer.
std::vector<char*> CStrings(std::vector<std::string>& strings);

// In a child before exec: default handling of every signal and an empty mask,
// as a program started from a shell has them (ignored signals and the mask
// survive exec).
void ResetSignals();

// In a child whose exec (or what comes before it) failed: reports errno on
// the pipe and exits 127.
[[noreturn]] void ReportErrnoAndExit(int report_fd);

// Reads the report pipe of a fork: 0 once the child has exec'd (the pipe
// closes on exec), else the errno of the failed exec. Closes the pipe.
int ReadExecReport(int fd);

// A child process of the test, known by its pid (never by name). Its owner
// decides when to kill it; the pidfd lets a wait poll for its end.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Adopt(pid_t pid);
  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ >= 0; }
  bool Running() const { return pid_ >= 0 && !reaped_; }
  // -1 where the kernel has no pidfd: a waiter then looks again in short steps.
  int Pidfd() const { return pidfd_; }
  // Reaps the child if it has ended, or waits for its end when `block`; true
  // once it is reaped. Sets the status: the exit code, or 128 + signal.
  bool Reap(bool block);
  int Status() const { return status_; }
  // Waits until the child has ended, calling `pump(ms)` to wait at most ms
  // for something; on timeout kills it (SIGKILL to `kill_target`, then to the
  // pid), records a failure with `what` and returns kNotEnded.
  int WaitExit(Millis timeout, pid_t kill_target, const std::function<void(int)>& pump,
               const std::function<std::string()>& what);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int status_ = kNotEnded;
};

}  // namespace e2e
