// Line faults injected into the ECU's answers, each with its own probability
// per answer, from one seeded generator so that a run can be repeated.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct InjectSettings {
  double corrupt = 0.0;     // one byte of the answer altered
  double drop = 0.0;        // no answer at all
  double noise = 0.0;       // a stray byte ahead of the answer
  double lose_echo = 0.0;   // one byte of the request not echoed
  double nak = 0.0;         // first byte of the answer other than 09
  double echo_noise = 0.0;  // a stray byte ahead of the request's echo
  double alter_echo = 0.0;  // one byte of the request's echo altered
  uint64_t seed = 1;
};

// What became of one answer.
struct InjectedReply {
  std::vector<uint8_t> bytes;  // to send after the turnaround; empty when dropped
  bool lose_echo = false;      // leave out the echo of the request's last byte
};

// What becomes of one request's echo, drawn as its first byte arrives.
struct EchoFaults {
  int stray = -1;       // a byte sent ahead of the echo, or -1 for none
  int alter_at = -1;    // the position (0-5) of the echo byte altered, or -1
  uint8_t altered = 0;  // what that byte becomes; never what it was
};

void StartInjection(const InjectSettings& settings);

// Draws the faults of a request's echo and counts them (echo_noise,
// altered_echo). The stray byte is often 09, the byte an echo starts with;
// the altered byte often becomes 09.
EchoFaults DrawEchoFaults();
// The byte the echo at `position` carries for `sent` under the faults.
uint8_t EchoByte(const EchoFaults& faults, int position, uint8_t sent);

// Applies the faults drawn for this answer and counts them (corrupted,
// dropped, noise, lost_echo, nak). A dropped answer gets no other fault but
// may still lose its echo. Every injected fault is one the tester's checks
// can see: one altered byte always breaks the checksum (or the lead byte), and
// a stray or not-acknowledging first byte is never 09.
InjectedReply InjectFaults(std::vector<uint8_t> reply);

}  // namespace sim
