// The short-string routines and the keyboard look.
#include "ui/text.h"

#include <gtest/gtest.h>

#include <string>

#include "term/keyboard.h"

namespace {

// Both sides are std::string rather than char pointers, so that a case can hold a zero byte and
// still be compared over its full length.
struct UpperCase {
  std::string in, want;
};
// The characters @ and [ stand just outside A to Z, and the backquote and { just outside a to z,
// so a range that is off by one at either end fails here.
const UpperCase kUpperCases[] = {
    {"abz", "ABZ"},
    {"aZ09_@[`{", "AZ09_@[`{"},
    // The umlaut bytes, paired by position.
    {"\x81\x84\x94", "\x9A\x8E\x99"},
    // Their capitals and Cyrillic lower case (A0..AF, E0..EF) pass unchanged.
    {"\x9A\x8E\x99\xA0\xAF\xE0\xEF", "\x9A\x8E\x99\xA0\xAF\xE0\xEF"},
    // Neighbours of the umlaut bytes are not in the table.
    {"\x80\x82\x83\x85\x93\x95", "\x80\x82\x83\x85\x93\x95"},
    {std::string("a\0b", 3), std::string("A\0B", 3)},
    {"", ""},
};

TEST(UpperCaseText, MapsAsciiAndTheThreeUmlauts) {
  for (const UpperCase& c : kUpperCases) {
    EXPECT_EQ(ui::UpperCaseText(c.in), c.want) << c.in;
  }
}

// The test runs through all 256 byte values, zero included, so a mapping added by mistake anywhere
// in the table shows.
TEST(UpperCaseText, EveryOtherByteUnchanged) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    const std::string out = ui::UpperCaseText(in);
    ASSERT_EQ(out.size(), 1u);
    // The 29 mapped bytes are skipped only after the length check, which therefore holds for them
    // too.
    if ((b >= 'a' && b <= 'z') || b == 0x81 || b == 0x84 || b == 0x94) continue;
    EXPECT_EQ(out, in) << "byte " << b;
  }
}

struct Trim {
  std::string in, want;
};
// Only the byte 0x20 counts as a space: a tab, a zero byte and 0xFF at the ends stay, and so do
// spaces between other characters.
const Trim kTrimCases[] = {
    {"  a b  ", "a b"},
    {"    ", ""},
    {"", ""},
    {"\tx ", "\tx"},
    {std::string("\0x\0", 3), std::string("\0x\0", 3)},
    {"\xFF ", "\xFF"},
    {"x", "x"},
};

TEST(TrimText, RemovesOnlySpacesAtBothEnds) {
  for (const Trim& c : kTrimCases) {
    EXPECT_EQ(ui::TrimText(c.in), c.want) << "[" << c.in << "]";
  }
}

struct Fit {
  std::string in;
  int n;
  std::string want;
};
// The width works from 1 to 255. With 0, 256 or -1 the input comes back as it is, not even
// trimmed. Inside the range "  abc " is trimmed to three characters, then padded with two spaces
// to make 5.
const Fit kFitCases[] = {
    {"  abc ", 5, "abc  "},
    {"abcdef", 3, "abc"},
    {"", 4, "    "},
    {" x", 0, " x"},
    {" x", 256, " x"},
    {" x", -1, " x"},
    // Trimmed before it is cut: the leading spaces do not take up the width.
    {"   abcdef", 2, "ab"},
    {"ab", 1, "a"},
    {"ab", 255, "ab" + std::string(253, ' ')},
};

TEST(FitText, TrimsCutsAndPadsOnlyInsideTheRange) {
  for (const Fit& c : kFitCases) {
    EXPECT_EQ(ui::FitText(c.in, c.n), c.want) << "[" << c.in << "] n=" << c.n;
  }
}

struct Repeat {
  std::string pattern;
  int n;
  std::string want;
};
// The last copy of the pattern may be cut: "ab" to length 5 ends in a lone 'a'. Zero and negative
// lengths give an empty string.
const Repeat kRepeatCases[] = {
    {"ab", 5, "ababa"},
    {"abc", 2, "ab"},
    {"abc", 3, "abc"},
    {"ab", 0, ""},
    {"ab", -3, ""},
    {"\xCD", 80, std::string(80, '\xCD')},
    // Cyclic even where the doublings overshoot the 255-byte cap.
    {"abc", 255,
     [] {
       std::string s;
       while (s.size() < 255) s += "abc";
       // 85 copies of three characters make exactly 255, so nothing is cut off here.
       return s.substr(0, 255);
     }()},
};

TEST(RepeatText, RepeatsThePatternToExactlyN) {
  for (const Repeat& c : kRepeatCases) {
    EXPECT_EQ(ui::RepeatText(c.pattern, c.n), c.want) << c.pattern << " n=" << c.n;
  }
}

// A request for 300 is cut to 255 and the pattern must still alternate to the end, where index 254
// is even and holds 'a'.
TEST(RepeatText, LengthCappedAt255) {
  const std::string s = ui::RepeatText("ab", 300);
  ASSERT_EQ(s.size(), 255u);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], i % 2 == 0 ? 'a' : 'b') << i;
}

// An empty pattern never gets longer however often it is repeated, so a loop waiting for length 10
// would not end.
TEST(RepeatText, EmptyPatternReturns) {
  EXPECT_EQ(ui::RepeatText("", 10), "");
}

TEST(ShortStrings, LongInputKeepsItsFirst255Bytes) {
  const std::string longer = std::string(300, 'a');
  EXPECT_EQ(ui::UpperCaseText(longer), std::string(255, 'A'));
  EXPECT_EQ(ui::TrimText(longer).size(), 255u);
}

// The keyboard state outlives a single test. It is reset on both sides, so that no key left over
// reaches the next test and none from an earlier one is seen here.
class PeekKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { tolv::term::ResetKeyboard(); }
  void TearDown() override { tolv::term::ResetKeyboard(); }
};

TEST_F(PeekKeyTest, NothingWaiting) {
  uint8_t ch = 0, scan = 0;
  EXPECT_FALSE(ui::PeekKey(&ch, &scan));
}

TEST_F(PeekKeyTest, LooksWithoutTakingAndTheReadGetsTheSameKey) {
  ASSERT_TRUE(tolv::term::PushKey({'x', 0x2D}));
  ASSERT_TRUE(tolv::term::PushKey({0x1B, 0x01}));
  // Looking twice shows that the first look did not take the key; only ReadKey below moves on to
  // the second one.
  for (int look = 0; look < 2; ++look) {
    uint8_t ch = 0, scan = 0;
    ASSERT_TRUE(ui::PeekKey(&ch, &scan));
    EXPECT_EQ(ch, 'x');
    EXPECT_EQ(scan, 0x2D);
  }
  EXPECT_EQ(tolv::term::ReadKey().ch, 'x');
  uint8_t ch = 0, scan = 0;
  ASSERT_TRUE(ui::PeekKey(&ch, &scan));
  EXPECT_EQ(ch, 0x1B);
  EXPECT_EQ(scan, 0x01);
}

TEST_F(PeekKeyTest, ExtendedKeyShowsItsScanCodeButNotTheOneAskedForNext) {
  ASSERT_TRUE(tolv::term::PushKey({0, tolv::term::scan::kDown}));
  // ch starts at 1, so the 0 expected below must have been written by PeekKey.
  uint8_t ch = 1, scan = 0;
  ASSERT_TRUE(ui::PeekKey(&ch, &scan));
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(scan, tolv::term::scan::kDown);
  // ReadKey takes the extended key, and ScanCodeNext then holds back its scan code as the
  // character of the following read. That code waits outside the buffer PeekKey looks into.
  tolv::term::ScanCodeNext(tolv::term::ReadKey());
  // The reader gives the scan code next; the BIOS buffer is empty.
  EXPECT_FALSE(ui::PeekKey(&ch, &scan));
  EXPECT_EQ(tolv::term::ReadKey().ch, tolv::term::scan::kDown);
}

}  // namespace
