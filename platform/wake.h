// One wake-up descriptor: the signal handlers write to it, and every wait of
// the program polls it, so a wait ends at once on a signal, without spinning.
//
// Other parties of the program's one wait (the stream's socket and its
// readers) join it here: their descriptors sit in the same set, so every wait
// ends when one of them is ready, and the next DrainWake hands it to the
// party's handler. No wait needs to know them.
#pragma once

#include <cstdint>

namespace platform {

// The descriptor every wait polls (created on first use). Safe to call from a
// signal handler after the first call.
int WakeFd();
// Makes the next or current foreground wait return. Async-signal-safe.
void Wake();
// Clears pending wakes (call before re-checking the condition one waits for),
// and runs the handler of each party whose descriptor is ready.
void DrainWake();
// Waits until Wake, a signal, a party's descriptor or timeout_ms (-1: none)
// has passed.
void WaitForWake(int timeout_ms);

// A party's handler: its descriptor and what epoll reported (EPOLLIN,
// EPOLLHUP, EPOLLERR). It must take what made the descriptor ready, or
// remove it, or every wait would end at once.
using WaitPartyReady = void (*)(int fd, uint32_t events);
// Adds fd to the waits with `events` (EPOLLIN, or 0 for a hang-up or an
// error alone); false with errno when it cannot be added.
bool AddWaitParty(int fd, uint32_t events, WaitPartyReady ready);
// Takes fd out of the waits, before it is closed.
void RemoveWaitParty(int fd);

}  // namespace platform
