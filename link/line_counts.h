// What the line did in this run, counted by the link as it goes: the
// diagnosis after the end and the trace's closing comment are made from it.
#pragma once

#include <cstdint>
#include <string>

namespace tolv::link {

// Only exchanges whose frame went out count: while the adapter is gone
// nothing is sent, and nothing is answered or refused.
struct LineCountsRecord {
  uint64_t frames_sent = 0;      // frames the line took whole, the device there
  uint64_t echo_bytes = 0;       // bytes that came back in place as a frame's echo
  uint64_t answers_passed = 0;   // answers to FNRq and RqLOG that passed their checks with data
  uint64_t answers_no_data = 0;  // answers 09 09 alone: valid, but without data
  uint64_t answers_failed = 0;   // answers that failed their checks, the empty ones included
  uint64_t answers_empty = 0;    // of the failed, those with nothing behind the echo
  uint64_t answers_stale = 0;    // log answers passed that were not new (word 0, or confirmed late)
  uint64_t fault_reads_disagreed = 0;  // fault reads passed that differed from the read before
  uint64_t ident_no_data = 0;          // of the answers without data, identifications
  uint64_t log_reads = 0;              // log reads whose answer was weighed
  uint64_t log_no_data = 0;            // of them, those answered without data
  uint64_t device_losses = 0;          // times the device went away and was looked for again
  uint64_t device_absent_ms = 0;       // how long it was away in all
  bool operator==(const LineCountsRecord&) const = default;
};

// The counts since the port was opened.
LineCountsRecord LineCounts();
// The counts as name=value words, for the trace's end comment:
// "frames_sent=12 echo_bytes=72 answers_passed=11 ...".
std::string LineCountsFields(const LineCountsRecord& counts);

// For the link's own modules, as things happen on the line. Which request
// an answer is to matters where the diagnosis names it.
enum class AnswerCheck { kPassed, kNoData, kFailed, kEmpty };
enum class AnswerTo { kIdent, kLog, kOther };
void CountFrameSent();
void CountEchoBytes(int n);
void CountAnswer(AnswerCheck check, AnswerTo to = AnswerTo::kOther);
// An answer counted as passed that the line behind it, or its values,
// refused after all: it counts as failed.
void RecountAsFailed();
// A log answer counted as passed that was no new one: it counts as stale.
void RecountAsStale();
// A fault read passed that did not agree with the one before it.
void CountFaultReadDisagreed();
// Back to zero, as OpenPort starts a run of the line.
void ResetLineCounts();

}  // namespace tolv::link
