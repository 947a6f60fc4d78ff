// What the line did in this run, counted by the link as it goes: the
// diagnosis after the end and the trace's closing comment are made from it.
#pragma once

#include <cstdint>
#include <string>

namespace tolv::link {

struct LineCountsRecord {
  uint64_t frames_sent = 0;     // frames the line took whole
  uint64_t echo_bytes = 0;      // bytes that came back in place as a frame's echo
  uint64_t answers_passed = 0;  // answers to FNRq and RqLOG that passed their checks
  uint64_t answers_failed = 0;  // those that failed them, the empty ones included
  uint64_t answers_empty = 0;   // of the failed, those with nothing behind the echo
  uint64_t device_losses = 0;   // times the device went away and was looked for again
  bool operator==(const LineCountsRecord&) const = default;
};

// The counts since the port was opened.
LineCountsRecord LineCounts();
// The counts as name=value words, for the trace's end comment:
// "frames_sent=12 echo_bytes=72 answers_passed=11 ...".
std::string LineCountsFields(const LineCountsRecord& counts);

// For the link's own modules, as things happen on the line.
enum class AnswerCheck { kPassed, kFailed, kEmpty };
void CountFrameSent();
void CountEchoBytes(int n);
void CountAnswer(AnswerCheck check);
// An answer counted as passed that the line behind it, or a second read,
// refused after all: it counts as failed.
void RecountAsFailed();
// Back to zero, as OpenPort starts a run of the line.
void ResetLineCounts();

}  // namespace tolv::link
