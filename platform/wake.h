// One wake-up descriptor for the foreground: the serial receiver and the
// signal handlers write to it, and every foreground wait polls it, so a wait
// ends at once on a received byte or a signal, without spinning.
#pragma once

namespace platform {

// The eventfd (created on first use). Safe to call from a signal handler
// after the first call.
int WakeFd();
// Makes the next or current foreground wait return. Async-signal-safe.
void Wake();
// Clears pending wakes (call before re-checking the condition one waits for).
void DrainWake();
// Waits until Wake, a signal or timeout_ms (-1: none) has passed.
void WaitForWake(int timeout_ms);

}  // namespace platform
