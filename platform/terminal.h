// The real terminal behind the console: ncursesw sets its modes and decodes
// the keys, the virtual screen's changed cells go out in the terminal's own
// strings. Without StartTerminal (unit tests) every call is a no-op.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_image.h"

namespace platform {

// Takes the controlling terminal: the character type of the user's locale
// (LC_CTYPE only, UTF-8 where the user's is not), newterm at the terminal's
// own size, cbreak with ISIG, no echo, keypad, escape delay 25 ms, Ctrl key
// codes looked up. False with a one-line reason when stdin/stdout is no
// terminal, TERM is unset, unknown or cannot address the cursor and clear the
// screen, or no UTF-8 locale can be set; nothing has been drawn then.
// Registers its undo with the exit chain.
bool StartTerminal(std::string* why);

// Makes the character type (LC_CTYPE) UTF-8 where it is not: the first of
// `candidates` that the system accepts with the UTF-8 character set. The
// rest of the locale stays as the user set it. False when none can be set;
// the character type is then as it was found.
bool TakeUtf8CharacterType(const std::vector<std::string>& candidates);

bool TerminalStarted();
// Leaves the terminal as it was found (endwin, termios back). Idempotent.
void StopTerminal();

// Whether the terminal shows colours (and NO_COLOR is not set).
bool TerminalHasColours();

// Sends the changed cells of the screen, the cursor shape and position, in
// one write. `changed`: a cell may have changed since the last present;
// without it only the cursor and a redraw the terminal needs are looked at.
// Rows 1-24 on a 24-row terminal; under 80x24 a one-line notice instead,
// "Terminal too small: 80x24 needed, this one is 79x25", cut at the width.
void TerminalPresent(const ScreenImage& screen, bool changed);

// From now on a terminal too small for the screen shows `prompt` (ASCII) in
// place of the notice, and the keys typed meanwhile count: the user sees
// what answers it. The exit handler's ENTER prompt.
void ShowPromptWhenTooSmall(const std::string& prompt);

// Moves every decoded key the terminal holds into the key buffer; keys that
// find it full are thrown away, as the PC's were. Handles resizes.
void TerminalPumpInput();

// The terminal's input for a wait that also looks at other things (the
// line): its descriptor, or -1 when the wait is not to look at it (no
// terminal, gone, or input already seen that the next key check takes: it
// must not end every wait at once). TerminalInputPolled takes what the wait
// saw of it: input for the next key check, nothing (the key check then asks
// the terminal library nothing), or a terminal that has gone away.
int TerminalInputFd();
// While an ESC may still begin a key (its escape delay runs), the time in ms
// until the next key check makes it ESC alone: a wait that is to see keys
// ends by then. -1 when no ESC is held.
int TerminalMsUntilKeyDue();
void TerminalInputPolled(short revents);

// Blocks until terminal input, a wake (wake.h) or the timeout (-1: none).
// A terminal that has gone away ends the program as SIGHUP does (exit.h).
void TerminalWaitInput(int timeout_ms);

// Looks, at most every 100 ms, whether the user's terminal has gone away
// (its input hung up or at end of file) without a hang-up signal; then the
// program ends as SIGHUP ends it (exit.h), at the next look for signals.
void TerminalWatchInput();

// The bell, for Sound and BEL.
void TerminalBell();

}  // namespace platform
