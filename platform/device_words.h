// Plain words for the mechanic on why a device path cannot serve as the line.
// Shared by the COM table and the serial device.
#pragma once

#include <string>

namespace platform {

// Why open(path) failed with errno err.
std::string OpenProblem(const std::string& path, int err);
// The path opened but is no terminal device.
std::string NotSerialProblem(const std::string& path);
// Another program holds the device.
std::string InUseProblem(const std::string& path);
// Why path cannot be the line because it is the terminal the tester runs in
// (the device of its standard input, output or error, or its controlling
// terminal); empty when it is not. Looks at the path without opening it.
std::string OwnTerminalProblem(const std::string& path);

}  // namespace platform
