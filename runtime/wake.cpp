// The wake-up descriptor: one eventfd that the signal handlers write and
// every wait polls; and the one wait's parties in epoll's terms.
#include "runtime/wake.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/clock.h"
#include "runtime/wait.h"

namespace runtime {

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

struct Party {
  int fd;
  int id;  // in the one wait (wait.h)
  WaitPartyReady ready;
};
// Written by AddWaitParty and RemoveWaitParty.
std::vector<Party> Parties;

// The one wait's handler of every party added here: hands what came to the
// party's own, in epoll's bits. A handler may add or remove parties, so the
// party is looked up as it comes.
void Serve(int fd, short revents) {
  const auto party =
      std::find_if(Parties.begin(), Parties.end(), [fd](const Party& p) { return p.fd == fd; });
  if (party == Parties.end()) return;
  uint32_t events = 0;
  if (revents & POLLIN) events |= EPOLLIN;
  if (revents & POLLOUT) events |= EPOLLOUT;
  if (revents & POLLHUP) events |= EPOLLHUP;
  if (revents & POLLERR) events |= EPOLLERR;
  party->ready(fd, events);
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
  const auto now = [] { return static_cast<int64_t>(MonotonicNs()); };
  const int64_t deadline = timeout_ms < 0 ? -1 : now() + int64_t{timeout_ms} * 1'000'000;
  for (;;) {
    int64_t until = WaitPartiesDueNs();
    if (deadline >= 0 && (until < 0 || deadline < until)) until = deadline;
    const int64_t left = until < 0 ? -1 : std::max<int64_t>(until - now(), 0);
    const timespec ts{static_cast<time_t>(left / 1'000'000'000),
                      static_cast<long>(left % 1'000'000'000)};
    pollfd p[2] = {{WakeFd(), POLLIN, 0}, {WaitPartiesFd(), POLLIN, 0}};
    // A signal (EINTR) ends the wait as a wake does: the caller looks again.
    // The wake is left for the caller to take.
    const int ready = ppoll(p, 2, left < 0 ? nullptr : &ts, nullptr);
    RunWaitParties((p[1].revents & POLLIN) != 0);
    if (ready < 0 || (p[0].revents & POLLIN) != 0) return;
    if (deadline >= 0 && now() >= deadline) return;
  }
}

bool AddWaitParty(int fd, uint32_t events, WaitPartyReady ready) {
  short poll_events = 0;
  if (events & EPOLLIN) poll_events |= POLLIN;
  if (events & EPOLLOUT) poll_events |= POLLOUT;
  const int id = JoinWait({fd, poll_events, Serve, nullptr});
  if (id < 0) {
    return false;
  }
  Parties.push_back({fd, id, ready});
  return true;
}

void RemoveWaitParty(int fd) {
  const auto party =
      std::find_if(Parties.begin(), Parties.end(), [fd](const Party& p) { return p.fd == fd; });
  if (party == Parties.end()) return;
  LeaveWait(party->id);
  Parties.erase(party);
}

}  // namespace runtime
