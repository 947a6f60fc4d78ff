// The foreground's wake-up descriptor: one eventfd that the receiver thread
// and the signal handlers write and every foreground wait polls.
#include "platform/wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Creates the eventfd; without it no wait could ever end early, so the
// program cannot go on.
int CreateWakeFd() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    std::perror("tolv: eventfd");
    std::_Exit(1);
  }
  return fd;
}

}  // namespace

int WakeFd() {
  // A function-local static is created once, thread-safely; later calls only
  // read it, which a signal handler may do.
  static const int fd = CreateWakeFd();
  return fd;
}

void Wake() {
  const int saved_errno = errno;
  const uint64_t one = 1;
  // A full counter (EAGAIN) still leaves the descriptor readable: nothing lost.
  [[maybe_unused]] const ssize_t n = write(WakeFd(), &one, sizeof one);
  errno = saved_errno;
}

void DrainWake() {
  uint64_t count = 0;
  // One read takes the whole counter; EAGAIN means nothing was pending.
  [[maybe_unused]] const ssize_t n = read(WakeFd(), &count, sizeof count);
}

void WaitForWake(int timeout_ms) {
  pollfd p{WakeFd(), POLLIN, 0};
  // A signal (EINTR) ends the wait as a wake does: the caller looks again.
  [[maybe_unused]] const int n = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
}

}  // namespace platform
