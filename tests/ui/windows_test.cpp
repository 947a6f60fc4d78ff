// The window stack and its frames, rendered into the 80x25 screen.
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/console.h"
#include "tests/ui/screen_cells.h"
#include "text/cp866.h"
#include "ui/screen.h"

namespace {

using screen_cells::Cell;
using screen_cells::RowText;
using screen_cells::Snapshot;
using screen_cells::TakeSnapshot;

void FillPattern() {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Lower-case letters only, so neither a cleared cell nor a box-drawing character can look
      // like the pattern. Neighbours in a row are 7 letters apart, which makes a shift by one
      // column visible.
      Cell(col, row)[0] = static_cast<uint8_t>('a' + (col * 7 + row) % 26);
      // The largest value is 80 + 25 * 5 = 205, which fits in the byte.
      Cell(col, row)[1] = static_cast<uint8_t>(col + row * 5);
    }
  }
}

// The cells outside columns left..right, rows top..bottom equal the snapshot.
void ExpectUnchangedOutside(const Snapshot& before, int left, int top, int right, int bottom) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // The limits are inclusive and in screen columns and rows from 1, so callers pass the
      // frame's rectangle, not the inner area given to OpenWindow.
      if (col >= left && col <= right && row >= top && row <= bottom) continue;
      const size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
      // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them. It leaves
      // this helper only; the calling test goes on, already marked as failed.
      ASSERT_EQ(Cell(col, row)[0], before[at]) << "char at " << col << "," << row;
      ASSERT_EQ(Cell(col, row)[1], before[at + 1]) << "attr at " << col << "," << row;
    }
  }
}

// These are the console settings that a window must give back when it is closed or dropped. wmin
// and wmax hold the row in the high byte and the column in the low byte, from 0; x and y count
// from 1 inside that window.
struct ConsoleState {
  uint8_t attr;
  uint16_t wmin, wmax;
  int x, y;
  uint16_t shape;
};

ConsoleState Console() {
  return {tolv::term::TextAttr(), tolv::term::WindMin(), tolv::term::WindMax(),
          tolv::term::WhereX(),   tolv::term::WhereY(),  tolv::term::CursorShape()};
}

void ExpectConsole(const ConsoleState& want) {
  const ConsoleState now = Console();
  EXPECT_EQ(now.attr, want.attr);
  EXPECT_EQ(now.wmin, want.wmin);
  EXPECT_EQ(now.wmax, want.wmax);
  EXPECT_EQ(now.x, want.x);
  EXPECT_EQ(now.y, want.y);
  EXPECT_EQ(now.shape, want.shape);
}

// Each test starts on a page with a window, attribute and cursor position of its own, so a restore
// that merely went back to the defaults would fail. The window is set before the cursor, whose
// position counts from the window's corner: (7, 4) is row 6 of the screen.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::InitConsole();
    tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
    ui::InitWindowKit();
    // A page's console state, as the tester's pages leave it.
    tolv::term::Window(1, 3, 80, 24);
    tolv::term::SetTextAttr(0x1E);
    tolv::term::GotoXY(7, 4);
    tolv::term::SetCursorShape(tolv::term::kDefaultCursorShape);
  }
};

TEST_F(WindowsTest, WorkingTimePanel) {
  const Snapshot before = TakeSnapshot();
  const ConsoleState page = Console();
  // OpenWindow takes the inner area: columns 60 to 74 of row 22. The frame goes around it, in
  // columns 59 to 75 and rows 21 to 23.
  ui::OpenWindow(60, 22, 15, 1);
  EXPECT_EQ(tolv::term::WindMin(), (21 << 8) | 59);
  // The console window is the inner area without its frame; the last column is 60 + 15 - 1 = 74,
  // stored from 0 as 73.
  EXPECT_EQ(tolv::term::WindMax(), (21 << 8) | 73);
  // In CP866 each character is one byte, so the title's length is its width in columns: 7, where
  // UTF-8 would need 12 bytes. With its two spaces it leaves 15 - 9 = 6 line cells, three on each
  // side.
  ui::DrawFrame(text::Utf8ToCp866("Раб.вр."), "", ui::ColourScheme().NormalAttr, 2);
  // Columns 58 and 76 are read as well, to show that the frame does not spill over to either side.
  EXPECT_EQ(RowText(21, 58, 76), " ╔═══ Раб.вр. ═══╗ ");
  EXPECT_EQ(RowText(22, 58, 76), " ║               ║ ");
  EXPECT_EQ(RowText(23, 58, 76), " ╚═══════════════╝ ");
  EXPECT_EQ(RowText(21, 63, 71), " Раб.вр. ");
  // The frame in NormalAttr, the cleared inside in the page's text attribute.
  for (int row = 21; row <= 23; ++row) {
    for (int col = 59; col <= 75; ++col) {
      const bool inside = row == 22 && col >= 60 && col <= 74;
      EXPECT_EQ(Cell(col, row)[1], inside ? 0x1E : 0x07) << col << "," << row;
    }
  }
  ExpectUnchangedOutside(before, 59, 21, 75, 23);

  // Dropping takes the window off the stack and restores the console, but leaves the drawn panel
  // on the screen.
  ui::DropWindow();
  EXPECT_EQ(ui::OpenWindowCount(), 0);
  ExpectConsole(page);
  EXPECT_EQ(RowText(21, 59, 75), "╔═══ Раб.вр. ═══╗");
}

TEST_F(WindowsTest, TwoWindowsClosedRestoreEveryCellAndTheConsole) {
  FillPattern();
  const Snapshot before = TakeSnapshot();
  const ConsoleState page = Console();

  ui::OpenWindow(10, 5, 30, 8);
  ui::DrawFrame("Outer", "Foot", 0x1F, 1);
  // The 24 characters fit in the width of 30 and leave the cursor at column 25, so the state taken
  // below differs from that of a window just opened.
  tolv::term::Write("text through the console");
  const Snapshot outer = TakeSnapshot();
  const ConsoleState inOuter = Console();

  // This window overlaps the outer one and reaches beyond it: its frame covers columns 19 to 60,
  // the outer frame 9 to 40. Closing it must therefore bring back both parts of the outer window
  // and the pattern beside it.
  ui::OpenWindow(20, 8, 40, 10);
  // The cursor shape and the attribute are changed after the window was opened, so they belong to
  // it and must not survive its closing.
  ui::HideCursor();
  tolv::term::SetTextAttr(0x4F);
  ui::DrawFrame("Inner", "", 0x4F, 2);
  EXPECT_EQ(ui::OpenWindowCount(), 2);

  // Windows close in the reverse of the order they were opened, and each close returns to the
  // state just before its own OpenWindow.
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), outer);
  ExpectConsole(inOuter);

  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), before);
  ExpectConsole(page);
  EXPECT_EQ(ui::OpenWindowCount(), 0);

  // Once more: nothing open, nothing changes.
  ui::CloseWindow();
  ui::DropWindow();
  EXPECT_EQ(TakeSnapshot(), before);
  ExpectConsole(page);
  EXPECT_EQ(ui::OpenWindowCount(), 0);
}

// The outer window saved its cells before either frame was drawn, and its frame, columns 4 to 45
// and rows 4 to 15, encloses the inner one. Closing it thus also removes what the dropped window
// left behind.
TEST_F(WindowsTest, DropLeavesTheCellsAndTheOuterCloseStillRestores) {
  FillPattern();
  const Snapshot before = TakeSnapshot();
  ui::OpenWindow(5, 5, 40, 10);
  ui::DrawFrame("", "", 0x1F, 1);
  const ConsoleState inOuter = Console();
  ui::OpenWindow(10, 8, 10, 2);
  ui::DrawFrame("", "", 0x4F, 2);
  const Snapshot drawn = TakeSnapshot();
  ui::DropWindow();
  EXPECT_EQ(TakeSnapshot(), drawn);
  ExpectConsole(inOuter);
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), before);
}

TEST_F(WindowsTest, CursorHiddenInsideComesBackAndHiddenBeforeStaysHidden) {
  ui::OpenWindow(10, 10, 5, 1);
  ui::HideCursor();
  ui::CloseWindow();
  EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);

  ui::HideCursor();
  // The hidden shape is read back rather than written out here, so the test does not depend on the
  // value HideCursor uses. This half also covers DropWindow, the first half CloseWindow.
  const uint16_t hidden = tolv::term::CursorShape();
  ui::OpenWindow(10, 10, 5, 1);
  ui::SetCursorShape(tolv::term::kDefaultCursorShape);
  ui::DropWindow();
  EXPECT_EQ(tolv::term::CursorShape(), hidden);
}

// A text takes two spaces besides its own length and must leave at least one line cell: in width
// 10 that allows 1 + 1 + 7 + 1. Eight characters would fill the edge completely, so the text is
// left out as a whole, not cut. The same limit holds for the foot.
TEST_F(WindowsTest, TitleOfWidthMinusThreeIsDrawnOneMoreIsNot) {
  ui::OpenWindow(11, 5, 10, 3);  // inner columns 11..20
  ui::DrawFrame("1234567", "abcdefg", 0x1F, 2);
  EXPECT_EQ(RowText(4, 10, 21), "╔═ 1234567 ╗");
  EXPECT_EQ(RowText(8, 10, 21), "╚═ abcdefg ╝");
  // The text goes into the character bytes only: the line's attribute stays.
  for (int col = 10; col <= 21; ++col) EXPECT_EQ(Cell(col, 4)[1], 0x1F) << col;
  ui::CloseWindow();

  ui::OpenWindow(11, 5, 10, 3);
  ui::DrawFrame("12345678", "abcdefgh", 0x1F, 2);
  EXPECT_EQ(RowText(4, 10, 21), "╔══════════╗");
  EXPECT_EQ(RowText(8, 10, 21), "╚══════════╝");
  ui::CloseWindow();
}

struct CentreCase {
  int width;
  const char* title;
  const char* top;  // columns 10 .. 11 + width
};
// The line cells left over are width - length - 2, and an odd one goes to the left: "abc" in 10
// leaves 5, split into 3 and 2. In width 4 the limit is one character, so "ab" is not drawn. An
// empty title leaves the line unbroken, without the two spaces.
const CentreCase kCentreCases[] = {
    {10, "ab", "┌─── ab ───┐"}, {10, "abc", "┌─── abc ──┐"}, {11, "abc", "┌─── abc ───┐"},
    {4, "a", "┌─ a ┐"},         {4, "ab", "┌────┐"},         {10, "", "┌──────────┐"},
};

TEST_F(WindowsTest, TitleCentredWithTheOddCellOnTheLeft) {
  for (const CentreCase& c : kCentreCases) {
    ui::OpenWindow(11, 5, static_cast<uint8_t>(c.width), 1);
    ui::DrawFrame(c.title, "", 0x07, 1);
    EXPECT_EQ(RowText(4, 10, 11 + c.width), c.top) << "[" << c.title << "] in " << c.width;
    ui::CloseWindow();
  }
}

TEST_F(WindowsTest, DrawFrameClearsTheWindowInTheTextAttribute) {
  FillPattern();
  ui::OpenWindow(5, 5, 4, 2);
  // The attribute must be set between opening and drawing: DrawFrame clears the inside in the
  // console's current attribute, while the frame takes the one passed to it.
  tolv::term::SetTextAttr(0x2A);
  ui::DrawFrame("", "", 0x1F, 1);
  for (int row = 5; row <= 6; ++row) {
    EXPECT_EQ(RowText(row, 5, 8), "    ");
    for (int col = 5; col <= 8; ++col) EXPECT_EQ(Cell(col, row)[1], 0x2A);
  }
  // The cursor stays where the clear put it.
  EXPECT_EQ(tolv::term::WhereX(), 1);
  EXPECT_EQ(tolv::term::WhereY(), 1);
}

// Windows at the screen's edges: the frame and the saved area stop there.
struct EdgeCase {
  // Given to SCOPED_TRACE, so that a failure names the case it came from.
  const char* name;
  uint8_t x, y, w, h;
  int left, top, right, bottom;                   // the frame's rectangle on the screen
  std::vector<std::pair<int, const char*>> rows;  // row, columns left..right
};

// A side that would fall off the screen is not drawn, and the remaining ones keep their places:
// with the window at column 1 the title still has 4 line cells before it and 3 after. In the row 1
// case the title disappears together with the top edge, and the foot remains.
const EdgeCase kEdgeCases[] = {
    {"column 1",
     1,
     5,
     10,
     2,
     1,
     4,
     11,
     7,
     {{4, "──── T ───┐"}, {5, "          │"}, {6, "          │"}, {7, "──── F ───┘"}}},
    {"column 80",
     71,
     5,
     10,
     1,
     70,
     4,
     80,
     6,
     {{4, "┌──── T ───"}, {5, "│          "}, {6, "└──── F ───"}}},
    {"row 1",
     10,
     1,
     10,
     2,
     9,
     1,
     20,
     3,
     {{1, "│          │"}, {2, "│          │"}, {3, "└──── F ───┘"}}},
    {"ends in row 25",
     10,
     24,
     10,
     2,
     9,
     23,
     20,
     25,
     {{23, "┌──── T ───┐"}, {24, "│          │"}, {25, "?          ?"}}},
    {"whole screen", 1, 1, 80, 25, 1, 1, 80, 25, {{1, ""}, {25, ""}}},
};

TEST_F(WindowsTest, WindowsAtTheScreenEdges) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    FillPattern();
    const Snapshot before = TakeSnapshot();
    ui::OpenWindow(c.x, c.y, c.w, c.h);
    ui::DrawFrame("T", "F", 0x1F, 1);
    for (const auto& [row, want] : c.rows) {
      std::string expect = want;
      // An empty entry stands for 80 spaces: a window over the whole screen has no room for a
      // frame and shows only its cleared inside.
      if (expect.empty()) expect = std::string(80, ' ');
      // '?': a cell the frame must leave as it was (no side in row 25).
      if (expect.find('?') != std::string::npos) {
        EXPECT_EQ(Cell(c.left, row)[0],
                  before[static_cast<size_t>((row - 1) * 160 + (c.left - 1) * 2)]);
        EXPECT_EQ(Cell(c.right, row)[0],
                  before[static_cast<size_t>((row - 1) * 160 + (c.right - 1) * 2)]);
        // Between the two untouched side cells the row is still part of the window and must have
        // been cleared.
        EXPECT_EQ(RowText(row, c.left + 1, c.right - 1), expect.substr(1, expect.size() - 2));
      } else {
        EXPECT_EQ(RowText(row, c.left, c.right), expect) << "row " << row;
      }
    }
    // Checked before the close, while the window is still drawn; afterwards everything is restored
    // and a stray write inside the saved area would no longer show.
    ExpectUnchangedOutside(before, c.left, c.top, c.right, c.bottom);
    ui::CloseWindow();
    EXPECT_EQ(TakeSnapshot(), before);
  }
}

struct StyleCase {
  uint8_t style;
  uint8_t chars[8];  // top-left, top, top-right, left, bottom-left, bottom, bottom-right, right
};
// Styles 0 to 2 have separate characters for sides and corners, and 3 to 6 use one block character
// all round. From 7 on the style number is itself the character, as 0x2A and 0xFF show.
const StyleCase kStyleCases[] = {
    {0, {0xDE, 0xDF, 0xDD, 0xDE, 0xDE, 0xDC, 0xDD, 0xDD}},
    {1, {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9, 0xB3}},
    {2, {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC, 0xBA}},
    {3, {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}},
    {4, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1}},
    {5, {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2}},
    {6, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB}},
    {7, {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}},
    {0x2A, {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A}},
    {0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST_F(WindowsTest, EveryFrameStyle) {
  // Inner area columns 5..7, rows 5..6: frame columns 4 and 8, rows 4 and 7.
  const int at[8][2] = {{4, 4}, {5, 4}, {8, 4}, {4, 5}, {4, 7}, {6, 7}, {8, 7}, {8, 6}};
  // The positions above are column and row pairs in the same order as the chars of StyleCase, so
  // index i means the same place in both.
  for (const StyleCase& c : kStyleCases) {
    FillPattern();
    ui::OpenWindow(5, 5, 3, 2);
    ui::DrawFrame("", "", 0x3C, c.style);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(Cell(at[i][0], at[i][1])[0], c.chars[i]) << "style " << int(c.style) << " #" << i;
      EXPECT_EQ(Cell(at[i][0], at[i][1])[1], 0x3C) << "style " << int(c.style) << " #" << i;
    }
    ui::CloseWindow();
  }
}

struct OffScreenCase {
  uint8_t x, y, w, h;
};
// The first case would end at column 94 and row 29. In the second, 200 + 100 is 300, more than a
// byte can hold.
const OffScreenCase kOffScreenCases[] = {
    {75, 20, 20, 10},  // past column 80 and row 25
    {200, 3, 100, 2},  // right edge wraps below the left
    {0, 0, 5, 5},      // column and row 0
    {10, 10, 0, 0},    // empty
};

TEST_F(WindowsTest, RectanglesLeavingTheScreenTouchOnlyScreenCells) {
  for (const OffScreenCase& c : kOffScreenCases) {
    FillPattern();
    const Snapshot before = TakeSnapshot();
    const ConsoleState page = Console();
    ui::OpenWindow(c.x, c.y, c.w, c.h);
    // Nothing is drawn in between, so this checks the saving and restoring alone: whatever part of
    // the rectangle is off the screen, the pair must leave cells and console as they were.
    ui::CloseWindow();
    EXPECT_EQ(TakeSnapshot(), before) << int(c.x) << "," << int(c.y);
    ExpectConsole(page);
  }
}

}  // namespace
