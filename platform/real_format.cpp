#include "platform/real_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

std::string PadLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

// The exact decimal expansion of a finite |value| >= 0, with at least
// `min_decimals` digits after the point. A double is m * 2^e with an integer
// m of 53 bits, so 53 - e fraction digits always end its expansion, and
// to_chars writes those digits exactly: nothing is rounded yet. It writes a
// point whatever the locale says (printf would write ru_RU's comma).
std::string ExactDigits(double magnitude, int min_decimals) {
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  const int precision = std::max(min_decimals, 53 - exponent);
  // Integer digits (at most 309) and the point besides the fraction.
  std::vector<char> buffer(static_cast<size_t>(precision) + 320);
  const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                               magnitude, std::chars_format::fixed, precision);
  return std::string(buffer.data(), r.ptr);
}

// Adds one to the last digit of a digit string, carrying to the left; a
// carry out of the first digit adds a leading "1". The point is skipped.
void IncrementDigits(std::string* digits) {
  for (size_t i = digits->size(); i-- > 0;) {
    char& c = (*digits)[i];
    if (c == '.') continue;
    if (c != '9') {
      ++c;
      return;
    }
    c = '0';
  }
  digits->insert(0, 1, '1');
}

// The digits RoundedMagnitude gives, by integer arithmetic where it is exact
// in 128 bits: a double below 2^52 is m / 2^s with an integer m of 53 bits,
// so m x 10^decimals shifted right by s is the value's units of the last
// digit, and the bits shifted out are its fraction, whose upper half rounds
// up. False where it is not exact (large or tiny values, many decimals).
bool RoundedByIntegers(double magnitude, int decimals, std::string* digits) {
  constexpr int kMostDecimals = 18;  // 10^18 x 2^53 stays below 2^113
  if (decimals > kMostDecimals) return false;
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  const int shift = 53 - exponent;
  if (shift < 1 || shift > 120) return false;
  unsigned __int128 scaled = static_cast<uint64_t>(std::ldexp(fraction, 53));
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  const unsigned __int128 one = 1;
  unsigned __int128 units = scaled >> shift;
  if ((scaled & ((one << shift) - 1)) >= one << (shift - 1)) ++units;
  // The units in decimal, at least one digit before the point.
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + static_cast<int>(units % 10));
    units /= 10;
  } while (units != 0 || end - first < decimals + 1);
  const auto whole = static_cast<size_t>(end - first - decimals);
  digits->assign(first, whole);
  if (decimals > 0) digits->append(1, '.').append(first + whole, static_cast<size_t>(decimals));
  return true;
}

// |value| with `decimals` digits, rounded half away from zero: the first
// dropped digit decides, since the expansion is exact (5 followed by
// anything, zeros included, is at least half a unit).
std::string RoundedMagnitude(double magnitude, int decimals) {
  if (std::string fast; RoundedByIntegers(magnitude, decimals, &fast)) return fast;
  std::string digits = ExactDigits(magnitude, decimals + 1);
  size_t point = digits.find('.');
  size_t keep = decimals > 0 ? point + 1 + static_cast<size_t>(decimals) : point;
  size_t first_dropped = decimals > 0 ? keep : point + 1;
  bool round_up = digits[first_dropped] >= '5';
  digits.resize(keep);
  if (round_up) IncrementDigits(&digits);
  return digits;
}

}  // namespace

std::string FormatReal(double value, int width, int decimals) {
  if (std::isnan(value)) return PadLeft("nan", width);
  if (std::isinf(value)) return PadLeft(value < 0 ? "-inf" : "inf", width);
  std::string text = RoundedMagnitude(std::fabs(value), std::max(decimals, 0));
  if (value < 0) text.insert(0, 1, '-');
  return PadLeft(std::move(text), width);
}

std::string FormatInt(long long value, int width) {
  return PadLeft(std::to_string(value), width);
}

}  // namespace platform
