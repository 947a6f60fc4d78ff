// Numbers as the console writes them: integers and fixed-point reals,
// right-aligned in a field.
#pragma once

#include <string>

namespace text {

// The value in fixed point with `decimals` digits after the point (no point
// when decimals is 0 or less), right-aligned by spaces in `width` columns; a
// longer text is returned whole. Rounds half away from zero on the exact
// decimal value of the double, so 2.5 with 0 decimals is "3" and 1.005 with 2
// is "1.00" (the double lies just below 1.005). A negative value keeps its
// minus sign even when it rounds to zero. NaN and infinities come out as
// "nan", "inf" and "-inf" in the field.
std::string FormatReal(double value, int width, int decimals);

// The value in decimal, right-aligned by spaces in `width` columns; a longer
// text is returned whole.
std::string FormatInt(long long value, int width = 0);

}  // namespace text
