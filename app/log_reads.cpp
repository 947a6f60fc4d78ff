// The log reads of the pages that keep the line's pace: the answer held until
// the next echo confirms it, only new answers given, and the second without
// data.
#include "app/log_reads.h"

#include <algorithm>
#include <cmath>

#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "runtime/clock.h"

namespace app {

namespace {

enum class Held { kNone, kWaiting, kConfirmed };

// The reads' own state, written by StartLogReads, ReadLog, SettleLog and
// LogStale.
struct LogReadsState {
  // The answer held and what has become of it, when it came and when the
  // echo behind it confirmed it.
  LogBufferRecord held_log;
  Held held_state = Held::kNone;
  uint64_t held_came_ns = 0;
  uint64_t held_confirmed_ns = 0;
  // Ticks since the last confirmed answer with data, and the tick last looked at.
  int ticks_without_data = 0;
  uint8_t last_tick = 0;
  // The last answer given: its counter and when it came; none since the start.
  bool given = false;
  uint16_t given_counter = 0;
  uint64_t given_came_ns = 0;
};
LogReadsState Reads;

// The echo of the frame just sent settles the answer held: confirmed, or
// refused when bytes came ahead of the echo, or the echo is not whole.
void SettleByEcho(const tolv::link::Link& link) {
  if (Reads.held_state != Held::kWaiting) return;
  if (tolv::link::EchoCameClean(link)) {
    Reads.held_state = Held::kConfirmed;
    Reads.held_confirmed_ns = tolv::link::EchoCameBackNs(link);
    return;
  }
  Reads.held_state = Held::kNone;
  tolv::link::RecountAsFailed();
}

void Look() {
  const uint8_t now = runtime::BiosTick();
  CountTicks(Reads.last_tick, now, &Reads.ticks_without_data);
  Reads.last_tick = now;
}

// Whether the confirmed answer is a new one: confirmed in time after it
// came (the echo behind it taken within a read window: a tester held up
// meanwhile takes the echo late), and its counter moved on from the last
// one given.
bool IsNew() {
  if (Reads.held_confirmed_ns - Reads.held_came_ns > kLatestConfirmNs) return false;
  if (!Reads.given || Reads.held_came_ns - Reads.given_came_ns > kCounterForgottenNs) return true;
  return CounterMovedOn(Reads.given_counter, Reads.held_log.Word(0),
                        Reads.held_came_ns - Reads.given_came_ns);
}

// Gives the confirmed answer to the page, when it is a new one; an old one
// counts as stale and is given to nobody.
bool TakeConfirmed(LogBufferRecord& log) {
  if (Reads.held_state != Held::kConfirmed) return false;
  Reads.held_state = Held::kNone;
  if (!IsNew()) {
    tolv::link::RecountAsStale();
    return false;
  }
  log = Reads.held_log;
  Reads.given = true;
  Reads.given_counter = Reads.held_log.Word(0);
  Reads.given_came_ns = Reads.held_came_ns;
  Reads.ticks_without_data = 0;
  return true;
}

}  // namespace

void CountTicks(uint8_t since, uint8_t now, int* elapsed) {
  const int ticks = static_cast<uint8_t>(now - since);
  *elapsed = *elapsed + ticks >= kStaleTicks ? kStaleTicks : *elapsed + ticks;
}

bool CounterMovedOn(uint16_t last, uint16_t now, uint64_t since_ns) {
  bool restarted = false;
  const uint16_t steps = CounterSteps(last, now, &restarted);
  const double expected = static_cast<double>(since_ns) / (TickSeconds * 1e9);
  const double tolerance = kCounterToleranceSteps + kCounterToleranceShare * expected;
  return steps > 0 && std::fabs(steps - expected) <= tolerance;
}

bool LogValuesPossible(const LogBufferRecord& log, int count) {
  for (int k = 1; k <= std::min(count, 15); ++k) {
    if (!ValueInRange(k, log.Word(k - 1))) return false;
  }
  return true;
}

void StartLogReads() {
  Reads.held_state = Held::kNone;
  Reads.ticks_without_data = 0;
  Reads.last_tick = runtime::BiosTick();
  Reads.given = false;
}

bool ReadLog(tolv::link::Link& link, LogBufferRecord& log, int count) {
  Look();
  LogBufferRecord answer = Reads.held_log;
  const bool passed =
      tolv::link::RqLOG(link, answer.bytes, count) && tolv::link::AnsweredWithData(link);
  const uint64_t came_ns = runtime::MonotonicNs();
  Look();
  // This frame's echo settles the answer held before, unless another
  // exchange's did already; that one is given now all the same.
  SettleByEcho(link);
  const bool given = TakeConfirmed(log);
  if (passed && !LogValuesPossible(answer, count)) {
    // Values no ECU sends: the answer came corrupted, whatever its sum.
    tolv::link::RecountAsFailed();
  } else if (passed) {
    Reads.held_log = answer;
    Reads.held_state = Held::kWaiting;
    Reads.held_came_ns = came_ns;
  }
  return given;
}

void SettleLog(const tolv::link::Link& link) {
  SettleByEcho(link);
}

bool LogStale() {
  Look();
  return Reads.ticks_without_data >= kStaleTicks;
}

}  // namespace app
