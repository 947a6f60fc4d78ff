// What the link's fuzz targets share: the input read from the front, and the
// bytes of the frames and answers their peers put on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzline {

using Bytes = std::vector<uint8_t>;

constexpr size_t kFrameSize = 6;
constexpr size_t kGuard = 16;  // bytes past a buffer that nothing may write
constexpr uint8_t kGuardByte = 0xEE;
constexpr uint8_t kLead = 0x09;

// The input, read from the front; past its end every byte reads as 0.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  Bytes Take(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(Byte());
    return b;
  }
};

// An acknowledged answer with a right checksum: 09, the sum, the data.
inline Bytes GoodAnswer(const Bytes& data) {
  Bytes a{kLead, kLead};
  for (uint8_t d : data) {
    a[1] = static_cast<uint8_t>(a[1] + d);
    a.push_back(d);
  }
  return a;
}

}  // namespace fuzzline
