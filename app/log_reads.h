// The log reads of the live page and the rack page, which keep the line's
// pace: a log answer ends its read as soon as it is in, so the line behind
// it is seen only at the next exchange. An answer is held until the next
// frame's echo has come back whole with nothing ahead of it; only then does
// it count, and its values are shown and recorded. A byte ahead of that echo
// (the rest of an answer longer than asked, a late answer) refuses the
// answer held, which counts as failed. Every pass sends its own request: an
// answer settled by another exchange's echo is given at the next read, which
// still asks for the next answer. Only new answers are given: an answer
// confirmed more than a read window after it came, or whose time counter
// (word 0) has not moved on from the last answer given by about the time
// since, is an old one (counted stale); and an answer with a value no ECU
// sends (outside its row's range) came corrupted (counted failed). The pages
// also learn here when the ECU has sent no log data for a second.
#pragma once

#include <cstdint>

#include "app/records.h"
#include "link/link.h"

namespace app {

// The ticks of a second on the tester's own clock, rounded up: 19 x 54.9 ms.
constexpr int kStaleTicks = 19;

// An answer is confirmed by the next frame's echo, some 10 ms later (one
// exchange of the rack page between); one whose confirming echo the tester
// took later than a read window of 165 ms after the answer (a tester
// stopped meanwhile) is stale.
constexpr uint64_t kLatestConfirmNs = 165'000'000;

// How far the time counter of an answer may stand from where the time since
// the last answer given puts it, in 5 ms steps: both answers' times are
// those of their reads' ends, each up to a read window (165 ms) after the
// ECU took its counter, and the ECU's clock may run 2% apart from the
// tester's over a long gap.
constexpr uint32_t kCounterToleranceSteps = 33;
constexpr double kCounterToleranceShare = 0.02;
// Past this long without an answer given the counter may have gone round
// (every 225 s): any answer is new then.
constexpr uint64_t kCounterForgottenNs = 112'000'000'000;

// A page starts its log reads: nothing is held, the second without data
// counts from now, and the next answer is new whatever its counter.
void StartLogReads();
// Reads count words of the log. True when an answer is confirmed and new,
// this exchange's echo confirming the one held before, or one confirmed by
// another exchange (SettleLog): log then holds it. Either way this
// read's own request goes out, and a passed answer with data and possible
// values is held in its turn.
bool ReadLog(tolv::link::Link& link, LogBufferRecord& log, int count);
// After any other exchange of a page that reads the log: its echo confirms
// or refuses the answer held, which the next ReadLog then gives.
void SettleLog(const tolv::link::Link& link);
// Whether no log answer with data has been confirmed for a second.
bool LogStale();

// The pure rules behind it. Ticks counted from `since` to `now` on the low
// byte of the tick counter, added to `*elapsed`, which stops at kStaleTicks.
void CountTicks(uint8_t since, uint8_t now, int* elapsed);
// Whether an answer with counter `now`, come `since_ns` after the last
// answer given (whose counter was `last`), is a new one: its counter moved
// on, by about the time since (across the counter's restart after 45017).
bool CounterMovedOn(uint16_t last, uint16_t now, uint64_t since_ns);
// Whether each of the first `count` words of the log lies in its row's range
// (rows 1 to 15; word 15 is not looked at, which the rack page points at
// IRPOS).
bool LogValuesPossible(const LogBufferRecord& log, int count);

}  // namespace app
