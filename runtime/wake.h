// One wake-up descriptor: the signal handlers write to it, and every wait of
// the program polls it, so a wait ends at once on a signal, without spinning.
//
// AddWaitParty is the one wait's seam (wait.h) for a descriptor in epoll's
// terms, as the stream's socket and its readers join it: its handler runs
// inside every wait of the program once the descriptor is ready.
#pragma once

#include <cstdint>

namespace runtime {

// The eventfd every wait polls (created on first use). Safe to call from a
// signal handler after the first call.
int WakeFd();
// Makes the next or current wait return. Async-signal-safe.
void Wake();
// Clears pending wakes (call before re-checking the condition one waits for).
void DrainWake();
// Waits until Wake, a signal or timeout_ms (-1: none) has passed, the one
// wait's parties (wait.h) served meanwhile; the wake is left to be taken.
void WaitForWake(int timeout_ms);

// A party's handler: its descriptor and what epoll reported (EPOLLIN,
// EPOLLHUP, EPOLLERR). It must take what made the descriptor ready, or
// remove it, or every wait would call it again at once.
using WaitPartyReady = void (*)(int fd, uint32_t events);
// Joins fd to every wait with `events` (EPOLLIN, or 0 for a hang-up or an
// error alone); false with errno when it cannot be added.
bool AddWaitParty(int fd, uint32_t events, WaitPartyReady ready);
// Takes fd out of the waits, before it is closed.
void RemoveWaitParty(int fd);

}  // namespace runtime
