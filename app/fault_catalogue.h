// The fault catalogue: what each of the ECU's 128 fault bits means to the
// mechanic, and the bit test of the fault memory image.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace app {

// One fault. Texts are code page 866 bytes filled with spaces to their full
// length: Name 6, Description 33, Cause 58 (59 in entries 34 to 37). A blank
// entry has spaces only and Code 0.
struct FaultEntry {
  std::string Name;
  uint8_t Code;  // shown in decimal; 0 where the fault has none
  std::string Description;
  std::string Cause;
};

constexpr int FaultCount = 128;
constexpr int FaultNameLength = 6;
constexpr int FaultDescriptionLength = 33;
constexpr int FaultCauseLength = 58;
constexpr int FaultLongCauseLength = 59;  // entries 34 to 37

// Entry n, explaining bit n of the fault memory, 0 <= n <= 127; any other n
// throws std::out_of_range. The entries are built on the first call.
const FaultEntry& FaultCatalogue(int n);

// Whether fault n is stored: bit n mod 8 (least significant first) of byte
// n div 8. False for n outside 0..127, which names no fault.
bool FaultBitSet(const std::array<uint8_t, 16>& bitmap, int n);

}  // namespace app
