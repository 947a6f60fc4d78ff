// Plain words for the mechanic on why a device path cannot serve as the line.
// Shared by the COM table, the serial device and tolv-doctor, so that each
// says the same thing the same way.
#pragma once

#include <string>

namespace platform {

// Why open(path) failed with errno err.
std::string OpenProblem(const std::string& path, int err);
// Why this user may not open the device at path, and what to do: for a device
// whose group may not read and write it, who may use it and the udev rule;
// for one whose group may, to log in again when this user is in that group
// in /etc/group (under the system root) but the running process is not yet,
// else to join the group.
std::string PermissionProblem(const std::string& path);
// The path opened but is no terminal device.
std::string NotSerialProblem(const std::string& path);
// Another program holds the device: which, where /proc shows it.
std::string InUseProblem(const std::string& path);
// A device path that is missing, said with what may have taken it: brltty,
// when a USB serial converter is plugged in without its tty. Empty when no
// such converter is there.
std::string MissingTtyHint();
// Why path cannot be the line because it is the terminal the tester runs in
// (the device of its standard input, output or error, or its controlling
// terminal); empty when it is not. Looks at the path without opening it.
std::string OwnTerminalProblem(const std::string& path);

}  // namespace platform
