// The request frame the ECU reads: 09, function, three parameter bytes, and
// the sum of the five. Bytes out, nothing else: the tester's requests and
// tolv-doctor's one identification are built here alike.
#pragma once

#include <cstdint>
#include <string>

namespace tolv::link {

// The identification (FNRq128): its function code and the data bytes of its
// answer, four words, low byte first (version major and minor first).
constexpr uint8_t kFnIdent = 0x80;
constexpr int kIdentDataBytes = 8;

// The request frame: 09, fn, p1, p2, p3, sum of the five.
std::string RequestFrame(uint8_t fn, uint8_t p1, uint8_t p2, uint8_t p3);

}  // namespace tolv::link
