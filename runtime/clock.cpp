// The BIOS timer tick on the monotonic clock, and the seam for a fake clock.
#include "runtime/clock.h"

#include <time.h>

#include "runtime/wait.h"

namespace runtime {

namespace {

// The PC's timer runs at 1193182 Hz and the BIOS counts one tick every
// 65536 of its periods.
constexpr unsigned __int128 kTimerHz = 1193182;
constexpr unsigned __int128 kTimerPeriodsPerTick = 65536;
constexpr unsigned __int128 kNsPerSecond = 1000000000;

// A sleep of the console is the one wait with nothing of its own: the keys,
// the terminal's output and every other party go on meanwhile.
void SleepInTheWait(int ms) {
  WaitOn(-1, 0, static_cast<int64_t>(MonotonicNs()) + int64_t{ms < 0 ? 0 : ms} * 1'000'000,
         nullptr);
}

const ConsoleClock kRealConsoleClock{MonotonicNs, SleepInTheWait};

// The clocks in use: the real ones unless a test has put in its own, through
// SetTickClock and SetConsoleClock, the only writers.
struct ClockState {
  const TickClock* fake_tick = nullptr;
  const ConsoleClock* console = &kRealConsoleClock;
};
constinit ClockState Clocks;

// Whole ticks since the monotonic clock's origin. 128 bits, since
// nanoseconds x 1193182 passes 64 bits after a few hours of uptime.
unsigned __int128 TicksAt(uint64_t ns) {
  return static_cast<unsigned __int128>(ns) * kTimerHz / (kTimerPeriodsPerTick * kNsPerSecond);
}

// The first nanosecond at which the tick count is at least `ticks`.
uint64_t TickEdgeNs(unsigned __int128 ticks) {
  const unsigned __int128 scaled = ticks * kTimerPeriodsPerTick * kNsPerSecond;
  return static_cast<uint64_t>((scaled + kTimerHz - 1) / kTimerHz);
}

}  // namespace

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint8_t BiosTick() {
  if (Clocks.fake_tick) return Clocks.fake_tick->now();
  return static_cast<uint8_t>(TicksAt(MonotonicNs()) & 0xFF);
}

int MsUntilTickEdge(int edges) {
  edges = edges < 1 ? 1 : edges;
  if (Clocks.fake_tick) return Clocks.fake_tick->ms_until_edge(edges);
  const uint64_t now = MonotonicNs();
  const uint64_t edge = TickEdgeNs(TicksAt(now) + static_cast<unsigned>(edges));
  // Rounded up, so that a wait of this long ends after the edge, not just before it.
  const uint64_t ms = (edge - now + 999999) / 1000000;
  return ms < 1 ? 1 : static_cast<int>(ms);
}

void SetTickClock(const TickClock* clock) {
  Clocks.fake_tick = clock;
}

uint64_t ConsoleNowNs() {
  return Clocks.console->now_ns();
}

void ConsoleSleep(int ms) {
  Clocks.console->sleep(ms);
}

void SetConsoleClock(const ConsoleClock* clock) {
  Clocks.console = clock ? clock : &kRealConsoleClock;
}

}  // namespace runtime
