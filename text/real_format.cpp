#include "text/real_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace text {
namespace {

std::string PadLeft(std::string_view text, int width) {
  std::string padded;
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    padded.assign(static_cast<size_t>(width) - text.size(), ' ');
  }
  return padded.append(text);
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
// up. The digits are written to the left of `end`; the first is returned,
// or nullptr where it is not exact (large, tiny or subnormal values, many
// decimals). Every value on the screen takes this way, so m and its
// exponent are read from the double's bits.
char* RoundedByIntegers(double magnitude, int decimals, char* end) {
  constexpr int kMostDecimals = 18;  // 10^18 x 2^53 stays below 2^113
  if (decimals > kMostDecimals) return nullptr;
  constexpr uint64_t kImplicitBit = uint64_t{1} << 52;
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  uint64_t m = bits & (kImplicitBit - 1);
  int exponent = 0;  // magnitude = m x 2^(exponent - 53), as frexp gives it
  if (biased != 0) {
    m |= kImplicitBit;
    exponent = biased - 1022;
  } else if (m != 0) {
    return nullptr;
  }
  const int shift = 53 - exponent;
  if (shift < 1 || shift > 120) return nullptr;
  unsigned __int128 scaled = m;
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  const unsigned __int128 one = 1;
  unsigned __int128 units = scaled >> shift;
  if ((scaled & ((one << shift) - 1)) >= one << (shift - 1)) ++units;
  // The units in decimal, at least one digit before the point: in 64 bits
  // once they fit, where a division by ten is one instruction, not a call.
  char* first = end;
  int written = 0;
  const auto put = [&](int digit) {
    if (decimals > 0 && written == decimals) *--first = '.';
    *--first = static_cast<char>('0' + digit);
    ++written;
  };
  while (units > UINT64_MAX) {
    put(static_cast<int>(units % 10));
    units /= 10;
  }
  auto small = static_cast<uint64_t>(units);
  do {
    put(static_cast<int>(small % 10));
    small /= 10;
  } while (small != 0 || written < decimals + 1);
  return first;
}

// |value| with `decimals` digits where RoundedByIntegers cannot make them,
// rounded half away from zero: the first dropped digit decides, since the
// expansion is exact (5 followed by anything, zeros included, is at least
// half a unit).
std::string RoundedMagnitude(double magnitude, int decimals) {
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
  const double magnitude = std::fabs(value);
  decimals = std::max(decimals, 0);
  // Digits, a point and a sign: at most 37 characters.
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  if (char* first = RoundedByIntegers(magnitude, decimals, end)) {
    if (value < 0) *--first = '-';
    return PadLeft(std::string_view(first, static_cast<size_t>(end - first)), width);
  }
  std::string text = RoundedMagnitude(magnitude, decimals);
  if (value < 0) text.insert(0, 1, '-');
  return PadLeft(text, width);
}

std::string FormatInt(long long value, int width) {
  return PadLeft(std::to_string(value), width);
}

}  // namespace text
