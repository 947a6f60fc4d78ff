// The virtual screen as the presenter (terminal.h) shows it: 80x25 cells of
// a code page 866 character and an attribute, and the cursor.
#pragma once

#include <cstdint>

namespace tolv::term {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;

// Video modes as the BIOS reports them.
constexpr uint8_t kModeBlackWhite = 2;  // 80x25 black and white
constexpr uint8_t kModeColour = 3;      // 80x25 colour
constexpr uint8_t kModeMonochrome = 7;  // monochrome adapter

struct ScreenImage {
  const uint8_t* cells;   // kVideoBytes: row after row, character first, attribute second
  uint16_t cursor_shape;  // a start scan line with bit 5 set hides the cursor
  int cursor_row;         // 0-based screen row and column of the cursor
  int cursor_column;
  // Where a hidden cursor stands on a terminal that cannot hide it: right
  // behind the last character written on the command row, where it covers
  // nothing the page shows; -1 for none yet (the cursor's own place then).
  int park_row = -1;
  int park_column = -1;
};

}  // namespace tolv::term
