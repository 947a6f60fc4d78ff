// The log reads of the pages that keep the line's pace: the answer held until
// the next echo confirms it, and the second without data.
#include "app/log_reads.h"

#include "app/records.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "platform/clock.h"

namespace app {

namespace {

enum class Held { kNone, kWaiting, kConfirmed };

// The answer held and what has become of it.
LogBufferRecord HeldLog;
Held HeldState = Held::kNone;
// Ticks since the last confirmed answer with data, and the tick last looked at.
int TicksWithoutData = 0;
uint8_t LastTick = 0;

// The echo of the frame just sent settles the answer held.
void SettleByEcho() {
  if (HeldState != Held::kWaiting) return;
  if (tolv::link::EchoCameClean()) {
    HeldState = Held::kConfirmed;
    return;
  }
  HeldState = Held::kNone;
  tolv::link::RecountAsFailed();
}

void Look() {
  const uint8_t now = platform::BiosTick();
  CountTicks(LastTick, now, &TicksWithoutData);
  LastTick = now;
}

// Gives the confirmed answer to the page.
bool TakeConfirmed() {
  if (HeldState != Held::kConfirmed) return false;
  HeldState = Held::kNone;
  LogBuffer = HeldLog;
  TicksWithoutData = 0;
  return true;
}

}  // namespace

void CountTicks(uint8_t since, uint8_t now, int* elapsed) {
  const int ticks = static_cast<uint8_t>(now - since);
  *elapsed = *elapsed + ticks >= kStaleTicks ? kStaleTicks : *elapsed + ticks;
}

void StartLogReads() {
  HeldState = Held::kNone;
  TicksWithoutData = 0;
  LastTick = platform::BiosTick();
}

bool ReadLog(int count) {
  Look();
  if (TakeConfirmed()) return true;
  LogBufferRecord answer = HeldLog;
  const bool passed = tolv::link::RqLOG(answer.bytes, count) && tolv::link::AnsweredWithData();
  Look();
  SettleByEcho();
  const bool confirmed = TakeConfirmed();
  if (passed) {
    HeldLog = answer;
    HeldState = Held::kWaiting;
  }
  return confirmed;
}

void SettleLog() {
  SettleByEcho();
}

bool LogStale() {
  Look();
  return TicksWithoutData >= kStaleTicks;
}

}  // namespace app
