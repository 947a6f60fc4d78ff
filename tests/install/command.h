// A command run to its end, its output captured: the build's and the
// system's tools as the install tests use them.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace install {

struct CommandResult {
  int status = e2e::kNotEnded;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv (argv[0] looked up in PATH) with stdin on /dev/null, in this
// process's environment changed by `env` ("NAME=VALUE" sets NAME, a bare
// "NAME" removes it), and waits for its end. On timeout the command is
// killed, a failure is recorded and the status is kNotEnded.
CommandResult RunCommand(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                         e2e::Millis timeout = e2e::Millis(120000));

// The command line and what it printed, for failure messages.
std::string Describe(const std::vector<std::string>& argv, const CommandResult& r);

// Writes an executable shell script at path.
void WriteScript(const std::string& path, const std::string& body);

}  // namespace install
