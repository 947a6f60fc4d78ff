// The real terminal behind the console, owned by the tester alone: it sets
// the terminal's modes itself (termios), takes the terminal's strings from
// terminfo (terminfo.h), decodes the keys with its own decoder
// (key_decoder.h) and sends the virtual screen's changes without ever
// waiting for the terminal. Its input and output are parties of the one wait
// (wait.h): every wait of the program reads the keys as they come and hands
// the terminal what it takes. Without StartTerminal (unit tests) every call
// is a no-op.
#pragma once

#include <string>

#include "term/screen_image.h"

namespace tolv::term {

// Takes the controlling terminal: the character set of the user's locale
// (codeset.h), the terminal type's entry, the modes (no echo, no canonical
// input, ISIG kept so that Ctrl-C stays SIGINT, IXON off so that Ctrl-S and
// Ctrl-Q are keys), the alternate screen and the keypad's keys where the
// entry has them. False with a one-line reason when stdin/stdout is no
// terminal, TERM is unset, unknown or cannot address the cursor and clear
// the screen, or the locale's character set cannot show the screens; nothing
// has been sent to the terminal then. Registers its undo with the exit chain.
bool StartTerminal(std::string* why);

bool TerminalStarted();
// Leaves the terminal as it was found: its screen and cursor back, the
// shell's prompt on a fresh line below the tester's last row where there is
// no alternate screen, its modes as found. Output the terminal does not take
// within a bounded time is dropped. Idempotent.
void StopTerminal();

// Whether the terminal shows colours (and NO_COLOR is not set).
bool TerminalHasColours();

// Brings the terminal towards the screen: sends what brings what it was sent
// last to `screen`, as much as it takes now; the rest goes out as it takes
// more, from inside the waits. False (nothing done) while the terminal has
// not yet taken the last present: the next one makes the difference from
// that to the screen as it will be then, never a backlog of screens.
// `changed`: a cell may have changed since the last present; without it
// only the cursor and a redraw the terminal needs are looked at. Rows 1-24
// on a 24-row terminal; under 80x24 a one-line notice instead, "Terminal too
// small: 80x24 needed, this one is 79x25", cut at the width.
bool TerminalPresent(const ScreenImage& screen, bool changed);
// Whether the terminal needs the whole screen (Ctrl-L, a resize, a return
// from a stop): the next present sends it, changed or not.
bool TerminalWantsPresent();
// Whether the terminal has not yet taken all of the last present.
bool TerminalOutputPending();

// From now on a terminal too small for the screen shows `prompt` (ASCII) in
// place of the notice, and the keys typed meanwhile count: the user sees
// what answers it. The exit handler's ENTER prompt.
void ShowPromptWhenTooSmall(const std::string& prompt);

// Whether the decoder holds an ESC whose escape delay still runs; the time
// (monotonic ns) it is decided by, -1 when none is held.
int64_t TerminalKeyDueNs();

// The bell, for Sound and BEL; dropped while the terminal takes nothing.
void TerminalBell();

}  // namespace tolv::term
