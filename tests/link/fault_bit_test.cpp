// The one test of a fault bit in the fault memory's bitmap, and TestFault's
// use of it for numbers that name no fault.
#include <gtest/gtest.h>

#include "link/requests.h"
#include "tests/link/fake_line.h"

namespace {

using fake::Answer;
using fake::Bytes;
using fake::Join;
using fake::State;

TEST(FaultBitSet, ReadsBitNModEightOfByteNDivEight) {
  struct Case {
    int byte;
    uint8_t value;
    int fault;
  };
  const Case kCases[] = {
      {0, 0x01, 0}, {0, 0x80, 7}, {1, 0x01, 8}, {2, 0x10, 20}, {15, 0x01, 120}, {15, 0x80, 127},
  };
  for (const Case& c : kCases) {
    tolv::link::FaultBitmap bitmap{};
    bitmap[static_cast<size_t>(c.byte)] = c.value;
    for (int n = 0; n < 128; ++n) {
      EXPECT_EQ(tolv::link::FaultBitSet(bitmap, n), n == c.fault)
          << "byte " << c.byte << " = " << int(c.value) << ", fault " << n;
    }
  }
}

TEST(FaultBitSet, FindsNoFaultOutsideTheMemory) {
  tolv::link::FaultBitmap bitmap;
  bitmap.fill(0xFF);
  EXPECT_TRUE(tolv::link::FaultBitSet(bitmap, 0));
  EXPECT_TRUE(tolv::link::FaultBitSet(bitmap, 127));
  for (int n : {-1, -8, 128, 135, 1000}) EXPECT_FALSE(tolv::link::FaultBitSet(bitmap, n)) << n;
}

using FaultBitTest = fake::LinkTest;

TEST_F(FaultBitTest, TestFaultFindsNoFaultOutsideTheMemory) {
  const Bytes frame{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  // Every fault stored, so that only the range can answer false.
  for (int n : {-1, 128}) {
    SCOPED_TRACE(n);
    fake::TheLink().FaultBits.fill(0);
    State().answers = {Join(frame, Answer(Bytes(16, 0xFF)))};
    EXPECT_EQ(tolv::link::TestFault(fake::TheLink(), n), tolv::link::FaultRead::kClear);
    EXPECT_EQ(fake::TheLink().FaultBits[15], 0xFF);  // the bitmap was read
  }
  fake::TheLink().FaultBits.fill(0);
}

// A read that tells nothing is never the bits of the read before: refused,
// answered 09 09, or not answered at all.
TEST_F(FaultBitTest, TestFaultTellsNothingForAReadWithoutData) {
  const Bytes frame{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  const Bytes bits = {0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // fault 9
  struct Case {
    const char* name;
    Bytes answer;
    tolv::link::FaultRead read;
  };
  const Case cases[] = {
      {"set", Answer(bits), tolv::link::FaultRead::kSet},
      {"09 09", {0x09, 0x09}, tolv::link::FaultRead::kNotRead},
      {"checksum wrong", Join(Bytes{0x09, 0x00}, Bytes(16, 0)), tolv::link::FaultRead::kNotRead},
      {"nothing", {}, tolv::link::FaultRead::kNotRead},
      {"clear", Answer(Bytes(16, 0)), tolv::link::FaultRead::kClear},
  };
  fake::TheLink().FaultBits.fill(0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().answers = {Join(frame, c.answer)};
    EXPECT_EQ(tolv::link::TestFault(fake::TheLink(), 9), c.read);
  }
  fake::TheLink().FaultBits.fill(0);
}

}  // namespace
