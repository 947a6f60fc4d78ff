// Line faults injected into the ECU's answers, each with its own probability
// per answer, from one seeded generator so that a run can be repeated.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct InjectSettings {
  double corrupt = 0.0;    // one byte of the answer altered
  double drop = 0.0;       // no answer at all
  double noise = 0.0;      // a stray byte ahead of the answer
  double lose_echo = 0.0;  // one byte of the request not echoed
  double nak = 0.0;        // first byte of the answer other than 09
  uint64_t seed = 1;
};

// What became of one answer.
struct InjectedReply {
  std::vector<uint8_t> bytes;  // to send after the turnaround; empty when dropped
  bool lose_echo = false;      // leave out the echo of the request's last byte
};

void StartInjection(const InjectSettings& settings);

// Applies the faults drawn for this answer and counts them (corrupted,
// dropped, noise, lost_echo, nak). A dropped answer gets no other fault but
// may still lose its echo. Every injected fault is one the tester's checks
// can see: one altered byte always breaks the checksum (or the lead byte), and
// a stray or not-acknowledging first byte is never 09.
InjectedReply InjectFaults(std::vector<uint8_t> reply);

}  // namespace sim
