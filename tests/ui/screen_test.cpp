// Screen cells, the colour scheme with its monochrome switch, the cursor.
#include "ui/screen.h"
#include "tests/ui/screen_cells.h"

#include <gtest/gtest.h>

#include <cstring>

#include "term/console.h"
#include "ui/windows.h"

namespace {

using screen_cells::Cell;

// Every cell gets a character and an attribute of its own, so that a write
// to the wrong cell shows.
void FillPattern() {
  // The pattern uses letters alone, so no cell holds a space beforehand and a cleared cell shows
  // at once: cell (1, 1) gets 'C' and cell (80, 25) gets 'B'.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell(col, row)[0] = static_cast<uint8_t>('A' + (col + row) % 26);
      // The largest value is 80 + 25 * 3 = 155, so nothing is lost in the cast to a byte, and an
      // attribute above 155 cannot come from the pattern.
      Cell(col, row)[1] = static_cast<uint8_t>(col + row * 3);
    }
  }
}

// The BIOS mode is set before InitWindowKit, because the kit chooses its colour scheme from the
// mode at that call. Tests that need another scheme must set the mode and initialise again.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::InitConsole();
    tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
    ui::InitWindowKit();
  }
};

struct ModeCase {
  uint8_t mode;
  ui::ColourSchemeRecord want;
};
constexpr ui::ColourSchemeRecord kColour = {0x07, 0x1E, 0x5E, 0x1F, 0x70, 0x4F};
// The two schemes without colour differ only in their third value, 0x78 here against 0x70 for the
// monochrome adapter, so that value tells mode 7 from modes 0, 2, 4 and 6.
constexpr ui::ColourSchemeRecord kBlackWhite = {0x07, 0x0F, 0x78, 0x0F, 0x70, 0x0F};
constexpr ui::ColourSchemeRecord kMonoAdapter = {0x07, 0x0F, 0x70, 0x0F, 0x70, 0x0F};
// Modes 8, 0x13 and 0xFF show that a mode outside 0 to 7 gets the colour scheme, even when its
// number is even.
const ModeCase kModeCases[] = {
    {0, kBlackWhite}, {1, kColour},    {2, kBlackWhite}, {3, kColour},
    {4, kBlackWhite}, {5, kColour},    {6, kBlackWhite}, {7, kMonoAdapter},
    {8, kColour},     {0x13, kColour}, {0xFF, kColour},
};

TEST_F(ScreenTest, InitPicksTheSchemeByBiosMode) {
  for (const ModeCase& c : kModeCases) {
    // Monochrome first, so a colour mode must bring the colour values back.
    tolv::term::SetBiosVideoMode(tolv::term::kModeMonochrome);
    ui::InitWindowKit();
    tolv::term::SetBiosVideoMode(c.mode);
    // Filled between the two initialisations, so the blanks checked below can only come from the
    // second one.
    FillPattern();
    ui::InitWindowKit();
    const ui::ColourSchemeRecord& s = ui::ColourScheme();
    // The mode is cast to int because a uint8_t would be streamed as a character.
    EXPECT_EQ(s.NormalAttr, c.want.NormalAttr) << "mode " << int(c.mode);
    EXPECT_EQ(s.ListAttr, c.want.ListAttr) << "mode " << int(c.mode);
    EXPECT_EQ(s.BarAttr, c.want.BarAttr) << "mode " << int(c.mode);
    EXPECT_EQ(s.BoxAttr, c.want.BoxAttr) << "mode " << int(c.mode);
    EXPECT_EQ(s.InputAttr, c.want.InputAttr) << "mode " << int(c.mode);
    EXPECT_EQ(s.AlertAttr, c.want.AlertAttr) << "mode " << int(c.mode);
    // Either text mode clears the screen and takes the whole of it.
    EXPECT_EQ(Cell(1, 1)[0], ' ') << "mode " << int(c.mode);
    EXPECT_EQ(Cell(80, 25)[0], ' ') << "mode " << int(c.mode);
    // The window corners are packed as row in the high byte and column in the low byte, both from
    // 0: 0x184F is row 24, column 79.
    EXPECT_EQ(tolv::term::WindMin(), 0x0000);
    EXPECT_EQ(tolv::term::WindMax(), 0x184F);
  }
}

// On a PC the monochrome adapter has its text memory at a segment of its own; here a cell written
// in mode 7 must land in the same buffer that Cell reads.
TEST_F(ScreenTest, MonochromeAdapterDrawsOnTheSameScreen) {
  tolv::term::SetBiosVideoMode(tolv::term::kModeMonochrome);
  ui::InitWindowKit();
  ui::PutCell(3, 2, 'Q', 0x70);
  EXPECT_EQ(Cell(3, 2)[0], 'Q');
  EXPECT_EQ(Cell(3, 2)[1], 0x70);
}

TEST_F(ScreenTest, InitLeavesNoWindowOpen) {
  ui::OpenWindow(10, 5, 20, 3);
  ui::OpenWindow(12, 6, 5, 1);
  // Without this check the zero below would also pass if no window had ever been opened.
  ASSERT_EQ(ui::OpenWindowCount(), 2);
  ui::InitWindowKit();
  EXPECT_EQ(ui::OpenWindowCount(), 0);
}

TEST_F(ScreenTest, PaintAttrRunPaintsNPlusOneCellsOfTheRow) {
  FillPattern();
  uint8_t before[tolv::term::kVideoBytes];
  std::memcpy(before, tolv::term::VideoMemory(), sizeof before);
  // Column and row count from 0 here while Cell counts from 1: start 4 with n = 18 covers columns
  // 5 to 23, 19 cells, in row 7.
  ui::PaintAttrRun(4, 6, 18, ui::ColourScheme().BarAttr);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // A cell takes two bytes and a row 160, so column 5 of row 7 is at 6 * 160 + 4 * 2 = 968,
      // with its attribute one byte further.
      const size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
      EXPECT_EQ(Cell(col, row)[0], before[at]) << col << "," << row;
      const bool painted = row == 7 && col >= 5 && col <= 23;
      EXPECT_EQ(Cell(col, row)[1], painted ? 0x5E : before[at + 1]) << col << "," << row;
    }
  }
}

struct RunCase {
  uint8_t col, row, n;
  int first, last;  // 1-based columns painted in row + 1; first > last: none
};
// The end column is computed in a byte before it is cut at the edge: 250 + 10 gives 260, which
// wraps to 4, below the start, while 70 + 20 gives 90 and is cut at the last column.
const RunCase kRunCases[] = {
    {0, 0, 0, 1, 1},       // one cell
    {0, 24, 79, 1, 80},    // the whole last row
    {250, 3, 10, 1, 0},    // col + n wraps to 4: nothing
    {1, 3, 255, 1, 0},     // wraps to 0: nothing
    {70, 24, 20, 71, 80},  // runs off the right edge: cut there
    {200, 3, 10, 1, 0},    // wholly off the screen
};

TEST_F(ScreenTest, PaintAttrRunWrapsAndStaysOnTheScreen) {
  for (const RunCase& c : kRunCases) {
    FillPattern();
    uint8_t before[tolv::term::kVideoBytes];
    std::memcpy(before, tolv::term::VideoMemory(), sizeof before);
    // 0xAB is 171, above the pattern's largest attribute, so a painted cell cannot be mistaken for
    // an untouched one.
    ui::PaintAttrRun(c.col, c.row, c.n, 0xAB);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
        const bool painted = row == c.row + 1 && col >= c.first && col <= c.last;
        ASSERT_EQ(Cell(col, row)[1], painted ? 0xAB : before[at + 1])
            << "run " << int(c.col) << "+" << int(c.n) << " at " << col << "," << row;
      }
    }
  }
}

TEST_F(ScreenTest, CellsOffTheScreenAreIgnored) {
  FillPattern();
  uint8_t before[tolv::term::kVideoBytes];
  std::memcpy(before, tolv::term::VideoMemory(), sizeof before);
  // The first four points lie one step beyond each edge. Without a column check, (81, 1) would
  // come to offset 160, which is the first cell of row 2.
  const int off[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 3}, {300, 300}};
  for (const auto& p : off) {
    ui::PutCell(p[0], p[1], 'Z', 0x11);
    ui::PutChar(p[0], p[1], 'Z');
    EXPECT_EQ(ui::CellChar(p[0], p[1]), ' ');
    EXPECT_EQ(ui::CellAttr(p[0], p[1]), 0);
  }
  EXPECT_EQ(std::memcmp(before, tolv::term::VideoMemory(), sizeof before), 0);
}

TEST_F(ScreenTest, CellAddressing) {
  ui::PutCell(80, 25, 'x', 0x1F);
  ui::PutCell(1, 2, 'y', 0x4F);
  ui::PutChar(1, 2, 'z');
  // The last cell is at 24 * 160 + 79 * 2 = 3998, and its attribute is the final byte of the
  // 4000-byte screen.
  EXPECT_EQ(tolv::term::VideoMemory()[24 * 160 + 79 * 2], 'x');
  EXPECT_EQ(tolv::term::VideoMemory()[24 * 160 + 79 * 2 + 1], 0x1F);
  EXPECT_EQ(ui::CellChar(1, 2), 'z');
  // PutChar replaced 'y' by 'z' but must leave the attribute that PutCell wrote.
  EXPECT_EQ(ui::CellAttr(1, 2), 0x4F);
  EXPECT_EQ(tolv::term::VideoMemory()[160], 'z');
}

TEST_F(ScreenTest, CursorShape) {
  ui::SetCursorShape(0x0D0E);
  EXPECT_EQ(tolv::term::CursorShape(), 0x0D0E);
  ui::HideCursor();
  // Bit 5 of the start-line byte, 0x20, is what hides a PC text cursor; the end line in the low
  // byte is left open.
  EXPECT_EQ(tolv::term::CursorShape() >> 8, 0x20);
}

}  // namespace
