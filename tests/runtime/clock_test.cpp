// The BIOS tick on the monotonic clock, and the fake clock seam.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/clock.h"

namespace {

// Whole ticks at a monotonic time, computed here on their own terms:
// 1193182 Hz timer periods, 65536 of them a tick.
uint64_t TicksAt(uint64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * 1193182u /
                               (static_cast<unsigned __int128>(65536u) * 1000000000u));
}

TEST(BiosTick, IsTheLowByteOfTheTimerTicksOnTheMonotonicClock) {
  runtime::SetTickClock(nullptr);
  for (int i = 0; i < 20; ++i) {
    const uint64_t before = TicksAt(runtime::MonotonicNs());
    const uint8_t tick = runtime::BiosTick();
    const uint64_t after = TicksAt(runtime::MonotonicNs());
    EXPECT_TRUE(tick == static_cast<uint8_t>(before) || tick == static_cast<uint8_t>(after))
        << "tick " << int(tick) << " between " << before << " and " << after;
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
  }
}

TEST(BiosTick, WaitingTheTimeToAnEdgePassesIt) {
  runtime::SetTickClock(nullptr);
  for (int edges : {1, 2, 3, 0}) {
    SCOPED_TRACE(edges);
    const uint64_t before = TicksAt(runtime::MonotonicNs());
    const int ms = runtime::MsUntilTickEdge(edges);
    // A tick is 54.9 ms; the time to the edge is rounded up to whole ms,
    // and fewer edges than one count as one.
    const int counted = std::max(edges, 1);
    EXPECT_GE(ms, std::max(1, 54 * (counted - 1)));
    EXPECT_LE(ms, 55 * counted);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    EXPECT_GE(TicksAt(runtime::MonotonicNs()), before + static_cast<uint64_t>(counted));
  }
}

uint8_t FakeTick = 0;
uint8_t FakeNow() {
  return FakeTick;
}
int FakeMs(int edges) {
  return 3 * edges;
}

TEST(BiosTick, AFakeClockStandsInUntilTheRealOneIsPutBack) {
  const runtime::TickClock fake{FakeNow, FakeMs};
  runtime::SetTickClock(&fake);
  // Two values the real clock cannot both show.
  FakeTick = 0x00;
  EXPECT_EQ(runtime::BiosTick(), 0x00);
  FakeTick = 0xFF;
  EXPECT_EQ(runtime::BiosTick(), 0xFF);
  EXPECT_EQ(runtime::MsUntilTickEdge(2), 6);
  runtime::SetTickClock(nullptr);
  const uint8_t tick = runtime::BiosTick();
  const uint8_t real = static_cast<uint8_t>(TicksAt(runtime::MonotonicNs()));
  EXPECT_TRUE(tick == real || static_cast<uint8_t>(tick + 1) == real);
}

}  // namespace
