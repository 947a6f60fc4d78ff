// Line faults injected into the ECU's answers, each with its own probability
// per answer, from one seeded generator so that a run can be repeated.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/ecu_protocol.h"

namespace sim {

struct InjectSettings {
  double corrupt = 0.0;     // one byte of the answer altered
  double drop = 0.0;        // no answer at all
  double noise = 0.0;       // a stray byte ahead of the answer
  double lose_echo = 0.0;   // one byte of the request not echoed
  double nak = 0.0;         // first byte of the answer other than 09
  double echo_noise = 0.0;  // a stray byte ahead of the request's echo
  double alter_echo = 0.0;  // one byte of the request's echo altered
  // Answers the checks must catch by their length, the line behind them or a
  // second read.
  double insert_byte = 0.0;  // a byte (most often 00) put into the answer
  double late_answer = 0.0;  // the answer sent late_ms after the frame
  int late_ms = 0;
  double other_answer = 0.0;  // a valid answer of another request kind instead
  double bitflip = 0.0;       // bitflip_bits bits of the answer flipped
  int bitflip_bits = 1;
  // The kinds of request whose answers (and echoes) the faults above go
  // into, one bit each (1 << RequestKind): every kind unless --inject-on
  // names some.
  unsigned kinds = ~0u;
  uint64_t seed = 1;
};

// The bit of a kind in InjectSettings::kinds.
constexpr unsigned KindBit(RequestKind kind) {
  return 1u << static_cast<unsigned>(kind);
}

// What became of one answer.
struct InjectedReply {
  std::vector<uint8_t> bytes;  // to send after the turnaround; empty when dropped
  bool lose_echo = false;      // leave out the echo of the request's last byte
  double late_seconds = 0.0;   // sent this long after the frame instead (0: not late)
};

// What becomes of one request's echo, drawn as its first byte arrives.
struct EchoFaults {
  int stray = -1;       // a byte sent ahead of the echo, or -1 for none
  int alter_at = -1;    // the position (0-5) of the echo byte altered, or -1
  uint8_t altered = 0;  // what that byte becomes; never what it was
};

void StartInjection(const InjectSettings& settings);

// Draws the faults of a request's echo and counts them (echo_noise,
// altered_echo). The stray byte is most often 09, the byte an echo starts
// with and the last byte of most answers; the altered byte most often becomes
// 09 too. Any other byte value comes as well. The faults are drawn as the
// request's first byte comes, before its kind is known: while only some
// kinds get faults (--inject-on), no echo gets any.
EchoFaults DrawEchoFaults();
// The byte the echo at `position` carries for `sent` under the faults.
uint8_t EchoByte(const EchoFaults& faults, int position, uint8_t sent);

// Applies the faults drawn for this answer and counts them (corrupted,
// dropped, noise, lost_echo, nak, inserted, late, other_answer, bitflipped).
// A dropped answer gets no other fault but may still lose its echo. Every
// injected fault is one the tester's checks can see: one altered byte always
// breaks the checksum (or the lead byte), a stray or not-acknowledging first
// byte is never 09, a byte put in makes the answer longer than asked, and
// another request's answer is never as long as this one's. Bit flips are
// what a noisy wire does: one is always seen, two or three can pass the sum.
// `seconds` is the time of the request, for the log words of another answer.
// An answer to a request of a kind the settings leave out gets none.
InjectedReply InjectFaults(std::vector<uint8_t> reply, double seconds = 0.0,
                           RequestKind kind = RequestKind::kCount);

}  // namespace sim
