// The records' words: two bytes of an answer each, low byte first.
#include "app/records.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace app {
namespace {

struct WordCase {
  uint8_t low, high;
  uint16_t word;
};

// 34 then 12 hex gives 12 hex * 256 + 34 hex = 1234 hex. The pairs with a single FF show that
// neither byte's top bit spills into the other.
const WordCase kWordCases[] = {
    {0x00, 0x00, 0x0000}, {0x01, 0x00, 0x0001}, {0x00, 0x01, 0x0100},
    {0x34, 0x12, 0x1234}, {0xFF, 0x00, 0x00FF}, {0x00, 0xFF, 0xFF00},
    {0xFF, 0xFF, 0xFFFF}, {0xDA, 0xAF, 0xAFDA},  // the counter's period, 45018
};

TEST(WordRecordTest, AWordIsItsTwoBytesLowByteFirst) {
  for (const WordCase& c : kWordCases) {
    for (int k : {0, 1, 15}) {
      // A new record for each round: the neighbour checks below rely on its bytes starting at
      // zero.
      LogBufferRecord log;
      log.bytes[static_cast<size_t>(2 * k)] = c.low;
      log.bytes[static_cast<size_t>(2 * k + 1)] = c.high;
      EXPECT_EQ(log.Word(k), c.word) << "word " << k << " of " << int{c.low} << " " << int{c.high};
      // Its neighbours are untouched by it.
      if (k > 0) {
        EXPECT_EQ(log.Word(k - 1), 0);
      }
      if (k < 15) {
        EXPECT_EQ(log.Word(k + 1), 0);
      }
    }
  }
}

TEST(WordRecordTest, TheNamedWordsSitWhereTheAnswersPutThem) {
  EcuIdentRecord ident;
  // Each byte holds its position plus one, so a word's value tells where it was read: 0605 hex can
  // only come from bytes 4 and 5.
  for (size_t i = 0; i < ident.bytes.size(); ++i) ident.bytes[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(ident.VersionMajor(), 0x0201);
  EXPECT_EQ(ident.VersionMinor(), 0x0403);
  EXPECT_EQ(ident.IdentWord2(), 0x0605);
  EXPECT_EQ(ident.IdentWord3(), 0x0807);
  EcuStatusRecord status;
  for (size_t i = 0; i < status.bytes.size(); ++i) status.bytes[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(status.OperatingTime(), 0x0201);
  // Bytes 8 and 9, the fifth word of the status answer.
  EXPECT_EQ(status.SrposRaw(), 0x0A09);
}

}  // namespace
}  // namespace app
