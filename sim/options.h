// The simulator's command line: ecu-sim [options] [-- COMMAND [ARG...]].
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/inject.h"

namespace sim {

struct Options {
  ModelSettings model;
  InjectSettings inject;
  ProtocolSettings protocol;
  int com = 1;                  // the command finds the line in TOLV_COM1 or TOLV_COM2
  bool pacing = true;           // 10 bits a byte at the tester's baud
  int turnaround_ms = 1;        // from the end of a request to its answer
  int adapter_latency_ms = 0;   // a USB converter's latency timer; 0 for none
  bool silent = false;          // echo only, never answer
  std::string stats_path;       // --stats FILE, empty for none
  std::string answer_log_path;  // --answer-log FILE, empty for none
  // Unplugging: a symlink the simulator owns and keeps pointing at its line,
  // the line closed after vanish_after s and back return_after s later.
  std::string link_path;
  double vanish_after = -1.0;  // negative: never
  double return_after = -1.0;  // negative: never
  // A misbehaving line: it stops taking the tester's bytes, or floods the
  // tester with bytes, this many seconds after the start (negative: never).
  double stall_after = -1.0;
  double flood_after = -1.0;
  // A recorded run played back: answers from the trace at this path instead
  // of the model; with replay_once a frame whose answers are used up gets
  // silence instead of its last answer again.
  std::string replay_path;
  bool replay_once = false;
  bool help = false;                 // -h or --help: the usage text, nothing else
  bool version = false;              // --version: the program's version, nothing else
  std::vector<std::string> command;  // after --
};

// Reads the arguments after the program name into *out, up to --help or
// --version, as getopt_long does: a long option may be shortened to any prefix
// that begins no other. False with a one-line reason in *why for an unknown or
// ambiguous option, a missing or malformed value, or a value out of range (the
// option, the value and what it should be); *out is then incomplete and not to
// be used. getopt_long's state is the process's: one parse at a time.
bool ParseOptions(std::span<const std::string> args, Options* out, std::string* why);

// The usage text, ending in a line end.
std::string UsageText();

// The --version line: the program's name, the package and its version.
std::string VersionText();

}  // namespace sim
