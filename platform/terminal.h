// The real terminal behind the console: ncursesw shows the virtual screen and
// decodes the keys. Without StartTerminal (unit tests) every call is a no-op.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Takes the controlling terminal: setlocale, newterm, cbreak with ISIG, no
// echo, keypad, escape delay 25 ms, Ctrl key codes looked up. False with a
// one-line reason when stdin/stdout is no terminal or TERM is unset or unknown;
// nothing has been drawn then. Registers its undo with the exit chain.
bool StartTerminal(std::string* why);
bool TerminalStarted();
// Leaves the terminal as it was found (endwin, termios back). Idempotent.
void StopTerminal();

// Whether the terminal shows colours (and NO_COLOR is not set).
bool TerminalHasColours();

// Sends the changed cells of VideoMemory, the cursor shape and position.
// Rows 1-24 on a 24-row terminal; under 80x24 a one-line notice instead.
void TerminalPresent();

// Moves decoded keys from the terminal into the key buffer while it has room;
// keys that do not fit stay in the terminal's input. Handles resizes.
void TerminalPumpInput();

// Blocks until terminal input, a wake (wake.h) or the timeout (-1: none).
void TerminalWaitInput(int timeout_ms);

// The bell, for Sound and BEL.
void TerminalBell();

}  // namespace platform
