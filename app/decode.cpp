#include "app/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text/real_format.h"

namespace app {
namespace {

constexpr int kValueWidth = 8;
constexpr int kMaxDecimals = 11;

// Bits 7..0 of the value truncated toward zero, as two's complement. fmod is
// exact, so this holds for any finite value, however large; NaN and the
// infinities have no integer part and show as 0.
std::string BitPattern(double value) {
  double low = std::fmod(std::trunc(value), 256.0);
  if (std::isnan(low)) low = 0;
  if (low < 0) low += 256;
  auto bits = static_cast<unsigned>(low);
  std::string text;
  for (unsigned mask = 128; mask != 0; mask >>= 1) text += (bits & mask) ? '1' : '0';
  return text;
}

}  // namespace

double PowerOfTwo(int16_t e) {
  return std::ldexp(1.0, e);
}

double DecodeValue(int32_t raw, uint8_t size, bool is_signed, int8_t shift) {
  // A bit pattern shows the raw number as it came; FormatValue looks only
  // at its low byte.
  if (shift == BitPatternShift && size != 4) return static_cast<double>(raw);
  // Keep the significant bytes; size 4 and unknown sizes keep all 32 bits,
  // which are then a signed 32-bit number whatever the flag says.
  int64_t kept = raw;
  int64_t sign_limit = 0;
  switch (size) {
    case 1:
      kept = raw & 0xFF;
      sign_limit = 0x100;
      break;
    case 2:
      kept = raw & 0xFFFF;
      sign_limit = 0x10000;
      break;
    case 3:
      kept = raw & 0xFFFFFF;
      sign_limit = 0x1000000;
      break;
    default:
      break;
  }
  // Extend the sign of the kept bytes.
  if (is_signed && sign_limit != 0 && kept >= sign_limit / 2) kept -= sign_limit;
  // Scale: a negative shift multiplies.
  if (shift == 0) return static_cast<double>(kept);
  return static_cast<double>(kept) / PowerOfTwo(shift);
}

int ValueDecimals(int8_t shift) {
  // The decimals follow from the scale of one raw count.
  return std::min(std::abs(static_cast<int>(shift)) * 3 / 10 + 1, kMaxDecimals);
}

std::string FormatValue(double value, int8_t shift) {
  // The bit pattern, 8 characters, nothing added for width.
  if (shift == BitPatternShift) return BitPattern(value);
  return text::FormatReal(value, kValueWidth, ValueDecimals(shift));
}

}  // namespace app
