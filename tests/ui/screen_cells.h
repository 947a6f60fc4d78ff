// Reading the virtual screen in the window kit's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "term/console.h"
#include "text/cp866.h"

namespace screen_cells {

using Snapshot = std::vector<uint8_t>;

inline Snapshot TakeSnapshot() {
  const uint8_t* v = tolv::term::VideoMemory();
  return Snapshot(v, v + tolv::term::kVideoBytes);
}

// The two bytes of cell (col, row), 1-based.
inline uint8_t* Cell(int col, int row) {
  return tolv::term::VideoMemory() + (row - 1) * 160 + (col - 1) * 2;
}

inline uint8_t CharIn(const Snapshot& s, int col, int row) {
  return s[static_cast<size_t>((row - 1) * 160 + (col - 1) * 2)];
}
inline uint8_t AttrIn(const Snapshot& s, int col, int row) {
  return s[static_cast<size_t>((row - 1) * 160 + (col - 1) * 2 + 1)];
}

// Characters of columns from..to of a row, as UTF-8.
inline std::string RowText(const Snapshot& s, int row, int from = 1, int to = 80) {
  std::string bytes;
  for (int col = from; col <= to; ++col) bytes += static_cast<char>(CharIn(s, col, row));
  return text::Cp866ToUtf8(bytes);
}
inline std::string RowText(int row, int from = 1, int to = 80) {
  return RowText(TakeSnapshot(), row, from, to);
}

}  // namespace screen_cells
