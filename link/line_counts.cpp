// The counts of what the line did in this run.
#include "link/line_counts.h"

#include "platform/serial.h"

namespace comlink {

namespace {

// Foreground only: every count is made where a request sends or reads.
LineCountsRecord Counts;

}  // namespace

LineCountsRecord LineCounts() {
  LineCountsRecord counts = Counts;
  // The device counts its losses itself, on its receiver.
  counts.device_losses = static_cast<uint64_t>(platform::DeviceLosses());
  return counts;
}

void CountFrameSent() {
  ++Counts.frames_sent;
}

void CountEchoBytes(int n) {
  Counts.echo_bytes += static_cast<uint64_t>(n);
}

void CountAnswer(AnswerCheck check) {
  if (check == AnswerCheck::kPassed) {
    ++Counts.answers_passed;
    return;
  }
  ++Counts.answers_failed;
  if (check == AnswerCheck::kEmpty) ++Counts.answers_empty;
}

void ResetLineCounts() {
  Counts = LineCountsRecord{};
}

}  // namespace comlink
