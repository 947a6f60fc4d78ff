// Plain words for the mechanic on why a device path cannot serve as the line.
// Shared by the COM table, the serial device and tolv-doctor, so that each
// says the same thing the same way.
#pragma once

#include <string>

#include "serial/adapters.h"

namespace serial {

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
// A device path that is missing, said with a USB serial converter plugged
// in without its tty and what became of it (WithoutTtyWhy). Empty when no
// such converter is there.
std::string MissingTtyHint();
// What became of a USB serial converter without its tty, and what to do:
// brltty may have taken it, where brltty runs (its pid named) or is
// installed; else no driver took it (NoDriverTookIt).
std::string WithoutTtyWhy(const ConverterWithoutTty& converter);
// That no driver took the converter, and the kernel's module for it.
std::string NoDriverTookIt(const ConverterWithoutTty& converter);
// Why path cannot be the line because it is the terminal the tester runs in
// (the device of its standard input, output or error, or its controlling
// terminal); empty when it is not. Looks at the path without opening it.
std::string OwnTerminalProblem(const std::string& path);

}  // namespace serial
