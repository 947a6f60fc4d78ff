// The wake-up descriptor: one eventfd that the signal handlers write, in an
// epoll set with the other parties of the wait; every wait polls the set.
#include "platform/wake.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

struct WakeFds {
  int event = -1;  // what Wake writes
  int set = -1;    // what the waits poll: the eventfd and the parties
};

// Creates the eventfd and the set that holds it; without them no wait could
// ever end early, so the program cannot go on.
WakeFds CreateWakeFds() {
  WakeFds fds;
  fds.event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  fds.set = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fds.event;
  if (fds.event < 0 || fds.set < 0 || epoll_ctl(fds.set, EPOLL_CTL_ADD, fds.event, &e) != 0) {
    std::perror("tolv: eventfd");
    std::_Exit(1);
  }
  return fds;
}

const WakeFds& Fds() {
  // A function-local static is created once, thread-safely; later calls only
  // read it, which a signal handler may do.
  static const WakeFds fds = CreateWakeFds();
  return fds;
}

struct Party {
  int fd;
  WaitPartyReady ready;
};
// Written by AddWaitParty and RemoveWaitParty, foreground only.
std::vector<Party> Parties;

// Hands each ready party to its handler. A handler may add or remove
// parties, so each is looked up again as it comes.
void RunReadyParties() {
  epoll_event events[8];
  const int n = epoll_wait(Fds().set, events, 8, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    const auto party =
        std::find_if(Parties.begin(), Parties.end(), [fd](const Party& p) { return p.fd == fd; });
    if (party != Parties.end()) party->ready(fd, events[i].events);
  }
}

}  // namespace

int WakeFd() {
  return Fds().set;
}

void Wake() {
  const int saved_errno = errno;
  const uint64_t one = 1;
  // A full counter (EAGAIN) still leaves the descriptor readable: nothing lost.
  [[maybe_unused]] const ssize_t n = write(Fds().event, &one, sizeof one);
  errno = saved_errno;
}

void DrainWake() {
  uint64_t count = 0;
  // One read takes the whole counter; EAGAIN means nothing was pending.
  [[maybe_unused]] const ssize_t n = read(Fds().event, &count, sizeof count);
  if (!Parties.empty()) RunReadyParties();
}

void WaitForWake(int timeout_ms) {
  pollfd p{WakeFd(), POLLIN, 0};
  // A signal (EINTR) ends the wait as a wake does: the caller looks again.
  [[maybe_unused]] const int n = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
}

bool AddWaitParty(int fd, uint32_t events, WaitPartyReady ready) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  if (epoll_ctl(Fds().set, EPOLL_CTL_ADD, fd, &e) != 0) return false;
  Parties.push_back({fd, ready});
  return true;
}

void RemoveWaitParty(int fd) {
  epoll_ctl(Fds().set, EPOLL_CTL_DEL, fd, nullptr);
  std::erase_if(Parties, [fd](const Party& p) { return p.fd == fd; });
}

}  // namespace platform
