// What the link's fuzz targets share: the input read from the front, and the
// bytes of the frames and answers their peers put on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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

// What the line makes of a frame's echo: whole, twice, with a byte lost,
// altered or swapped with the next, or none at all.
enum class Echo { kWhole, kTwice, kByteLost, kByteAltered, kBytesSwapped, kNone, kCount };

// The echo of frame as the line brings it back: `at` (below the frame's
// size) the byte lost, altered by `alter` (never 0) or swapped with the next.
inline Bytes EchoOf(Echo echo, size_t at, uint8_t alter, const Bytes& frame) {
  Bytes e = frame;
  switch (echo) {
    case Echo::kWhole:
      break;
    case Echo::kTwice:
      e.insert(e.end(), frame.begin(), frame.end());
      break;
    case Echo::kByteLost:
      e.erase(e.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case Echo::kByteAltered:
      e[at] ^= alter;
      break;
    case Echo::kBytesSwapped:
      std::swap(e[at], e[(at + 1) % kFrameSize]);
      break;
    case Echo::kNone:
    case Echo::kCount:
      e.clear();
      break;
  }
  return e;
}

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
