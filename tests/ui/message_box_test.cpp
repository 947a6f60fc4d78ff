// The message box: the box as drawn, the key it returns, the screen after it.
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/console.h"
#include "term/keyboard.h"
#include "tests/ui/screen_cells.h"
#include "text/cp866.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace {

using screen_cells::Cell;
using screen_cells::RowText;
using screen_cells::Snapshot;
using screen_cells::TakeSnapshot;

// The box measures and centres its strings by the byte, one byte to a cell, so Cyrillic must be
// turned into code page 866 first; in UTF-8 each such letter would count as two. Plain ASCII
// literals have the same bytes in both and are passed without this.
std::string Cp(const char* utf8) {
  return text::Utf8ToCp866(utf8);
}

// Every cell gets a pair of character and attribute that no other cell has, so a cell restored
// from the wrong place shows up. The attribute runs from 3 to 185 and never wraps; cells that
// share one, such as (1,3) and (2,1), differ in the character.
void FillPattern() {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell(col, row)[0] = static_cast<uint8_t>('A' + (col * 3 + row) % 26);
      Cell(col, row)[1] = static_cast<uint8_t>(col * 2 + row);
    }
  }
}

// The cells of columns left..right, rows top..bottom all carry attr, and
// every cell outside them equals the snapshot.
void ExpectBoxOnly(const Snapshot& before, int left, int top, int right, int bottom, uint8_t attr) {
  // Inside the box only the attribute is checked, so its characters need their own RowText checks.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = col >= left && col <= right && row >= top && row <= bottom;
      // The snapshot has 160 bytes a row, two a cell, from zero: column 35 of row 8 is at 7 * 160
      // + 34 * 2 = 1188.
      const size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
      if (inside) {
        ASSERT_EQ(Cell(col, row)[1], attr) << col << "," << row;
      } else {
        ASSERT_EQ(Cell(col, row)[0], before[at]) << col << "," << row;
        ASSERT_EQ(Cell(col, row)[1], before[at + 1]) << col << "," << row;
      }
    }
  }
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::InitConsole();
    tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
    ui::InitWindowKit();
    tolv::term::ResetKeyboard();
    // The window, attribute and cursor differ from a full screen with the cursor at home, so a box
    // that restored mere defaults would be caught. GotoXY comes after Window because its position
    // counts from the window's corner.
    tolv::term::Window(1, 3, 80, 24);
    tolv::term::SetTextAttr(0x07);
    tolv::term::GotoXY(3, 5);
    tolv::term::SetCursorShape(tolv::term::kDefaultCursorShape);
    FillPattern();
  }
  void TearDown() override { tolv::term::ResetKeyboard(); }
};

TEST_F(MessageBoxTest, NoFaultsNotice) {
  const Snapshot before = TakeSnapshot();
  // Column 10, row 7 is the place of the text's first character, not of the frame. The text has 25
  // characters and fills columns 10 to 34, so the frame takes columns 9 to 35 and rows 6 to 8.
  ASSERT_TRUE(ui::OpenMessageBox(10, 7, ui::ColourScheme().BoxAttr, Cp(" Сообщение:      "),
                                 Cp(" ENTER / ESC "), Cp(" Ошибки отсутствуют      ")));
  EXPECT_EQ(RowText(6, 9, 35), "╔═══  Сообщение:       ═══╗");
  EXPECT_EQ(RowText(7, 9, 35), "║ Ошибки отсутствуют      ║");
  EXPECT_EQ(RowText(8, 9, 35), "╚═════  ENTER / ESC  ═════╝");
  ExpectBoxOnly(before, 9, 6, 35, 8, 0x1F);
  // Bit 5 in the high byte of a BIOS cursor shape hides the cursor.
  EXPECT_EQ(tolv::term::CursorShape() >> 8, 0x20);
  // WindMin and WindMax count from zero, row in the high byte: the window is the text line alone,
  // row 7, columns 10 to 34, without the frame.
  EXPECT_EQ(tolv::term::WindMin(), (6 << 8) | 9);
  EXPECT_EQ(tolv::term::WindMax(), (6 << 8) | 33);
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), before);
}

TEST_F(MessageBoxTest, ClearAllConfirmation) {
  const Snapshot before = TakeSnapshot();
  ASSERT_TRUE(ui::OpenMessageBox(10, 10, ui::ColourScheme().AlertAttr, Cp("**ВНИМАНИЕ**"),
                                 Cp("Подтвердите вводом\"J\"   "),
                                 Cp("Вы действительно хотите стереть все ошибки?")));
  // When the line left over is odd, the longer part goes to the left: 43 columns less the title's
  // 12 and its two spaces leave 29, split 15 and 14.
  EXPECT_EQ(RowText(9, 9, 53), "╔═══════════════ **ВНИМАНИЕ** ══════════════╗");
  EXPECT_EQ(RowText(10, 9, 53), "║Вы действительно хотите стереть все ошибки?║");
  EXPECT_EQ(RowText(11, 9, 53), "╚═════════ Подтвердите вводом\"J\"    ════════╝");
  ExpectBoxOnly(before, 9, 9, 53, 11, 0x4F);
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), before);
}

// A title needs its own length, a space on each side and at least one line character: 7 + 3 = 10
// fits a text of 10, 8 + 3 does not. The footer keeps the same rule.
TEST_F(MessageBoxTest, TitleTooLongIsNotShown) {
  // Text of 10: a title of 7 fits, one of 8 does not.
  ASSERT_TRUE(ui::OpenMessageBox(20, 5, 0x1F, "1234567", "12345678", "0123456789"));
  EXPECT_EQ(RowText(4, 19, 30), "╔═ 1234567 ╗");
  EXPECT_EQ(RowText(6, 19, 30), "╚══════════╝");
  ui::CloseWindow();
  ASSERT_TRUE(ui::OpenMessageBox(20, 5, 0x1F, "12345678", "", "0123456789"));
  EXPECT_EQ(RowText(4, 19, 30), "╔══════════╗");
  ui::CloseWindow();
}

TEST_F(MessageBoxTest, BoxesAtTheScreenEdges) {
  const Snapshot before = TakeSnapshot();
  // Text in column 1 and row 25: no left side, no bottom line, no side in row 25.
  ASSERT_TRUE(ui::OpenMessageBox(1, 25, 0x1F, "T", "F", "abcd"));
  EXPECT_EQ(RowText(24, 1, 5), "═ T ╗");
  EXPECT_EQ(RowText(25, 1, 4), "abcd");
  EXPECT_EQ(Cell(5, 25)[0], before[24 * 160 + 4 * 2]);
  ui::CloseWindow();
  // The first box must be gone without a trace here, as the same snapshot also judges the second
  // one.
  EXPECT_EQ(TakeSnapshot(), before);
  // Ending in column 80 on row 1: no top line, no right side.
  ASSERT_TRUE(ui::OpenMessageBox(77, 1, 0x1F, "T", "F", "wxyz"));
  EXPECT_EQ(RowText(1, 76, 80), "║wxyz");
  EXPECT_EQ(RowText(2, 76, 80), "╚═ F ");
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), before);
}

struct KeyCase {
  tolv::term::KeyEvent key;
  uint8_t want;
};
// 'J' and 'j' share a scan code, so only the character code shows that the box does not fold case.
// A0 is a Cyrillic letter, above the ASCII range.
const KeyCase kKeyCases[] = {
    {{0x1B, tolv::term::scan::kEscape}, 0x1B},
    {{0x0D, tolv::term::scan::kEnter}, 0x0D},
    {{'J', 0x24}, 'J'},
    {{'j', 0x24}, 'j'},
    {{' ', 0x39}, ' '},
    {{0xA0, 0x21}, 0xA0},
};

TEST_F(MessageBoxTest, ReturnsTheKeyAsTypedAndRestoresEveryCell) {
  for (const KeyCase& c : kKeyCases) {
    const Snapshot before = TakeSnapshot();
    const uint16_t wmin = tolv::term::WindMin(), wmax = tolv::term::WindMax();
    // The key is pushed before the call because MessageBox waits for one and would otherwise block
    // the test.
    ASSERT_TRUE(tolv::term::PushKey(c.key));
    const tolv::term::Key key = ui::MessageBox(10, 7, 0x1F, "Title", "Footer", "Some text here");
    EXPECT_EQ(key.ch, c.want);
    EXPECT_EQ(key.scan, c.key.scan);
    EXPECT_EQ(TakeSnapshot(), before);
    EXPECT_EQ(tolv::term::WindMin(), wmin);
    EXPECT_EQ(tolv::term::WindMax(), wmax);
    EXPECT_EQ(tolv::term::WhereX(), 3);
    EXPECT_EQ(tolv::term::WhereY(), 5);
    EXPECT_EQ(tolv::term::TextAttr(), 0x07);
    EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);
    EXPECT_EQ(ui::OpenWindowCount(), 0);
    EXPECT_EQ(tolv::term::KeysWaiting(), 0);
  }
}

TEST_F(MessageBoxTest, AnExtendedKeyComesWholeAndLeavesNothing) {
  ASSERT_TRUE(tolv::term::PushKey({0, tolv::term::scan::kDown}));
  const tolv::term::Key key = ui::MessageBox(10, 7, 0x1F, "", "", "text");
  EXPECT_EQ(key.ch, 0);
  EXPECT_EQ(key.scan, tolv::term::scan::kDown);
  EXPECT_FALSE(tolv::term::KeyPressed());
}

// Keys typed ahead count as answers: the box neither empties the buffer when it opens nor takes
// more than one key.
TEST_F(MessageBoxTest, TakesOneKeyOfThoseTypedBefore) {
  ASSERT_TRUE(tolv::term::PushKey({'a', 0x1E}));
  ASSERT_TRUE(tolv::term::PushKey({'b', 0x30}));
  EXPECT_EQ(ui::MessageBox(10, 7, 0x1F, "", "", "text").ch, 'a');
  EXPECT_EQ(tolv::term::KeysWaiting(), 1);
  EXPECT_EQ(ui::MessageBox(10, 7, 0x1F, "", "", "text").ch, 'b');
}

TEST_F(MessageBoxTest, NestedInAnOpenWindowRestoresThatWindow) {
  ui::OpenWindow(5, 5, 40, 10);
  ui::DrawFrame("List", "", 0x1E, 1);
  // Taken after the frame is drawn, so the box has to bring back the open window's picture, not
  // the pattern beneath it.
  const Snapshot inside = TakeSnapshot();
  const uint16_t wmin = tolv::term::WindMin();
  ASSERT_TRUE(tolv::term::PushKey({0x0D, tolv::term::scan::kEnter}));
  EXPECT_EQ(ui::MessageBox(7, 14, 0x70, "", "Search", "abc_     ").ch, 0x0D);
  EXPECT_EQ(TakeSnapshot(), inside);
  EXPECT_EQ(tolv::term::WindMin(), wmin);
  EXPECT_EQ(ui::OpenWindowCount(), 1);
  ui::CloseWindow();
}

struct OffScreenCase {
  uint8_t x, y;
  const char* text;
};
// An x of 79 with three characters would end in column 81. At 255 the end is 257, which would wrap
// to 1 in eight bits and seem to be on the screen.
const OffScreenCase kOffScreenCases[] = {
    {10, 7, ""},      // empty text
    {0, 7, "abc"},    // column 0
    {79, 7, "abc"},   // runs past column 80
    {10, 0, "abc"},   // row 0
    {10, 26, "abc"},  // below row 25
    {255, 255, "abc"},
};

TEST_F(MessageBoxTest, BoxOffTheScreenDrawsNothingButStillTakesTheKey) {
  for (const OffScreenCase& c : kOffScreenCases) {
    const Snapshot before = TakeSnapshot();
    // A refused box opens no window, so there is no CloseWindow to pair with it, unlike after a
    // successful call.
    EXPECT_FALSE(ui::OpenMessageBox(c.x, c.y, 0x1F, "T", "F", c.text));
    EXPECT_EQ(ui::OpenWindowCount(), 0);
    ASSERT_TRUE(tolv::term::PushKey({0x1B, tolv::term::scan::kEscape}));
    EXPECT_EQ(ui::MessageBox(c.x, c.y, 0x1F, "T", "F", c.text).ch, 0x1B);
    EXPECT_EQ(TakeSnapshot(), before) << int(c.x) << "," << int(c.y);
    EXPECT_EQ(ui::OpenWindowCount(), 0);
  }
}

}  // namespace
