// The log reads of the live page and the rack page, which keep the line's
// pace: a log answer ends its read as soon as it is in, so the line behind
// it is seen only at the next exchange. An answer is held until the next
// frame's echo has come back whole with nothing ahead of it; only then does
// it count, and its values are shown and recorded. A byte ahead of that echo
// (the rest of an answer longer than asked, a late answer) refuses the
// answer held, which counts as failed. The pages also learn here when the
// ECU has sent no log data for a second.
#pragma once

#include <cstdint>

namespace app {

// The ticks of a second on the tester's own clock, rounded up: 19 x 54.9 ms.
constexpr int kStaleTicks = 19;

// A page starts its log reads: nothing is held, and the second without data
// counts from now.
void StartLogReads();
// Reads count words of the log. True when an answer is confirmed, this
// exchange's echo confirming the one held before, or one confirmed by
// another exchange (SettleLog) waiting: LogBuffer then holds it. A passed
// answer with data is held in its turn.
bool ReadLog(int count);
// After any other exchange of a page that reads the log: its echo confirms
// or refuses the answer held, which the next ReadLog then gives.
void SettleLog();
// Whether no log answer with data has been confirmed for a second.
bool LogStale();

// The pure rule behind it: ticks counted from `since` to `now` on the low
// byte of the tick counter, added to `*elapsed`, which stops at kStaleTicks.
void CountTicks(uint8_t since, uint8_t now, int* elapsed);

}  // namespace app
