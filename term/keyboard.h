// The keyboard: the console's key reader on the BIOS-style key buffer
// (key_buffer.h), which the terminal (terminal.h) or tests fill.
#pragma once

#include <cstdint>
#include <string>

#include "term/key_buffer.h"

namespace tolv::term {

// The BIOS look: the key at the buffer's head without taking it. The keys
// the terminal sent are in the buffer as of the program's last wait, which
// reads them as they come. Does not see the scan code asked for by
// ScanCodeNext.
bool PeekBiosKey(KeyEvent* key);

// A key whole, as the keyboard gives it: its character code (0 for an
// extended key) and its PC scan code.
using Key = KeyEvent;

// The console's key reader. KeyPressed: a key waits, in the buffer or as the
// scan code asked for by ScanCodeNext. ReadKey waits for a key and takes it
// whole; the scan code asked for comes first, as a character of its own
// (ch the scan code, scan 0). Both act on a pending Ctrl-C first (a request
// to end, exit.h); ReadKey presents the screen before it waits, KeyPressed
// leaves that to the next wait. A key taken has its page shown as soon as it
// is written (PresentSoon). With the end asked for, ReadKey returns at once
// with {0, 0} and takes no key.
bool KeyPressed();
Key ReadKey();

// The PC's second read, asked for by name: the key reader there gives an
// extended key as 0 and its scan code on the next read. For an extended key
// (ch 0) its scan code becomes the next key, which KeyPressed sees and
// ReadKey returns before any key in the buffer; PeekBiosKey does not see it.
// Nothing happens for any other key (nor for scan code 0, which no key has).
void ScanCodeNext(Key key);

// Blocks until a key waits (in the buffer or as the scan code asked for)
// without taking it, or the end is asked for; presents the screen first and
// acts on a pending Ctrl-C.
void WaitForKey();
// As WaitForKey, for a key in the buffer: the scan code asked for aside.
void WaitForBufferedKey();

// Waits, no longer than the escape delay, until an ESC the terminal sent
// last is decided (ESC alone, or the start of a key): a key check right after
// then sees the ESC typed just before it.
void SettleKeys();

// Reads a line with echo until ENTER; returns it without the ENTER. Returns at
// once (empty) while the program ends on SIGTERM or SIGHUP, or once an end is
// asked for.
std::string ReadLine();

// Empties the buffer and forgets the scan code asked for (tests).
void ResetKeyboard();

}  // namespace tolv::term
