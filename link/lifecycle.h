// The link's start-up defaults and its exit handler.
#pragma once

#include <string>

#include "link/final_message.h"

namespace tolv::link {

// The pending fatal message, shown by the exit handler: written by the
// start-up's FatalExit.
extern std::string ExitMessage;

// ComPort 1, BaudDivisor 3, LinkExit installed as the exit handler.
void LinkInit();
// The exit handler: farewell to the ECU, port restored, message shown, ENTER
// awaited. Runs from the exit chain; tests may call it directly.
void LinkExit();

}  // namespace tolv::link
