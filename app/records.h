// The tester's records of the ECU's last answers. The link copies each
// answer's data bytes in order into the record's bytes; 16-bit words are low
// byte first. A failed request leaves a record as it was; until an answer
// with data has been stored, a record is not filled and its values are shown
// blank, never as zeros the ECU did not send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace app {

template <size_t N>
struct WordRecord {
  std::array<uint8_t, N> bytes{};
  bool filled = false;
  uint16_t Word(int k) const {
    return static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
  }
};

// The identification answer: version words 0 and 1, then the two words of
// the full version on the rack page.
struct EcuIdentRecord : WordRecord<8> {
  uint16_t VersionMajor() const { return Word(0); }
  uint16_t VersionMinor() const { return Word(1); }
  uint16_t IdentWord2() const { return Word(2); }
  uint16_t IdentWord3() const { return Word(3); }
};

// The status answer: word 0 the operating time in 1/16 hour, word 4 SRPOS in
// 1/16 count.
struct EcuStatusRecord : WordRecord<10> {
  uint16_t OperatingTime() const { return Word(0); }
  uint16_t SrposRaw() const { return Word(4); }
};

// The log block: word k - 1 belongs to parameter row k; word 0 is the ECU's
// 5 ms time counter.
using LogBufferRecord = WordRecord<32>;

// The records the pages share, as one value: whoever runs the program holds
// it and hands it to the pages. Each is written only through the link's
// requests (which store an answer's data when it passes): EcuIdent by the
// connection's FNRq128; EcuStatus by the connection, the live page when the
// counter starts again and the rack page (FNRq129); LogBuffer by the live
// page and the rack page (RqLOG).
struct EcuRecords {
  EcuIdentRecord EcuIdent;
  EcuStatusRecord EcuStatus;
  LogBufferRecord LogBuffer;
};

}  // namespace app
