// The link's start-up defaults and its exit handler.
#pragma once

#include <string>

#include "link/final_message.h"
#include "link/link.h"

namespace tolv::link {

// Port 1, divisor 3, LinkExit on this link installed as the exit handler:
// the link must stay until the program ends.
void LinkInit(Link& link);
// The exit handler: farewell to the ECU, port restored, message shown, ENTER
// awaited. Runs from the exit chain; tests may call it directly.
void LinkExit(Link& link);

}  // namespace tolv::link
