// The ecu-sim program: options, the line, and either the readiness handshake
// (the line's path on stdout) or a command run against the line.
#pragma once

#include <span>
#include <string>

namespace sim {

// Runs the simulator with the arguments after the program name and returns
// the exit status: 0 after SIGINT/SIGTERM without a command, the command's
// status with one (128 + signal when it was killed), 0 after -h, --help or
// --version, 1 when the line, the --stats file or the command cannot be set
// up, 2 for bad options (one line naming the option and the value, and one
// pointing to --help, on stderr).
int RunSimulator(std::span<const std::string> args);

}  // namespace sim
