// The fault catalogue: what each of the ECU's 128 fault bits means to the
// mechanic.
#pragma once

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

}  // namespace app
