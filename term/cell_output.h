// The bytes that bring the user's terminal from one screen to the next: the
// terminal's own strings for a place and a look, looked up once when the
// terminal starts, then copied for every cell that changed. A present costs
// a few thousand instructions and one write, not a search for the cheapest
// cursor motion at every change.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tolv::term {

// The terminal's strings a present is made of, with their padding.
struct CellStrings {
  // The string that puts the cursor at a 0-based row and column.
  std::string (*address)(int row, int column) = nullptr;
  std::string clear;   // clears the whole terminal; a screen sent whole begins with it
  std::string normal;  // every attribute and colour back to the terminal's own
  // From any look, the look of each PC attribute byte.
  std::array<std::string, 256> looks;
  // Each character byte as the terminal shows it: one column each.
  std::array<std::string, 256> glyphs;
};

// Takes the strings of the terminal just started; the places looked up for
// an earlier one are forgotten.
void StartCellOutput(const CellStrings& strings);

// Appends to `out` what turns the first `rows` rows of `before` (at most the
// screen's 25) into those of `now` (both kVideoBytes, row after row,
// character then attribute). `before` null: the terminal's cells are unknown, and it is
// cleared and sent whole. The cell at the end of the last row is left out
// when `last_cell_scrolls` (a terminal that wraps there would scroll the
// screen). Ends with the normal look when it set another, which is how the
// terminal library expects to find the terminal.
void AppendCellChanges(const uint8_t* now, const uint8_t* before, int rows, bool last_cell_scrolls,
                       std::string* out);

// Appends the string that puts the cursor at `row`, `column`.
void AppendCursorMove(int row, int column, std::string* out);

}  // namespace tolv::term
