/*
 * Packs a function code and its three parameters into the six raw bytes of a frame.
 */
#include "link/frame.h"

#include "link/reply_check.h"

namespace tolv::link {

std::string RequestFrame(uint8_t fn, uint8_t p1, uint8_t p2, uint8_t p3) {
  // Only the low byte stays: 09 83 01 FF FF adds up to 28B and yields 8B.
  const uint8_t sum = static_cast<uint8_t>(kLead + fn + p1 + p2 + p3);
  return std::string{static_cast<char>(kLead), static_cast<char>(fn), static_cast<char>(p1),
                     static_cast<char>(p2),    static_cast<char>(p3), static_cast<char>(sum)};
}

}  // namespace tolv::link
