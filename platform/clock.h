// The BIOS timer tick: the low byte of floor(monotonic seconds x 1193182 / 65536),
// about 18.2 ticks a second. Tests install a fake clock.
#pragma once

#include <cstdint>

namespace platform {

struct TickClock {
  uint8_t (*now)();             // low byte of the tick counter
  int (*ms_until_next_tick)();  // time to the next tick edge, at least 1 ms
};

uint8_t BiosTick();
int MsUntilNextTick();
// nullptr puts the real clock back.
void SetTickClock(const TickClock* clock);

// Monotonic time in nanoseconds.
uint64_t MonotonicNs();

}  // namespace platform
