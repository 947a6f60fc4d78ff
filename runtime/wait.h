// The program's one wait. Every wait of the tester (the line's waits and read
// windows, the quiet waits, a Delay, the key wait, a device that takes no
// bytes) is one poll on the wake descriptor (wake.h: the signals), the
// waiter's own descriptor (the serial device, or none) and every party: a
// descriptor of another module with the events it waits for and a handler
// that runs inside the wait as they come. The terminal's input and output are
// parties (terminal.cpp); so is any module that serves a descriptor of its own
// (a socket and its readers): it joins with JoinWait and is served by every
// wait of the program, without a thread and without holding the line.
//
// A handler runs inside whichever wait saw its events, so it must not wait
// itself: it reads or writes what its descriptor takes now (non-blocking) and
// returns. It may join, change or leave parties, its own included. A party may
// also name a time by which it wants its handler called, events or not (a key
// that is due once its escape delay is over, a screen due to be shown).
//
//   int id = runtime::JoinWait({fd, POLLIN, OnReadable, nullptr});
//   runtime::SetWaitEvents(id, POLLIN | POLLOUT);  // also while it has output
//   runtime::LeaveWait(id);                        // before closing fd
//
// wake.h's AddWaitParty is the same seam in epoll's terms (the stream's
// socket and its readers join through it).
#pragma once

#include <cstdint>

namespace runtime {

// Runs inside a wait: `revents` as poll reports them for fd (POLLIN, POLLOUT,
// POLLHUP, POLLERR), or 0 when the party's time has come.
using WaitHandler = void (*)(int fd, short revents);

struct WaitParty {
  int fd = -1;                  // -1: a party of time alone
  short events = 0;             // poll's POLLIN, POLLOUT; 0: none for now
  WaitHandler ready = nullptr;  // called with the events that came
  // Monotonic nanoseconds (clock.h, MonotonicNs) by which the party wants its
  // handler called with 0, or -1 for no time of its own; nullptr: never.
  int64_t (*due)() = nullptr;
};

// Room for the terminal's two, a listening socket and its readers, and more.
constexpr int kMostWaitParties = 32;

// Joins a party to every wait from the next on. Returns its id, or -1 with
// errno when kMostWaitParties are in (ENOSPC) or the descriptor cannot be
// waited on (epoll's errno). A hang-up or
// an error of the descriptor is always reported to its handler, even with
// events 0: a handler that cannot go on must leave.
int JoinWait(const WaitParty& party);
// The events the party waits for from now on (0: none but a hang-up).
void SetWaitEvents(int id, short events);
// Takes the party out of every wait; its descriptor is the module's to close.
void LeaveWait(int id);

// One wait: on own_fd for own_events (own_fd -1: none), the wake descriptor
// and every party, until own_fd has its events, a wake or a signal comes,
// `done` (nullptr: never) holds after a handler ran, or deadline_ns
// (monotonic, -1: none) passes. Parties' handlers run inside it, and it goes
// on after them until one of those. A party's due time ends no wait: its
// handler runs and the wait goes on. Pending wakes are taken.
struct WaitResult {
  short own = 0;      // what own_fd reported
  bool woke = false;  // a wake or a signal ended it
};
WaitResult WaitOn(int own_fd, short own_events, int64_t deadline_ns, bool (*done)());

// For a wait made elsewhere on a set of its own (the serial device's epoll
// sets): the descriptor that is readable while a party has events to take, to
// be waited on with POLLIN; the soonest time a party wants its handler
// (monotonic ns, -1: none); and the handlers to run after such a wait, `look`
// saying whether that descriptor was readable.
int WaitPartiesFd();
int64_t WaitPartiesDueNs();
void RunWaitParties(bool look);

}  // namespace runtime
