// The BIOS timer tick: the low byte of floor(monotonic seconds x 1193182 / 65536),
// about 18.2 ticks a second. Tests install a fake clock.
#pragma once

#include <cstdint>

namespace runtime {

struct TickClock {
  uint8_t (*now)();                 // low byte of the tick counter
  int (*ms_until_edge)(int edges);  // time to the edges-th tick edge from now, at least 1 ms
};

uint8_t BiosTick();
// The time to the edges-th tick edge from now (1: the next one; fewer count
// as 1), rounded up to whole ms, so that a wait of this long ends past it.
int MsUntilTickEdge(int edges);
// nullptr puts the real clock back.
void SetTickClock(const TickClock* clock);

// Monotonic time in nanoseconds.
uint64_t MonotonicNs();

// The console's time: its delays and the pacing of the screen's refresh.
// Tests install one whose sleeps pass at once.
struct ConsoleClock {
  uint64_t (*now_ns)();   // monotonic time
  void (*sleep)(int ms);  // ms at most; a wake or a signal ends it sooner
};

uint64_t ConsoleNowNs();
void ConsoleSleep(int ms);
// nullptr puts the real clock back.
void SetConsoleClock(const ConsoleClock* clock);

}  // namespace runtime
