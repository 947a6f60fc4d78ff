// A framed, multi-column list with a moving bar, scrolling and search.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "term/keyboard.h"

namespace ui {

constexpr uint8_t kKeepOnScreen = 0x80;  // Mode bit 7: drop the window at the end

// SearchMode, the low seven bits of Mode. The tester's one list uses
// kSearchNone; the others are the window kit's, run by its tests alone.
constexpr uint8_t kSearchNone = 0;         // typed characters are ignored
constexpr uint8_t kSearchInitial = 1;      // a character jumps to the next item it begins
constexpr uint8_t kSearchInitialPick = 2;  // as 1; the only item it begins is picked at once
constexpr uint8_t kSearchPrefix = 3;     // a typed prefix; a character matching nothing is dropped
constexpr uint8_t kSearchPrefixNew = 4;  // 4 and up: as 3, but such a text stays, no item current

// Where the list stands: its first item cell at column x, row y (1-based
// screen positions, inside the frame), item_width characters of each item
// shown (also the search text's room), rows per column (lowered to the
// number of items) and columns side by side, at least 1 each.
struct ListGeometry {
  uint8_t x, y;
  uint8_t item_width;
  uint8_t rows, columns;
};

// The list's frame: its style (windows.h) and the texts centred in its top
// and bottom lines.
struct ListFrame {
  uint8_t style;
  std::string title;
  std::string footer;
};

// Indexes into the items, 1 for the first: the first visible item and the
// item under the bar (0: none). Kept by the caller from one call to the next.
struct ListPosition {
  int16_t top = 1;
  int16_t current = 1;
};

// Shows items (read where the caller keeps them, never copied) until a key
// ends the list, and returns that key: ch ENTER (0D, also the pick of
// kSearchInitialPick), ESC (1B), Backspace (08) that edited nothing, another
// control code, or 0 for an extended key the list does not use, with its scan
// code (F8: 42 hex). position comes back as the list ended; mode is a
// SearchMode, with kKeepOnScreen to leave the list drawn. An empty list draws
// nothing and returns ESC with no item current.
tolv::term::Key PickList(const ListGeometry& geometry, const ListFrame& frame,
                         std::span<const std::string> items, ListPosition& position, uint8_t mode);

// The search text as the last list left it.
const std::string& SearchText();

}  // namespace ui
