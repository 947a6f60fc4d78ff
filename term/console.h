// The text console: a virtual 80x25 screen of code page 866 cells with a
// window, a cursor and a text attribute, as the PC's console library kept them.
// The window kit writes the cells directly (VideoMemory); everything else goes
// through the console's window. The screen reaches the real terminal through
// the presenter (terminal.h) at the waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/screen_image.h"

namespace tolv::term {

// The screen: cell (x, y), 1-based, is at byte (y - 1) * 160 + (x - 1) * 2,
// character first, attribute second. After writing it directly, call
// VideoChanged so that the presenter sends the change.
uint8_t* VideoMemory();
void VideoChanged();

// The BIOS video mode found at start: 7 when the terminal shows no colours
// (or NO_COLOR is set), else 3. Tests may set it before InitWindowKit.
uint8_t BiosVideoMode();
void SetBiosVideoMode(uint8_t mode);
// Text mode 2 or 3: clears the screen, sets the full-screen window, attribute 07.
void TextMode(uint8_t mode);

// Cursor shape word: high byte start scan line, low byte end scan line. A
// start line with bit 5 set hides the cursor.
uint16_t CursorShape();
void SetCursorShape(uint16_t shape);
constexpr uint16_t kDefaultCursorShape = 0x0607;

// Console window, 1-based corners; an empty rectangle or one that leaves the
// screen is ignored. A valid one puts the cursor at its top-left.
void Window(int left, int top, int right, int bottom);
// The window's corners, 0-based: low byte column, high byte row.
uint16_t WindMin();
uint16_t WindMax();
// The window's width in columns and height in rows.
int WindowWidth();
int WindowHeight();

void ClrScr();              // spaces in the text attribute, cursor to the top-left
void ClrEol();              // from the cursor to the window's right edge
void GotoXY(int x, int y);  // relative to the window; outside it: ignored
int WhereX();
int WhereY();

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);

// Writes code page 866 bytes at the cursor: CR to column 1; LF to the next
// row, scrolling the window up on its last row; BS one column left; BEL rings
// the bell; every other byte is a glyph, wrapping at the window's right edge.
// Acts on a pending Ctrl-C (CheckBreak) first: it asks for the end (exit.h)
// and the write goes on.
void Write(std::string_view bytes);
void WriteLn(std::string_view bytes = {});

// Ctrl-Break checking: while on, a Ctrl-C noticed by the console (on a write,
// a key read or PollBreak) asks for the end with status 255 (exit.h).
void SetCheckBreak(bool on);
bool CheckBreak();
// The empty write with its flush: acts on a pending Ctrl-C, SIGTERM, SIGHUP or
// SIGQUIT, each a request to end; returns in every case. Presents the screen
// when the last present is at least 40 ms old, or a key was taken since.
void PollBreak();

// The PC speaker: Sound rings the terminal bell once; NoSound does nothing.
void Sound(int hz);
void NoSound();
// Presents the screen, then sleeps in the one wait (the keys are read
// meanwhile); a signal, or an end asked for, ends the sleep, and a pending
// signal is acted on afterwards.
void Delay(int ms);

// Sends the screen to the terminal if it changed (no-op without a terminal),
// as much as the terminal takes now; never waits for it. The waits present
// by themselves once a change has waited 40 ms past the last present (a
// silent line's wait is ended for it).
void Present();
// A key was taken: the page it brings is shown as soon as it is written, at
// the next wait (PollBreak, or the wait's own present), not 40 ms later.
void PresentSoon();

// A redraw that must reach the terminal whole (one answer's values): no
// present between its first write and its last, even at a wait inside it,
// where the terminal keeps showing the screen as it was before. Scopes nest.
void BeginWholeRedraw();
void EndWholeRedraw();
class WholeRedraw {
 public:
  WholeRedraw() { BeginWholeRedraw(); }
  ~WholeRedraw() { EndWholeRedraw(); }
  WholeRedraw(const WholeRedraw&) = delete;
  WholeRedraw& operator=(const WholeRedraw&) = delete;
};

// Start-up of the console: blank screen, full window, attribute 07; with a
// terminal started, the video mode its colours call for, and the console's
// party of the one wait (wait.h), which presents a change that is due.
void InitConsole();

}  // namespace tolv::term
