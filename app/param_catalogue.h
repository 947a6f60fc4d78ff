// The engine parameters of the live page: one row per word of the ECU's log
// block, with how the word is decoded and how the row is labelled.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace app {

// One row. Texts are code page 866 bytes filled with spaces to their full
// length: Name 10, Description 23, Unit 8.
struct ParamEntry {
  std::string Name;
  std::string Description;
  uint16_t LogAddress;  // sent with StLOG; 0 as stored
  uint8_t Size;         // significant bytes of the raw value, 1-4
  bool Signed;          // two's complement of Size bytes
  int8_t Shift;         // value = raw / 2^Shift; BitPatternShift shows bits
  std::string Unit;
  // What the row's sensor and the ECU's arithmetic can give, in the row's
  // unit, both ends included (param_catalogue.cpp says why for each row):
  // a log answer with a value outside came corrupted, whatever its sum.
  double Lowest;
  double Highest;
};

constexpr int ParamNameLength = 10;
constexpr int ParamDescriptionLength = 23;
constexpr int ParamUnitLength = 8;

// Rows 1 to 16 as ParamCatalogue[0] to [15]; row k decodes log word k - 1.
// The rows are constant: what the live page makes of them (its 14 rows, row
// 15's address) is the page's own (live_page.h).
extern const std::array<ParamEntry, 16> ParamCatalogue;

// Row k, 1 <= k <= 16; any other k throws std::out_of_range.
const ParamEntry& ParamRow(int k);

// Whether log word `raw` of row k, decoded by the row, lies in the row's
// range. Row 1's word is the ECU's 5 ms counter, in seconds.
bool ValueInRange(int k, uint16_t raw);

}  // namespace app
