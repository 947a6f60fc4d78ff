// The engine model: the time counter, fixed words, IRPOS, and values that a
// mechanic would believe.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/ecu_model.h"

namespace sim {
namespace {

// Log words travel as raw 16-bit patterns; those that can go below zero are two's complement.
// 0xFF00 becomes -256 here, so -1 mm after the division by 256, where the unsigned value would
// give 255 mm.
int16_t AsSigned(uint16_t w) {
  return static_cast<int16_t>(w);
}

TEST(ModelCounter, StepsEvery5msAndWrapsAfter45017) {
  struct Case {
    uint32_t start;
    double seconds;
    uint16_t counter;
  };
  // The counter takes the values 0 to 45017, so a full turn is 45018 steps or 225.09 s. From
  // 45000, 0.1401 s is 28 steps: 45028 - 45018 = 10. The odd 0.1 ms keeps each time clear of a
  // step boundary, where rounding of the double could decide the result.
  const Case kCases[] = {
      {0, 0.0, 0},          {0, 1.0, 200},          {0, 0.0049, 0},     {0, 0.0051, 1},
      {45000, 0.0, 45000},  {45000, 0.0851, 45017}, {45000, 0.0901, 0}, {45000, 0.1401, 10},
      {100, 225.0901, 100}, {0, 450.1801, 0},       {45017, 0.0051, 0},
  };
  for (const Case& c : kCases) {
    ModelSettings m;
    m.counter_start = c.start;
    StartEcuModel(m);
    EXPECT_EQ(TimeCounter(c.seconds), c.counter) << c.start << " + " << c.seconds << " s";
    EXPECT_EQ(LogWord(0, c.seconds), c.counter);
  }
}

TEST(ModelWords, FixedWordsHoldWhateverHappens) {
  ModelSettings m;
  m.fixed_words[0] = 0xAFD9;
  m.fixed_words[6] = 0xFFFF;
  m.fixed_words[15] = 0x1234;
  StartEcuModel(m);
  // Words 0 and 15 would otherwise carry the counter and, after this call, IRPOS. A fixed value
  // has to win over both.
  StartLog(kIrposSlot, kIrposAddress);
  for (double t : {0.0, 13.7, 500.0}) {
    EXPECT_EQ(LogWord(0, t), 0xAFD9);
    EXPECT_EQ(LogWord(6, t), 0xFFFF);
    EXPECT_EQ(LogWord(15, t), 0x1234);
  }
}

TEST(ModelWords, WordFifteenIsIrposOnlyAfterItsStlog) {
  StartEcuModel({});
  // Every read uses the same time, so a change in word 15 can come only from StartLog.
  const double t = 3.0;
  const uint16_t row16 = LogWord(15, t);
  StartLog(0xFF, 0xF6CE);  // the live page's StLOG leaves word 15 alone
  EXPECT_EQ(LogWord(15, t), row16);
  StartLog(kIrposSlot, kIrposAddress);
  const uint16_t irpos = LogWord(15, t);
  // IRPOS counts follow the rack: 512 counts at 0 mm, 64 a millimetre.
  const double rack_mm = AsSigned(LogWord(9, t)) / 256.0;
  // The word holds sixteenths of a count. At 5 mm the rack gives 512 + 320 = 832 counts, a raw
  // word of 13312.
  EXPECT_NEAR(irpos / 16.0, 512.0 + 64.0 * rack_mm, 3.0);
  // The right slot with another address ends IRPOS again: slot and address must both match, and
  // the latest StartLog decides.
  StartLog(kIrposSlot, 0x1234);
  EXPECT_EQ(LogWord(15, t), row16);
  EXPECT_EQ(LogWord(16, t), 0);
  EXPECT_EQ(LogWord(-1, t), 0);
}

TEST(ModelWords, ReadPlausiblyThroughAPedalCycle) {
  ModelSettings m;
  m.seed = 42;
  StartEcuModel(m);
  double rpm_min = 1e9, rpm_max = 0, boost_max = 0;
  for (double t = 0.0; t < 30.0; t += 0.05) {
    const double rpm = LogWord(1, t);
    rpm_min = std::min(rpm_min, rpm);
    rpm_max = std::max(rpm_max, rpm);
    boost_max = std::max(boost_max, static_cast<double>(LogWord(4, t)));
    EXPECT_NEAR(LogWord(7, t) / 256.0, 14.1, 0.2) << t;  // supply volts
    const double pedal = LogWord(2, t) / 256.0;
    EXPECT_GE(pedal, 1.0);
    EXPECT_LE(pedal, 5.0);
    // The actual rack follows the demanded one closely.
    EXPECT_NEAR(AsSigned(LogWord(9, t)) / 256.0, AsSigned(LogWord(10, t)) / 256.0, 1.0) << t;
    EXPECT_GT(LogWord(8, t) / 1024.0, 0.3);  // litres an hour
  }
  // The extremes show that the run held both idling and driving; a model stuck at idle would pass
  // the checks inside the loop.
  EXPECT_NEAR(rpm_min, 780, 10);
  EXPECT_GT(rpm_max, 2000);
  EXPECT_GT(boost_max, 1500);
  for (double t : {0.0, 5.0, 11.0}) EXPECT_NEAR(LogWord(1, t), 780, 10) << "idle at " << t;
}

TEST(ModelWords, CoolantWarmsUpFromColdAndStaysSane) {
  StartEcuModel({});
  int last = AsSigned(LogWord(5, 0.0));
  EXPECT_NEAR(last, 20, 2);
  for (double t = 60.0; t <= 3600.0; t += 60.0) {
    const int now = AsSigned(LogWord(5, t));
    // Equal readings are allowed because the word holds whole degrees and the curve flattens near
    // 85.
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_NEAR(last, 85, 2);
  EXPECT_NEAR(AsSigned(LogWord(6, 3600.0)), 30, 2);  // intake air
}

TEST(ModelWords, SameSeedSameValues) {
  ModelSettings m;
  m.seed = 5;
  StartEcuModel(m);
  const uint16_t a = LogWord(14, 17.3);
  // Restarting must also restart whatever the seed drives, or the second read would differ.
  StartEcuModel(m);
  EXPECT_EQ(LogWord(14, 17.3), a);
}

TEST(ModelIdentity, WordsGoOutLowByteFirst) {
  ModelSettings m;
  m.version = {0x0102, 0xA0B0, 7, 0xFFFF};
  m.status = {1234, 1, 2, 3, 0xBEEF};
  StartEcuModel(m);
  EXPECT_EQ(IdentBytes(), (std::array<uint8_t, 8>{0x02, 0x01, 0xB0, 0xA0, 7, 0, 0xFF, 0xFF}));
  EXPECT_EQ(StatusBytes(), (std::array<uint8_t, 10>{0xD2, 0x04, 1, 0, 2, 0, 3, 0, 0xEF, 0xBE}));
}

TEST(ModelFaults, FaultNIsBitNMod8OfByteNDiv8) {
  struct Case {
    int fault;
    size_t byte;
    uint8_t mask;
  };
  // Fault 9 is in byte 9 / 8 = 1 at bit 9 % 8 = 1, hence mask 0x02.
  const Case kCases[] = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {9, 1, 0x02}, {127, 15, 0x80}};
  for (const Case& c : kCases) {
    ModelSettings m;
    m.faults = {c.fault};
    StartEcuModel(m);
    std::array<uint8_t, 16> expected{};
    expected[c.byte] = c.mask;
    EXPECT_EQ(FaultBitmap(), expected) << c.fault;
    ClearFault(c.fault);
    EXPECT_EQ(FaultBitmap(), (std::array<uint8_t, 16>{})) << c.fault;
  }
}

TEST(ModelFaults, StickyFaultsReturnAfterEveryClear) {
  ModelSettings m;
  m.faults = {1, 2};
  // Fault 100 is only in the sticky list, yet it must show from the start: byte 12, bit 4, mask
  // 0x10.
  m.sticky = {2, 100};
  StartEcuModel(m);
  EXPECT_EQ(FaultBitmap()[0], 0x06);
  EXPECT_EQ(FaultBitmap()[12], 0x10);
  ClearFault(2);
  EXPECT_EQ(FaultBitmap()[0], 0x06);
  ClearFault(1);
  EXPECT_EQ(FaultBitmap()[0], 0x04);
  ClearAllFaults();
  EXPECT_EQ(FaultBitmap()[0], 0x04);
  EXPECT_EQ(FaultBitmap()[12], 0x10);
  // Numbers outside 0..127 are ignored; -1 does not mean "all" at this level, ClearAllFaults does
  // that.
  ClearFault(128);
  ClearFault(-1);
  EXPECT_EQ(FaultBitmap()[0], 0x04);
}

}  // namespace
}  // namespace sim
