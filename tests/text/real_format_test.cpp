#include "text/real_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

// Ties are decided on the double's exact decimal value, away from zero;
// printf would send 0.5, 2.5 and 0.125 to the even neighbour.
const FixedCase kFixedCases[] = {
    {0.5, 0, 0, "1"},
    {1.5, 0, 0, "2"},
    {2.5, 0, 0, "3"},
    {-2.5, 0, 0, "-3"},
    {-0.5, 0, 0, "-1"},
    {0.125, 0, 2, "0.13"},
    {-0.125, 0, 2, "-0.13"},
    {0.375, 0, 2, "0.38"},
    {0.0625, 0, 3, "0.063"},
    {-0.0625, 0, 3, "-0.063"},
    {2.5, 0, 3, "2.500"},
    // 77.125 is exact, and its digit after the first decimal is 2.
    {77.125, 0, 1, "77.1"},
    {77.15, 0, 1, "77.2"},  // the double is 77.150000000000005684...
    {77.25, 0, 1, "77.3"},
    // The doubles nearest to these lie just below the tie.
    {1.005, 0, 2, "1.00"},
    {2.675, 0, 2, "2.67"},
    {0.045, 0, 2, "0.04"},
    {1.015, 0, 2, "1.01"},
    {0.35, 0, 1, "0.3"},
    // Carries run through every digit and add one in front.
    {9.99, 0, 1, "10.0"},
    {99.995, 0, 2, "100.00"},  // 99.99500000000000454...: above the tie
    {99.9951, 0, 2, "100.00"},
    {-999.96, 0, 1, "-1000.0"},
    {0.96, 0, 0, "1"},
    // Zero and the integer part.
    {0.0, 0, 1, "0.0"},
    {-0.0, 0, 1, "0.0"},
    {0.04, 0, 1, "0.0"},
    {-0.04, 0, 1, "-0.0"},
    {0.25, 0, 0, "0"},
    {12.0, 0, 1, "12.0"},
    {38400.0, 5, 0, "38400"},
    // The field: spaces on the left, never cut.
    {2.5, 8, 3, "   2.500"},
    {-0.0625, 8, 3, "  -0.063"},
    {77.125, 10, 2, "     77.13"},
    {123456.0, 8, 3, "123456.000"},
    {-1234567.5, 8, 1, "-1234567.5"},
    {1.5, -3, 1, "1.5"},
    // Beyond printf's usual 17 digits: large integers and tiny fractions.
    {9007199254740993.0, 0, 1, "9007199254740992.0"},
    {1e22, 0, 0, "10000000000000000000000"},
    {std::ldexp(1.0, -40), 0, 11, "0.00000000000"},
    {std::ldexp(1.0, -20), 0, 7, "0.0000010"},  // 9.5367431640625e-07
    {std::ldexp(3.0, -20), 0, 6, "0.000003"},   // 2.86102294921875e-06
    {std::numeric_limits<double>::denorm_min(), 0, 3, "0.000"},
    // Both sides of where whole-number arithmetic hands over to the full expansion.
    {4503599627370495.5, 0, 0, "4503599627370496"},  // 2^52 - 0.5
    {1e15 + 0.125, 0, 5, "1000000000000000.12500"},  // more units than 64 bits hold
    {0.1, 0, 18, "0.100000000000000006"},
    {0.1, 0, 19, "0.1000000000000000056"},
    {std::ldexp(1.0, -67), 0, 20, "0.00000000000000000001"},
    {0.9999999999999999, 0, 16, "0.9999999999999999"},
    {0.7, 0, 17, "0.69999999999999996"},
    {std::numeric_limits<double>::max(), 0, 0,
     "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
     "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
     "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
     "168738177180919299881250404026184124858368"},
};

TEST(FormatReal, RoundsHalfAwayFromZeroOnTheExactValue) {
  for (const FixedCase& c : kFixedCases) {
    EXPECT_EQ(text::FormatReal(c.value, c.width, c.decimals), c.text)
        << c.value << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(FormatReal, ShowsNonFiniteValuesInTheField) {
  EXPECT_EQ(text::FormatReal(std::nan(""), 5, 2), "  nan");
  EXPECT_EQ(text::FormatReal(HUGE_VAL, 5, 2), "  inf");
  EXPECT_EQ(text::FormatReal(-HUGE_VAL, 2, 2), "-inf");
}

struct IntegerCase {
  long long value;
  int width;
  const char* text;
};

const IntegerCase kIntegerCases[] = {
    {0, 0, "0"},
    {21, 3, " 21"},
    {188, 3, "188"},
    {1234, 3, "1234"},
    {-7, 4, "  -7"},
    {5, -2, "5"},
    {std::numeric_limits<long long>::min(), 0, "-9223372036854775808"},
};

TEST(FormatInt, RightAlignsAndNeverCuts) {
  for (const IntegerCase& c : kIntegerCases) {
    EXPECT_EQ(text::FormatInt(c.value, c.width), c.text) << c.value;
  }
}

}  // namespace
