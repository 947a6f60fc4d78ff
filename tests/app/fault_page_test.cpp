// The word wrap of the fault detail window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fault_catalogue.h"
#include "app/fault_page.h"
#include "term/console.h"
#include "text/cp866.h"

namespace app {
namespace {

using Lines = std::vector<std::string>;

// The text the lines were cut from: the first line, then each further line
// without its two-space indent.
std::string Joined(const Lines& lines) {
  // This gives back the whole text only because WrappedLines leaves the space it breaks at on the
  // upper line: "ab cd ef " and "  ghij" join to "ab cd ef ghij".
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(lines[i].substr(0, 2), "  ") << "line " << i + 1 << " is not indented";
      text += lines[i].substr(2);
    } else {
      text += lines[i];
    }
  }
  return text;
}

// The detail window is 53 columns wide: lines of 50.
TEST(WrappedLinesTest, EveryCauseTakesAtMostTwoLinesOfFifty) {
  // The label is 19 bytes in CP866, so with a cause of 59 the text is 78. A second line holds 48
  // after its indent, so the first must break at byte 30 or later for two lines to be enough.
  const std::string label = text::Utf8ToCp866(" Возможная причина:");
  for (int n = 0; n < FaultCount; ++n) {
    SCOPED_TRACE("fault " + std::to_string(n));
    const std::string text = label + FaultCatalogue(n).Cause;
    const Lines lines = WrappedLines(text, 50);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 50u);
    EXPECT_EQ(Joined(lines), text);
  }
}

struct WrapCase {
  const char* name;
  std::string text;
  int length;
  Lines lines;
};

// Text too long for its line is cut after the last space that fits, or hard at the line's end if
// there is none. The indent counts towards the length, so at 10 a further line holds 8 characters.
// At 2 or less it holds none, and the rest of the text is dropped.
const WrapCase kWrapCases[] = {
    {"shorter than the line", "abc def", 10, {"abc def"}},
    {"exactly the line", "abcdefghij", 10, {"abcdefghij"}},
    {"one more than the line", "abcde ghijk", 10, {"abcde ", "  ghijk"}},
    {"a space at the line's end", "abcdefghi jklm", 10, {"abcdefghi ", "  jklm"}},
    {"the last space counts", "ab cd ef ghij", 10, {"ab cd ef ", "  ghij"}},
    {"a long first word", "abcdefghijklmno pq", 10, {"abcdefghij", "  klmno pq"}},
    {"a first line of a leading space", " abcdefghijklm", 10, {" ", "  abcdefgh", "  ijklm"}},
    // A word that fills the line after the indent once looped for ever.
    {"a long word on a continuation line", "a bcdefghijk", 10, {"a ", "  bcdefghi", "  jk"}},
    {"a very long word on continuation lines",
     "ab cdefghijklmnopqrstu",
     10,
     {"ab ", "  cdefghij", "  klmnopqr", "  stu"}},
    {"a continuation of spaces only", "abcdefghi    ", 10, {"abcdefghi ", "     "}},
    {"the empty text", "", 10, {}},
    // Windows too narrow for text after the indent: the first line only.
    {"lines of 3", "abcd", 3, {"abc", "  d"}},
    {"lines of 2", "abcd", 2, {"ab"}},
    {"lines of 1", "abcd", 1, {"a"}},
    {"a 3-column window", "abcd", 0, {}},
    {"a 1-column window", "abcd", -2, {}},
};

TEST(WrappedLinesTest, BreaksAtTheLastSpaceOrHardAndAlwaysEnds) {
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.name);
    const Lines lines = WrappedLines(c.text, c.length);
    EXPECT_EQ(lines, c.lines);
  }
}

// Takes left and row from 1 on the whole screen, not in the window. A cell is two bytes with the
// character first, so row 13, column 21 starts at (12 * kScreenColumns + 20) * 2.
std::string WindowRow(int left, int row, int width) {
  const uint8_t* cells =
      tolv::term::VideoMemory() + ((row - 1) * tolv::term::kScreenColumns + left - 1) * 2;
  std::string text;
  for (int x = 0; x < width; ++x) text.push_back(static_cast<char>(cells[x * 2]));
  return text;
}

TEST(WriteWrappedTest, WritesTheLinesIntoTheWindowsWidthLessThree) {
  tolv::term::InitConsole();
  tolv::term::Window(21, 13, 30, 18);  // 10 columns: lines of 7
  WriteWrapped("abc defg ij");
  EXPECT_EQ(WindowRow(21, 13, 10), "abc       ");
  EXPECT_EQ(WindowRow(21, 14, 10), "  defg    ");
  EXPECT_EQ(WindowRow(21, 15, 10), "  ij      ");
  // The cursor is counted within the window: three lines were written, each ending its row, so it
  // stands at the start of the fourth.
  EXPECT_EQ(tolv::term::WhereY(), 4);
  EXPECT_EQ(tolv::term::WhereX(), 1);
}

TEST(WriteWrappedTest, AThreeColumnWindowGetsNothing) {
  tolv::term::InitConsole();
  tolv::term::Window(21, 13, 23, 18);
  WriteWrapped("abc defgh ij");
  EXPECT_EQ(WindowRow(21, 13, 3), "   ");
  EXPECT_EQ(tolv::term::WhereY(), 1);
  EXPECT_EQ(tolv::term::WhereX(), 1);
  // Sets the console up anew so that the narrow window is not left for the next test.
  tolv::term::InitConsole();
}

}  // namespace
}  // namespace app
