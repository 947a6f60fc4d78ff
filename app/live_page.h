// The live data page: the parameter table refreshed from the ECU's log block,
// paced by the ECU's own time counter. It is the program's outer loop.
#pragma once

#include <cstdint>

namespace app {

constexpr double TickSeconds = 0.005;
constexpr uint32_t CounterPeriod = 45018;
constexpr double RedrawInterval = 0.09;

// Counter steps from last to now, across the counter's restart after 45017.
// Sets *restarted when the counter started again.
uint16_t CounterSteps(uint16_t last, uint16_t now, bool* restarted);

// Runs the page and the pages it opens; never returns (ESC ends the program).
[[noreturn]] void LivePage();

}  // namespace app
