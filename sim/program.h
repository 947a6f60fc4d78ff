// The ecu-sim program: options, the line, and either the readiness handshake
// (the line's path on stdout) or a command run against the line.
#pragma once

#include <span>
#include <string>

namespace sim {

// Runs the simulator with the arguments after the program name and returns
// the exit status: 0 after SIGINT/SIGTERM without a command, the command's
// status with one (128 + signal when it was killed), 1 when the line cannot
// be set up, 2 for bad options (a usage message on stderr).
int RunSimulator(std::span<const std::string> args);

}  // namespace sim
