// What a present sends for the cells that changed, with strings that show
// where each address, look and character went.
#include "term/cell_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "term/screen_image.h"

namespace {

using tolv::term::kScreenColumns;
using tolv::term::kScreenRows;
using tolv::term::kVideoBytes;

// Row and column count from 0 here, unlike the 1-based coordinates of the console calls.
std::string Address(int row, int column) {
  return "<" + std::to_string(row) + "," + std::to_string(column) + ">";
}

// Addresses as <row,column>, looks as [attribute in hex], clear as C, the
// normal look as N, and each character as itself.
void StartWithMarks() {
  // Each string is distinct, so the output can be read back as a list of steps. The strings must
  // be installed before a test asks for output, because they are what gets appended.
  tolv::term::CellStrings s;
  s.address = Address;
  s.clear = "C";
  s.normal = "N";
  for (int b = 0; b < 256; ++b) {
    char look[8];
    std::snprintf(look, sizeof look, "[%02X]", b);
    s.looks[static_cast<size_t>(b)] = look;
    // The count-and-character constructor keeps byte 0 as a one-character string; building from a
    // C string would make it empty.
    s.glyphs[static_cast<size_t>(b)] = std::string(1, static_cast<char>(b));
  }
  tolv::term::StartCellOutput(s);
}

// A screen of dots in light grey on black.
std::vector<uint8_t> Dots() {
  std::vector<uint8_t> screen(kVideoBytes);
  for (int i = 0; i < kVideoBytes; i += 2) {
    screen[static_cast<size_t>(i)] = '.';
    screen[static_cast<size_t>(i) + 1] = 0x07;
  }
  return screen;
}

// A cell is two bytes, character then attribute. With 80 columns, row 3, column 56 starts at (3 *
// 80 + 56) * 2 = 592, and its attribute is at 593. Nothing checks the range, so callers must stay
// on the screen.
void Put(std::vector<uint8_t>* screen, int row, int column, char ch, uint8_t attr = 0x07) {
  const size_t at = (static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column)) * 2;
  (*screen)[at] = static_cast<uint8_t>(ch);
  (*screen)[at + 1] = attr;
}

// A null before stands for a terminal whose contents are unknown. The string starts empty on each
// call, so a result holds only that call's output.
std::string Changes(const std::vector<uint8_t>& now, const std::vector<uint8_t>* before,
                    int rows = kScreenRows, bool last_cell_scrolls = false) {
  std::string out;
  tolv::term::AppendCellChanges(now.data(), before ? before->data() : nullptr, rows,
                                last_cell_scrolls, &out);
  return out;
}

struct Cell {
  int row, column;
  char ch;
  uint8_t attr;
};

// The cells are laid over a screen of dots, and sent is the exact output expected when that screen
// was shown before.
struct ChangeCase {
  const char* what;
  std::vector<Cell> cells;
  int rows;
  bool last_cell_scrolls;
  std::string sent;
};

// Changes at columns 10 and 15 leave four dots between, which are sent again; at 10 and 16 the
// five dots cost more than a new address. A look stays in force across addresses, so it is not
// repeated. When nothing changed, even the closing N is absent.
TEST(CellOutput, SendsEachChangeAtItsPlaceInItsLook) {
  const ChangeCase kCases[] = {
      {"nothing changed", {}, kScreenRows, false, ""},
      {"one cell", {{3, 56, '7', 0x07}}, kScreenRows, false, "<3,56>[07]7N"},
      {"a run in one look",
       {{3, 56, '7', 0x07}, {3, 57, '8', 0x07}},
       kScreenRows,
       false,
       "<3,56>[07]78N"},
      {"a new look inside a run",
       {{3, 56, '7', 0x07}, {3, 57, '8', 0x1E}},
       kScreenRows,
       false,
       "<3,56>[07]7[1E]8N"},
      {"a change four cells on: the cells between go again",
       {{3, 10, 'a', 0x07}, {3, 15, 'b', 0x07}},
       kScreenRows,
       false,
       "<3,10>[07]a....bN"},
      {"a change five cells on: its own address",
       {{3, 10, 'a', 0x07}, {3, 16, 'b', 0x07}},
       kScreenRows,
       false,
       "<3,10>[07]a<3,16>bN"},
      {"the next row: its own address",
       {{3, 79, 'a', 0x07}, {4, 0, 'b', 0x07}},
       kScreenRows,
       false,
       "<3,79>[07]a<4,0>bN"},
      {"the last cell", {{24, 79, 'z', 0x70}}, kScreenRows, false, "<24,79>[70]zN"},
      {"the last cell where it would scroll",
       {{24, 78, 'y', 0x07}, {24, 79, 'z', 0x07}},
       kScreenRows,
       true,
       "<24,78>[07]yN"},
      {"a row below the terminal",
       {{23, 0, 'a', 0x07}, {24, 0, 'b', 0x07}},
       24,
       false,
       "<23,0>[07]aN"},
      {"the last row of a 24-row terminal where it would scroll",
       {{23, 78, 'y', 0x07}, {23, 79, 'z', 0x07}},
       24,
       true,
       "<23,78>[07]yN"},
  };
  StartWithMarks();
  const std::vector<uint8_t> before = Dots();
  for (const ChangeCase& c : kCases) {
    // A fresh copy for each case keeps one case's cells out of the next.
    std::vector<uint8_t> now = before;
    for (const Cell& cell : c.cells) Put(&now, cell.row, cell.column, cell.ch, cell.attr);
    EXPECT_EQ(Changes(now, &before, c.rows, c.last_cell_scrolls), c.sent) << c.what;
  }
}

// Cells the terminal's screen does not know are sent whole, after a clear,
// each look once where it begins.
TEST(CellOutput, AnUnknownTerminalIsClearedAndSentWhole) {
  StartWithMarks();
  std::vector<uint8_t> now = Dots();
  Put(&now, 0, 0, 'T', 0x1F);
  const std::string sent = Changes(now, nullptr);
  std::string expected = "C";
  for (int row = 0; row < kScreenRows; ++row) {
    expected += Address(row, 0);
    // The look returns to 07 at column 1 of row 0 and holds from there, so later rows carry an
    // address but no look.
    expected += row == 0 ? "[1F]T[07]" + std::string(79, '.') : std::string(80, '.');
  }
  expected += "N";
  EXPECT_EQ(sent, expected);
}

// All four moves append to one string, so output from an out-of-range move would show up beside
// the single valid address.
TEST(CellOutput, TheCursorGoesOnlyWhereTheScreenHasACell) {
  StartWithMarks();
  std::string out;
  tolv::term::AppendCursorMove(12, 40, &out);
  tolv::term::AppendCursorMove(kScreenRows, 0, &out);
  tolv::term::AppendCursorMove(0, kScreenColumns, &out);
  tolv::term::AppendCursorMove(-1, 3, &out);
  EXPECT_EQ(out, "<12,40>");
}

}  // namespace
