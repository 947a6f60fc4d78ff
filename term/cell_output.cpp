// The changed cells as the terminal's own strings, from tables filled once.
#include "term/cell_output.h"

#include <cstring>
#include <vector>

#include "term/screen_image.h"

namespace tolv::term {
namespace {

// A change this few cells past the cursor on its row is reached by sending
// the unchanged cells between again: fewer bytes than an address.
constexpr int kMostCellsBridged = 4;

// The terminal's strings for cells, and the address of each cell, looked up
// at its first use. Written by StartCellOutput (the terminal, as it starts)
// and by Address as cells are sent.
struct CellOutputState {
  CellStrings strings;
  std::vector<std::string> addresses;
};
CellOutputState Cells;

const std::string& Address(int row, int column) {
  std::string& a =
      Cells.addresses[static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column)];
  if (a.empty() && Cells.strings.address != nullptr) a = Cells.strings.address(row, column);
  return a;
}

// Sends one row's changes. `look` is the look the terminal has now (-1: not
// known), and is left as the row leaves it.
void AppendRow(const uint8_t* now, const uint8_t* before, int row, int columns, int* look,
               std::string* out) {
  const size_t row_at = static_cast<size_t>(row) * kScreenColumns * 2;
  int cursor = -1;  // the column the cursor is at on this row, -1 elsewhere
  for (int column = 0; column < columns; ++column) {
    const size_t at = row_at + static_cast<size_t>(column) * 2;
    if (before != nullptr && std::memcmp(now + at, before + at, 2) == 0) continue;
    const bool bridged = cursor >= 0 && column - cursor <= kMostCellsBridged;
    const int from = bridged ? cursor : column;
    if (!bridged) *out += Address(row, column);
    for (int c = from; c <= column; ++c) {
      const size_t cell = row_at + static_cast<size_t>(c) * 2;
      const uint8_t attr = now[cell + 1];
      if (attr != *look) {
        *out += Cells.strings.looks[attr];
        *look = attr;
      }
      *out += Cells.strings.glyphs[now[cell]];
    }
    // Past the last column the cursor waits at the margin, wherever the
    // terminal puts it then: the next change sends its address.
    cursor = column + 1 < kScreenColumns ? column + 1 : -1;
  }
}

}  // namespace

void StartCellOutput(const CellStrings& strings) {
  Cells.strings = strings;
  Cells.addresses.assign(size_t{kScreenRows} * kScreenColumns, std::string());
}

void AppendCellChanges(const uint8_t* now, const uint8_t* before, int rows, bool last_cell_scrolls,
                       std::string* out) {
  if (before == nullptr) *out += Cells.strings.clear;
  if (rows > kScreenRows) rows = kScreenRows;
  int look = -1;
  for (int row = 0; row < rows; ++row) {
    const bool last = row == rows - 1;
    const int columns = last && last_cell_scrolls ? kScreenColumns - 1 : kScreenColumns;
    const size_t row_at = static_cast<size_t>(row) * kScreenColumns * 2;
    // A redraw changes a few rows: the others are passed over whole.
    if (before != nullptr &&
        std::memcmp(now + row_at, before + row_at, size_t{kScreenColumns} * 2) == 0) {
      continue;
    }
    AppendRow(now, before, row, columns, &look, out);
  }
  if (look >= 0) *out += Cells.strings.normal;
}

void AppendCursorMove(int row, int column, std::string* out) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  *out += Address(row, column);
}

}  // namespace tolv::term
