// What the link's fuzz targets share: the input read from the front, and the
// bytes of the frames and answers their peers put on the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzz {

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

// What the peer answers: a good answer, one holding the frame's own bytes
// among its data, longer, with a byte put in, a byte short, a byte altered,
// not acknowledged, made of any bytes, nothing at all, or the acknowledgement
// alone (09, or 09 09).
enum class Answer {
  kGood,
  kHoldingFrame,
  kLonger,
  kByteInserted,
  kByteShort,
  kByteAltered,
  kNotAcked,
  kAnyBytes,
  kNothing,
  kAcks,
  kCount
};

// The answer of that kind to frame, its n data bytes taken from the input
// first: `param` places the fault or sizes it, `alter` (never 0) is what a
// byte is altered by, or the byte put in when it is even (else a 00, which
// changes no sum).
inline Bytes AnswerOf(Answer kind, Input& in, const Bytes& frame, size_t n, size_t param,
                      uint8_t alter) {
  Bytes data = in.Take(n);
  // The frame's six bytes among the data, as log words may hold them.
  if (kind == Answer::kHoldingFrame && n >= kFrameSize) {
    std::copy(frame.begin(), frame.end(),
              data.begin() + static_cast<std::ptrdiff_t>(param % (n - kFrameSize + 1)));
  }
  Bytes a = GoodAnswer(data);
  switch (kind) {
    case Answer::kGood:
    case Answer::kHoldingFrame:
      break;
    case Answer::kLonger:
      for (uint8_t b : in.Take(1 + param % 8)) a.push_back(b);
      break;
    case Answer::kByteInserted:
      a.insert(a.begin() + static_cast<std::ptrdiff_t>(1 + param % a.size()),
               alter & 1 ? uint8_t{0} : alter);
      break;
    case Answer::kByteShort:
      a.erase(a.begin() + static_cast<std::ptrdiff_t>(param % a.size()));
      break;
    case Answer::kByteAltered:
      // A data byte, or the checksum when there is no data.
      a[n > 0 ? 2 + param % n : 1] ^= alter;
      break;
    case Answer::kNotAcked:
      a[0] = static_cast<uint8_t>(kLead ^ alter);
      break;
    case Answer::kAnyBytes:
      a = in.Take(param);
      break;
    case Answer::kNothing:
    case Answer::kCount:
      a.clear();
      break;
    case Answer::kAcks:
      a = Bytes(1 + param % 2, kLead);
      break;
  }
  return a;
}

}  // namespace fuzz
