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

}  // namespace platform
