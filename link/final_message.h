// A fatal message: written to the console and kept for the user's terminal,
// where it stands again after the end.
#pragma once

#include <string>

namespace tolv::link {

// A console message as the user's terminal shows it after the end: UTF-8,
// lines ending in a line feed alone.
std::string MessageForTerminal(const std::string& message);

// Writes CR LF and the message on a line of its own, and keeps it for the
// user's terminal after the end.
void ShowFinalMessage(const std::string& message);

}  // namespace tolv::link
