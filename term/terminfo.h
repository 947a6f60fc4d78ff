// What the terminal type's terminfo entry says, read through libtinfo
// (setupterm, tigetstr, tiparm): the strings of the cursor, the screen, the
// looks of the PC's attributes and the keys. Read once when the terminal
// starts; the presents then only copy them (cell_output.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "term/key_decoder.h"

namespace tolv::term {

// How the terminal shows the PC's 16 colours: none (monochrome: reverse
// video and bold), 8 with bold for the bright ones, all 16 as its own
// colours 0-15, or as the VGA palette's RGB values (a direct-colour entry).
enum class ColourKind { kNone, kEight, kSixteen, kDirect };

// The VGA palette: the PC's colour n (blue bit 0, green bit 1, red bit 2,
// bright bit 3) as 0xRRGGBB.
extern const uint32_t kVgaPalette[16];

struct TerminalStrings {
  ColourKind colours = ColourKind::kNone;
  std::string clear;   // clears the screen, cursor home
  std::string normal;  // every look back to the terminal's own
  // From any look, the look of each PC attribute byte.
  std::array<std::string, 256> looks;
  std::string hide_cursor, show_cursor;    // civis, cnorm; empty where it has none
  std::string enter_screen, leave_screen;  // smcup, rmcup: the alternate screen
  std::string keypad_on, keypad_off;       // smkx, rmkx: the keys as the entry names them
  std::string bell;
  // The terminal wraps at the right margin and does not wait there (am
  // without xenl): writing its last cell scrolls it.
  bool wraps_at_margin = false;
  // The entry's key strings beginning with ESC, with the PC keys they stand for.
  std::vector<KeyInput::Sequence> keys;
};

// Loads the entry of `term` for the terminal on fd (its padding follows the
// terminal's speed). False with a one-line reason when the entry is unknown
// or cannot address the cursor and clear the screen (TERM=dumb): every row
// would land on one line. The entry stays loaded for CursorAddressString.
bool LoadTerminfo(const char* term, int fd, std::string* why);
// Forgets the loaded entry.
void UnloadTerminfo();

// The strings of the loaded entry. Colours as the entry has them, none when
// no_colour (NO_COLOR).
TerminalStrings ReadTerminalStrings(bool no_colour);

// The string that puts the cursor at a 0-based row and column.
std::string CursorAddressString(int row, int column);

}  // namespace tolv::term
