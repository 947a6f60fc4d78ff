// The simulator's counters, written as `name value` lines at exit.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct Stats {
  uint64_t ident = 0;            // FNRq 80 answered
  uint64_t status = 0;           // FNRq 81
  uint64_t fault_read = 0;       // FNRq 83, parameter 1 = 00
  uint64_t fault_clear = 0;      // ResFail of one fault
  uint64_t fault_clear_all = 0;  // ResFail FF FF
  uint64_t log_read = 0;         // RqLOG
  uint64_t log_start = 0;        // StLOG
  uint64_t farewell = 0;         // 86
  uint64_t bad_frame = 0;        // frames that could not be used, never answered
  uint64_t corrupted = 0;        // injected faults, by kind
  uint64_t dropped = 0;
  uint64_t noise = 0;
  uint64_t lost_echo = 0;
  uint64_t nak = 0;
  uint64_t echo_noise = 0;     // a stray byte ahead of a request's echo
  uint64_t altered_echo = 0;   // one byte of a request's echo altered
  uint64_t inserted = 0;       // a byte put into an answer
  uint64_t late = 0;           // an answer sent late
  uint64_t other_answer = 0;   // another request's answer sent instead
  uint64_t bitflipped = 0;     // answers with bits flipped
  uint64_t refused_clear = 0;  // clears acknowledged and not done
  uint64_t empty_answer = 0;   // data requests answered 09 09 alone
  uint64_t flickered = 0;      // fault reads with a flickering bit shown the other way
  uint64_t repeated = 0;       // answers sent before, sent again
  uint64_t bytes_in = 0;       // bytes taken from the tester on a raw line
  uint64_t bytes_out = 0;      // echoes and answers sent back
};

// The counters of this run; StartStats zeroes them.
Stats& Counters();
void StartStats();

// Every counter as a `name value` line, in the fixed order, then `seconds`.
std::string FormatStats(const Stats& stats, double seconds);
// Writes FormatStats to path. False with the reason in *why when the file
// cannot be written.
bool WriteStats(const std::string& path, double seconds, std::string* why);

}  // namespace sim
