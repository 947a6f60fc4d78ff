/*
 * Checks how raw integers become scaled values and how values become text. One table drives three
 * of the tests: its inputs go through DecodeValue, and its expected values go through FormatValue,
 * first under the current locale and then under two with a decimal comma. The remaining tests
 * cover what the table leaves out: truncation in the bit pattern, extreme shifts and the powers of
 * two.
 */
#include "app/decode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/locales/comma_locales.h"

namespace {

// The expected value of one step is the input of the next, so a row covers both decoding and
// formatting.
struct DecodeCase {
  int32_t raw;
  uint8_t size;
  bool is_signed;
  int8_t shift;
  double value;
  const char* text;  // FormatValue(value, shift)
};

// The value is the raw number, cut to its size, divided by 2^shift: 0xFFF0 as signed 16 bits is
// -16, and -16 / 256 is -0.0625. Outside the bit pattern, the decimals in these rows equal the
// digits of 2^|shift|, up to 11: shift 3 (8) brings one, shift 4 (16) two. Text is right-aligned
// to at least 8 characters, and a tie rounds away from zero, so 0.0625 shows as 0.063.
const DecodeCase kDecodeCases[] = {
    // Sizes and sign extension.
    {0xFFFF, 2, false, 0, 65535.0, " 65535.0"},
    {0xFFFF, 2, true, 0, -1.0, "    -1.0"},
    {0x7FFF, 2, true, 0, 32767.0, " 32767.0"},
    {0x8000, 2, true, 0, -32768.0, "-32768.0"},
    {0x80, 1, true, 0, -128.0, "  -128.0"},
    {0x7F, 1, true, 0, 127.0, "   127.0"},
    {0x80, 1, false, 0, 128.0, "   128.0"},
    {0x800000, 3, true, 0, -8388608.0, "-8388608.0"},
    {0x7FFFFF, 3, true, 0, 8388607.0, "8388607.0"},
    {0xFFFFFF, 3, false, 0, 16777215.0, "16777215.0"},
    // Bits above the size are dropped before the sign test.
    {0x1FF, 1, true, 0, -1.0, "    -1.0"},
    {0x12345, 2, false, 0, 9029.0, "  9029.0"},
    {0x1FFFF, 2, true, 0, -1.0, "    -1.0"},
    {-1, 3, false, 0, 16777215.0, "16777215.0"},
    // Size 4 (and any size but 1-3) is a signed 32-bit number, flag or not.
    {INT32_MIN, 4, false, 0, -2147483648.0, "-2147483648.0"},
    {INT32_MIN, 4, true, 0, -2147483648.0, "-2147483648.0"},
    {-1, 0, false, 0, -1.0, "    -1.0"},
    {-5, 7, false, 0, -5.0, "    -5.0"},
    {INT32_MAX, 4, true, 0, 2147483647.0, "2147483647.0"},
    // Scales and the decimals they bring.
    {640, 2, false, 8, 2.5, "   2.500"},
    {1536, 2, false, 10, 1.5, "  1.5000"},
    {2350, 2, false, 0, 2350.0, "  2350.0"},
    {16, 2, false, 8, 0.0625, "   0.063"},
    {0xFFF0, 2, true, 8, -0.0625, "  -0.063"},
    {3, 2, false, -2, 12.0, "    12.0"},
    {0xFF00, 2, true, 8, -1.0, "  -1.000"},
    {1, 2, false, 3, 0.125, "     0.1"},
    {1, 2, false, 4, 0.0625, "    0.06"},
    {1, 2, false, 6, 0.015625, "    0.02"},
    {1, 2, false, 7, 0.0078125, "   0.008"},
    {1, 2, false, 13, 0.0001220703125, "  0.0001"},
    {1, 2, false, 14, 0.00006103515625, " 0.00006"},
    {3, 2, false, -3, 24.0, "    24.0"},
    {1, 2, false, -10, 1024.0, "1024.0000"},
    // Decimals stop at 11 (shift 37 and beyond).
    {1, 2, false, 37, 7.275957614183426e-12, "0.00000000001"},
    {1, 2, false, 40, 9.094947017729282e-13, "0.00000000000"},
    {-1, 4, false, -40, -1099511627776.0, "-1099511627776.00000000000"},
    // Longer texts come whole.
    {123456000, 4, false, 3, 15432000.0, "15432000.0"},
    {0xFFFF, 2, false, 8, 255.99609375, " 255.996"},
    // The bit pattern: the raw number, its low 8 bits shown.
    {0x1234, 2, false, app::BitPatternShift, 4660.0, "00110100"},
    {0, 2, false, app::BitPatternShift, 0.0, "00000000"},
    {-1, 2, false, app::BitPatternShift, -1.0, "11111111"},
    {0x1FF80, 1, true, app::BitPatternShift, 130944.0, "10000000"},
    {-128, 2, true, app::BitPatternShift, -128.0, "10000000"},
    {0x55, 3, false, app::BitPatternShift, 85.0, "01010101"},
};

TEST(DecodeValue, FollowsSizeSignAndShift) {
  for (const DecodeCase& c : kDecodeCases) {
    // Compared exactly: a 32-bit integer scaled by these powers of two fits a double without
    // rounding. The casts to int keep the 8-bit fields from printing as characters.
    EXPECT_EQ(app::DecodeValue(c.raw, c.size, c.is_signed, c.shift), c.value)
        << "raw " << c.raw << " size " << int(c.size) << " signed " << c.is_signed << " shift "
        << int(c.shift);
  }
}

TEST(FormatValue, ShowsDecodedValuesAsTheLivePageDoes) {
  for (const DecodeCase& c : kDecodeCases) {
    // Takes the table's value, not DecodeValue's result, so a decoding error cannot show up here
    // as a formatting one.
    EXPECT_EQ(app::FormatValue(c.value, c.shift), c.text)
        << "value " << c.value << " shift " << int(c.shift);
  }
}

// A program that sets the whole locale from the user's (LC_ALL) gets a
// decimal comma from printf under ru_RU and de_DE: the values come out as
// under "C" all the same.
TEST(FormatValue, WritesAPointInEveryLocale) {
  const test_locales::KeptLocale kept;
  for (const char* name : {test_locales::kRussian, test_locales::kGerman}) {
    SCOPED_TRACE(name);
    TOLV_NEED_LOCALE(name);
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
    // Without a comma in force the loop below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    for (const DecodeCase& c : kDecodeCases) {
      EXPECT_EQ(app::FormatValue(c.value, c.shift), c.text)
          << "value " << c.value << " shift " << int(c.shift);
    }
  }
}

// Only the low 8 bits of the truncated number show: -1.5 becomes -1, all ones, where rounding down
// would give -2 and 11111110. Converting NaN to an integer is undefined in C++, so its row fixes
// the result as zeros.
TEST(FormatValue, TruncatesTowardZeroForTheBitPattern) {
  struct Case {
    double value;
    const char* text;
  };
  const Case kCases[] = {
      {3.99, "00000011"},
      {-1.5, "11111111"},  // -1, not -2
      {-0.5, "00000000"},
      {255.9, "11111111"},
      {256.0, "00000000"},
      {4294967296.0 + 5.0, "00000101"},  // beyond 32 bits: still the low byte
      {std::nan(""), "00000000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(app::FormatValue(c.value, app::BitPatternShift), c.text) << c.value;
  }
}

// The sign of the shift plays no part in formatting, as the value is already scaled. -128 is the
// edge case: its magnitude, 128, does not fit in int8_t.
TEST(FormatValue, NegativeShiftsTakeTheDecimalsOfTheirMagnitude) {
  EXPECT_EQ(app::FormatValue(1.0, -8), app::FormatValue(1.0, 8));
  EXPECT_EQ(app::FormatValue(1.0, -10), "  1.0000");
  EXPECT_EQ(app::FormatValue(1.0, -128), "1.00000000000");
  EXPECT_EQ(app::FormatValue(1.0, 127), "1.00000000000");
}

TEST(PowerOfTwo, IsExactOverTheWholeRange) {
  for (int e = -127; e <= 127; ++e) {
    double p = app::PowerOfTwo(static_cast<int16_t>(e));
    int exponent = 0;
    // frexp splits a number into a fraction from 0.5 up to 1 and an exponent, so an exact power of
    // two has the fraction 0.5 and an exponent one higher: 8 is 0.5 * 2^4, giving 4 for e = 3.
    EXPECT_EQ(std::frexp(p, &exponent), 0.5) << e;
    EXPECT_EQ(exponent, e + 1) << e;
  }
  EXPECT_EQ(app::PowerOfTwo(0), 1.0);
  EXPECT_EQ(app::PowerOfTwo(-2), 0.25);
  EXPECT_EQ(app::PowerOfTwo(10), 1024.0);
}

}  // namespace
