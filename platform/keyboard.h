// The keyboard: the console's key reader on the BIOS-style key buffer
// (key_buffer.h), which the terminal (terminal.h) or tests fill.
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_buffer.h"

namespace platform {

// The BIOS look: the key at the buffer's head without taking it. Pulls
// pending terminal input in first. Does not see a held-back scan code.
bool PeekBiosKey(KeyEvent* key);

// The console's key reader. KeyPressed: a key waits, in the buffer or as the
// held-back scan code of an extended key. ReadKey waits for a key and returns
// its character code; for an extended key 0, and the scan code on the next
// call. Both act on a pending Ctrl-C first and present the screen before
// waiting.
bool KeyPressed();
uint8_t ReadKey();

// Blocks until a key waits (in the buffer or as a held-back scan code)
// without taking it; presents the screen first and acts on a pending Ctrl-C.
void WaitForKey();
// The scan code that ReadKey holds back after returning 0 for an extended
// key, without taking it; false when none is held back.
bool HeldScanCode(uint8_t* scan);

// Throws away the scan code that ReadKey holds back after returning 0 for an
// extended key, so that a key read and ignored is gone whole. Nothing
// happens when none is held back.
void DropHeldScanCode();

// Reads a line with echo until ENTER; returns it without the ENTER. Returns at
// once (empty) while the program ends on SIGTERM or SIGHUP.
std::string ReadLine();

// Empties the buffer and the held-back scan code (tests).
void ResetKeyboard();

}  // namespace platform
