// The one wait: the parties' descriptors in one epoll set, which any wait
// polls as a single descriptor, and their times.
#include "runtime/wait.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>

#include "runtime/clock.h"
#include "runtime/wake.h"

namespace runtime {
namespace {

struct Slot {
  bool used = false;
  uint32_t generation = 0;  // tells a slot taken again from the party it held before
  WaitParty party;
};

// The one wait's parties. Written by JoinWait, SetWaitEvents and LeaveWait
// (the modules as they join and leave); read by the wait itself.
struct Parties {
  Slot slots[kMostWaitParties];
  int set = -1;  // the epoll set of their descriptors, made at the first join
};

Parties& All() {
  static Parties parties;
  return parties;
}

uint32_t EpollEvents(short events) {
  uint32_t e = 0;
  if (events & POLLIN) e |= EPOLLIN;
  if (events & POLLOUT) e |= EPOLLOUT;
  return e;
}

short PollEvents(uint32_t e) {
  short events = 0;
  if (e & EPOLLIN) events |= POLLIN;
  if (e & EPOLLOUT) events |= POLLOUT;
  if (e & EPOLLHUP) events |= POLLHUP;
  if (e & EPOLLERR) events |= POLLERR;
  return events;
}

epoll_event EventOf(int id, short events) {
  epoll_event e{};
  e.events = EpollEvents(events);
  e.data.u64 = (uint64_t{All().slots[id].generation} << 32) | static_cast<uint32_t>(id);
  return e;
}

bool Valid(int id) {
  return id >= 0 && id < kMostWaitParties && All().slots[id].used;
}

int64_t Sooner(int64_t a, int64_t b) {
  if (a < 0) return b;
  return b < 0 ? a : std::min(a, b);
}

}  // namespace

int WaitPartiesFd() {
  Parties& p = All();
  if (p.set < 0) p.set = epoll_create1(EPOLL_CLOEXEC);
  return p.set;
}

int JoinWait(const WaitParty& party) {
  Parties& p = All();
  const auto free =
      std::find_if(std::begin(p.slots), std::end(p.slots), [](const Slot& s) { return !s.used; });
  if (free == std::end(p.slots) || party.ready == nullptr) {
    errno = free == std::end(p.slots) ? ENOSPC : EINVAL;
    return -1;
  }
  const int id = static_cast<int>(free - std::begin(p.slots));
  free->party = party;
  ++free->generation;
  if (party.fd >= 0) {
    epoll_event e = EventOf(id, party.events);
    if (WaitPartiesFd() < 0 || epoll_ctl(p.set, EPOLL_CTL_ADD, party.fd, &e) != 0) return -1;
  }
  free->used = true;
  return id;
}

void SetWaitEvents(int id, short events) {
  if (!Valid(id)) return;
  Slot& s = All().slots[id];
  if (s.party.events == events) return;
  s.party.events = events;
  if (s.party.fd < 0) return;
  epoll_event e = EventOf(id, events);
  epoll_ctl(All().set, EPOLL_CTL_MOD, s.party.fd, &e);
}

void LeaveWait(int id) {
  if (!Valid(id)) return;
  Slot& s = All().slots[id];
  if (s.party.fd >= 0) epoll_ctl(All().set, EPOLL_CTL_DEL, s.party.fd, nullptr);
  s.used = false;
  s.party = WaitParty{};
}

int64_t WaitPartiesDueNs() {
  int64_t soonest = -1;
  for (const Slot& s : All().slots) {
    if (s.used && s.party.due != nullptr) soonest = Sooner(soonest, s.party.due());
  }
  return soonest;
}

void RunWaitParties(bool look) {
  Parties& p = All();
  if (look && p.set >= 0) {
    epoll_event events[kMostWaitParties];
    const int n = epoll_wait(p.set, events, kMostWaitParties, 0);
    for (int i = 0; i < n; ++i) {
      const auto id = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
      const auto generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
      // A party that left, or whose slot another took, in a handler before.
      if (!Valid(id) || p.slots[id].generation != generation) continue;
      const WaitParty party = p.slots[id].party;
      party.ready(party.fd, PollEvents(events[i].events));
    }
  }
  const auto now = static_cast<int64_t>(MonotonicNs());
  for (int id = 0; id < kMostWaitParties; ++id) {
    if (!Valid(id) || p.slots[id].party.due == nullptr) continue;
    const WaitParty party = p.slots[id].party;
    const int64_t due = party.due();
    if (due >= 0 && due <= now) party.ready(party.fd, 0);
  }
}

WaitResult WaitOn(int own_fd, short own_events, int64_t deadline_ns, bool (*done)()) {
  WaitResult result;
  for (;;) {
    const auto now = static_cast<int64_t>(MonotonicNs());
    const int64_t until = Sooner(deadline_ns, WaitPartiesDueNs());
    const int64_t sleep_ns = until < 0 ? -1 : std::max<int64_t>(until - now, 0);
    const timespec ts{static_cast<time_t>(sleep_ns / 1'000'000'000),
                      static_cast<long>(sleep_ns % 1'000'000'000)};
    pollfd fds[3] = {{WakeFd(), POLLIN, 0}, {WaitPartiesFd(), POLLIN, 0}, {own_fd, own_events, 0}};
    const int ready = ppoll(fds, own_fd >= 0 ? 3 : 2, sleep_ns < 0 ? nullptr : &ts, nullptr);
    // Taken after the wait, so none is lost: whoever woke it has already set
    // the flag the caller looks at next. Left pending, it would end every
    // later wait at once.
    if (fds[0].revents & POLLIN) {
      DrainWake();
      result.woke = true;
    }
    // A signal ends the wait as a wake does; any other failure ends it too,
    // so that nothing spins on it.
    if (ready < 0) result.woke = true;
    RunWaitParties((fds[1].revents & POLLIN) != 0);
    if (own_fd >= 0) result.own = fds[2].revents;
    if (result.woke || result.own != 0) return result;
    if (done != nullptr && done()) return result;
    if (deadline_ns >= 0 && static_cast<int64_t>(MonotonicNs()) >= deadline_ns) return result;
  }
}

}  // namespace runtime
