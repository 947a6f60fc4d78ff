// ecu-sim --answer-log FILE: each answer of the model as it is made, one line
// an answer, written at once so that a test can follow it while the tester
// runs:
//
//   8123.456789012 log_read 5A 03 10 03 ...
//
// the moment the request was answered (CLOCK_MONOTONIC, which every program
// on the machine shares, in seconds), the request's kind as the counters name
// it (ident, status, fault_read, fault_clear, fault_clear_all, log_read,
// log_start, farewell) and the answer's data bytes in hex, as the model made
// them: faults injected on the line (--late-answer, --corrupt) come after.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Creates (or empties) the file. False with the reason in *why.
bool StartAnswerLog(const std::string& path, std::string* why);

// One answer to `request` (its 6 bytes) with `reply` (09, checksum, data).
void LogAnswer(std::span<const uint8_t> request, std::span<const uint8_t> reply);

// The kind of a request as the counters name it; "" for none.
const char* CountedKind(std::span<const uint8_t> request);

}  // namespace sim
