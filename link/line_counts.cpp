// The counts of what the line did in this run.
#include "link/line_counts.h"

#include <utility>

#include "runtime/exit.h"
#include "serial/serial.h"

namespace tolv::link {

namespace {

// Foreground only: every count is made where a request sends or reads, and
// OpenPort sets them back to zero (ResetLineCounts).
LineCountsRecord Counts;

}  // namespace

LineCountsRecord LineCounts() {
  LineCountsRecord counts = Counts;
  // The device counts its losses itself, on its receiver.
  counts.device_losses = static_cast<uint64_t>(serial::DeviceLosses());
  counts.device_absent_ms = static_cast<uint64_t>(serial::DeviceAbsentMs());
  return counts;
}

std::string LineCountsFields(const LineCountsRecord& counts) {
  const std::pair<const char*, uint64_t> kFields[] = {
      {"frames_sent", counts.frames_sent},
      {"echo_bytes", counts.echo_bytes},
      {"answers_passed", counts.answers_passed},
      {"answers_no_data", counts.answers_no_data},
      {"answers_failed", counts.answers_failed},
      {"answers_empty", counts.answers_empty},
      {"answers_stale", counts.answers_stale},
      {"fault_reads_disagreed", counts.fault_reads_disagreed},
      {"ident_no_data", counts.ident_no_data},
      {"log_reads", counts.log_reads},
      {"log_no_data", counts.log_no_data},
      {"device_losses", counts.device_losses},
      {"device_absent_ms", counts.device_absent_ms},
  };
  std::string words;
  for (const auto& [name, value] : kFields) {
    if (!words.empty()) words += ' ';
    words += std::string(name) + "=" + std::to_string(value);
  }
  return words;
}

void CountFrameSent() {
  ++Counts.frames_sent;
}

void CountEchoBytes(int n) {
  Counts.echo_bytes += static_cast<uint64_t>(n);
}

void CountAnswer(AnswerCheck check, AnswerTo to) {
  // An exchange the end of the program cut short is no answer of the line's.
  if (runtime::EndRequested()) return;
  if (to == AnswerTo::kLog) ++Counts.log_reads;
  switch (check) {
    case AnswerCheck::kPassed:
      ++Counts.answers_passed;
      return;
    case AnswerCheck::kNoData:
      ++Counts.answers_no_data;
      if (to == AnswerTo::kIdent) ++Counts.ident_no_data;
      if (to == AnswerTo::kLog) ++Counts.log_no_data;
      return;
    case AnswerCheck::kEmpty:
      ++Counts.answers_empty;
      break;
    case AnswerCheck::kFailed:
      break;
  }
  ++Counts.answers_failed;
}

void RecountAsFailed() {
  // An exchange the end of the program cut short refuses nothing.
  if (runtime::EndRequested()) return;
  if (Counts.answers_passed > 0) --Counts.answers_passed;
  ++Counts.answers_failed;
}

void RecountAsStale() {
  if (runtime::EndRequested()) return;
  if (Counts.answers_passed > 0) --Counts.answers_passed;
  ++Counts.answers_stale;
}

void CountFaultReadDisagreed() {
  if (runtime::EndRequested()) return;
  ++Counts.fault_reads_disagreed;
}

void ResetLineCounts() {
  Counts = LineCountsRecord{};
}

}  // namespace tolv::link
