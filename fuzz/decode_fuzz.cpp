// The value decoding and formatting of the live page fed any raw number,
// encoding and shift, and any double. Each result is checked against the
// rule worked out apart, in exact arithmetic:
// - DecodeValue is the kept bytes, sign-extended, times 2 to the minus shift
//   (the raw number itself for a bit pattern of a size other than 4), and a
//   double holds that exactly;
// - FormatValue is the exact decimal value rounded half away from zero to
//   floor(|shift| x 3 / 10) + 1 decimals (at most 11), right-aligned in 8
//   columns, or for the bit-pattern shift the 8 low bits of the value
//   truncated toward zero, as two's complement;
// - PowerOfTwo(e) is 2^e exactly from -1074 to 1023.
//
// The input, from the front: raw (4 bytes, low first), size, signed flag,
// shift, a double (8 bytes, its bits low first), a second shift, e (2 bytes).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/decode.h"
#include "fuzz/check.h"

namespace {

constexpr int8_t kBitPattern = -32;

// A decimal number as its digits, least significant first.
using Digits = std::vector<uint8_t>;

Digits DigitsOf(uint64_t n) {
  Digits d;
  do {
    d.push_back(static_cast<uint8_t>(n % 10));
    n /= 10;
  } while (n != 0);
  return d;
}

void Multiply(Digits* d, uint32_t factor) {
  uint64_t carry = 0;
  for (uint8_t& digit : *d) {
    const uint64_t v = static_cast<uint64_t>(digit) * factor + carry;
    digit = static_cast<uint8_t>(v % 10);
    carry = v / 10;
  }
  while (carry != 0) {
    d->push_back(static_cast<uint8_t>(carry % 10));
    carry /= 10;
  }
}

// Multiplies by base^count, a few factors at a time.
void MultiplyByPower(Digits* d, uint32_t base, int count, int per_step, uint32_t step_factor) {
  for (; count >= per_step; count -= per_step) Multiply(d, step_factor);
  for (; count > 0; --count) Multiply(d, base);
}

// The exact decimal expansion of a finite |v|: its digits, least significant
// first, and how many of them stand after the point.
struct Exact {
  Digits digits;
  int fraction = 0;
};

Exact ExactDecimal(double v) {
  v = std::fabs(v);
  Exact e;
  if (v == 0) {
    e.digits = {0};
    return e;
  }
  int exponent = 0;
  const double mantissa = std::frexp(v, &exponent);  // v = mantissa x 2^exponent
  const auto m = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  exponent -= 53;  // v = m x 2^exponent, m an integer
  e.digits = DigitsOf(m);
  if (exponent >= 0) {
    MultiplyByPower(&e.digits, 2, exponent, 31, 1u << 31);
  } else {
    // m x 2^-k = m x 5^k / 10^k
    MultiplyByPower(&e.digits, 5, -exponent, 13, 1220703125u);
    e.fraction = -exponent;
  }
  return e;
}

// The value in fixed point with `decimals` decimals, rounded half away from
// zero on the exact expansion, right-aligned in `width` columns.
std::string FixedText(double v, int decimals, size_t width) {
  std::string text;
  if (std::isnan(v)) {
    text = "nan";
  } else if (std::isinf(v)) {
    text = v < 0 ? "-inf" : "inf";
  } else {
    Exact e = ExactDecimal(v);
    // Digits down to 10^-(decimals + 1), zeros where the expansion has none.
    const int shift = decimals + 1 - e.fraction;
    Digits d;
    if (shift >= 0) {
      d.assign(static_cast<size_t>(shift), 0);
      d.insert(d.end(), e.digits.begin(), e.digits.end());
    } else {
      const auto drop = static_cast<size_t>(-shift);
      d.assign(e.digits.begin() + static_cast<std::ptrdiff_t>(std::min(drop, e.digits.size())),
               e.digits.end());
      // Digits further down can only add to what is dropped; the first one
      // dropped alone decides, since 5 followed by anything is half or more.
      if (drop > e.digits.size()) d.clear();
    }
    const bool up = !d.empty() && d.front() >= 5;
    if (!d.empty()) d.erase(d.begin());
    if (up) {
      size_t i = 0;
      for (; i < d.size() && d[i] == 9; ++i) d[i] = 0;
      if (i == d.size()) {
        d.push_back(1);
      } else {
        ++d[i];
      }
    }
    // d is now the value times 10^decimals; at least one digit before the point.
    while (d.size() < static_cast<size_t>(decimals) + 1) d.push_back(0);
    std::string all;
    for (size_t i = d.size(); i-- > 0;) all.push_back(static_cast<char>('0' + d[i]));
    const size_t point = all.size() - static_cast<size_t>(decimals);
    text = all.substr(0, point);
    if (decimals > 0) text += "." + all.substr(point);
    if (v < 0) text.insert(text.begin(), '-');
  }
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The 8 low bits of v truncated toward zero, two's complement, most
// significant first; a value without an integer part (NaN, infinities)
// shows as 0.
std::string BitText(double v) {
  unsigned low = 0;
  if (std::isfinite(v) && v != 0) {
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(v), &exponent);
    const auto m = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    uint64_t magnitude_low = 0;
    if (exponent >= 8) {
      magnitude_low = 0;
    } else if (exponent >= 0) {
      magnitude_low = (m << exponent) & 0xFF;
    } else if (exponent > -64) {
      magnitude_low = (m >> -exponent) & 0xFF;
    }
    low = static_cast<unsigned>(v < 0 ? (256 - magnitude_low) & 0xFF : magnitude_low);
  }
  std::string text;
  for (int bit = 7; bit >= 0; --bit) text.push_back((low >> bit & 1) ? '1' : '0');
  return text;
}

std::string ExpectedText(double v, int8_t shift) {
  if (shift == kBitPattern) return BitText(v);
  const int decimals = std::min(std::abs(static_cast<int>(shift)) * 3 / 10 + 1, 11);
  return FixedText(v, decimals, 8);
}

// The value by the rule, in long double, where every such value is exact.
long double ExpectedValue(int32_t raw, uint8_t size, bool is_signed, int8_t shift) {
  if (shift == kBitPattern && size != 4) return raw;
  int64_t kept = raw;
  if (size >= 1 && size <= 3) {
    const int64_t limit = int64_t{1} << (8 * size);
    kept = static_cast<int64_t>(static_cast<uint32_t>(raw)) & (limit - 1);
    if (is_signed && kept >= limit / 2) kept -= limit;
  }
  return std::ldexp(static_cast<long double>(kept), -shift);
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint64_t Bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const auto raw = static_cast<int32_t>(static_cast<uint32_t>(in.Bytes(4)));
  const uint8_t encoding_size = in.Byte();
  const bool is_signed = (in.Byte() & 1) != 0;
  const auto shift = static_cast<int8_t>(in.Byte());
  const uint64_t bits = in.Bytes(8);
  const auto other_shift = static_cast<int8_t>(in.Byte());
  const auto e = static_cast<int16_t>(in.Bytes(2));

  const double value = app::DecodeValue(raw, encoding_size, is_signed, shift);
  FUZZ_CHECK(static_cast<long double>(value) ==
             ExpectedValue(raw, encoding_size, is_signed, shift));
  FUZZ_CHECK(app::FormatValue(value, shift) == ExpectedText(value, shift));

  double any = 0;
  std::memcpy(&any, &bits, sizeof any);
  FUZZ_CHECK(app::FormatValue(any, other_shift) == ExpectedText(any, other_shift));

  if (e >= -1074 && e <= 1023) {
    FUZZ_CHECK(static_cast<long double>(app::PowerOfTwo(e)) == std::ldexp(1.0L, e));
  }
  return 0;
}
