// Raw ECU numbers to engineering values, and values to the text of the live
// page's value column.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The shift that shows a raw number as its low 8 bits instead of a scaled
// value (E0 hex as a signed byte).
constexpr int8_t BitPatternShift = -32;

// 2 to the power e; exact for every e from -1074 to 1023.
double PowerOfTwo(int16_t e);

// The engineering value of a raw number, by a catalogue row's Size, Signed and
// Shift: the low `size` bytes (all 32 for size 4 or any size but 1-3),
// sign-extended when signed (size 4 is always read as signed), divided by
// 2^shift. With BitPatternShift and a size other than 4 it is the raw number
// itself.
double DecodeValue(int32_t raw, uint8_t size, bool is_signed, int8_t shift);

// The display text of a value decoded by the same Shift: with BitPatternShift
// exactly 8 characters "0"/"1" for bits 7..0 of the value truncated toward
// zero; otherwise fixed point with floor(|shift| * 3 / 10) + 1 decimals (at
// most 11), rounded half away from zero, right-aligned in 8 columns (a longer
// text is returned whole).
std::string FormatValue(double value, int8_t shift);
// The decimals of FormatValue's fixed point for the shift.
int ValueDecimals(int8_t shift);

}  // namespace app
