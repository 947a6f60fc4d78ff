// Injected line faults: each does what it says, and none can pass the
// tester's checks as a good answer.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/inject.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A good answer to start from: lead byte 09, then the checksum 24, then eight data bytes. The
// checksum is the lead byte plus the data: 09+02+0F+07+03 = 24 hex.
const Bytes kAnswer{0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};

// What the tester accepts: acknowledged, and for more than one byte a right
// checksum over the lead byte and the data.
bool PassesTesterChecks(const Bytes& b) {
  // An empty answer, as a drop leaves it, fails here, before b[0] is read.
  if (b.empty() || b[0] != kLeadByte) return false;
  // A lone lead byte is a bare acknowledgement and has no checksum to compare.
  if (b.size() == 1) return true;
  // The sum takes in the lead byte and skips b[1], which holds the checksum itself. For 09 0A 01
  // it is 09 + 01 = 0A, a match.
  unsigned sum = b[0];
  for (size_t i = 2; i < b.size(); ++i) sum += b[i];
  // The sum is wider than a byte, so the cast keeps its low eight bits, the part the checksum byte
  // can hold.
  return static_cast<uint8_t>(sum) == b[1];
}

// Resets the counters and restarts the injection before one answer goes through, so what a test
// reads from Counters() afterwards belongs to that answer alone.
InjectedReply InjectOnce(const InjectSettings& s, const Bytes& answer) {
  StartStats();
  StartInjection(s);
  return InjectFaults(answer);
}

// With --inject-on, the faults go into the answers to the kinds named and
// into nothing else: no other answer, and no echo.
TEST(Inject, FaultsGoOnlyIntoTheKindsNamed) {
  InjectSettings s;
  s.insert_byte = 1.0;
  s.echo_noise = 1.0;
  // Both faults are certain, so only this mask can hold them back.
  s.kinds = KindBit(RequestKind::kFaultRead);
  StartStats();
  StartInjection(s);
  EXPECT_EQ(InjectFaults(kAnswer, 0.0, RequestKind::kLog).bytes, kAnswer);
  EXPECT_EQ(InjectFaults(kAnswer, 0.0, RequestKind::kFaultRead).bytes.size(), kAnswer.size() + 1);
  // A stray of -1 means no byte is put ahead of the echo. The echo belongs to no kind of answer,
  // so naming kinds switches the echo noise off even at probability 1.
  EXPECT_EQ(DrawEchoFaults().stray, -1);
  EXPECT_EQ(Counters().inserted, 1u);
  EXPECT_EQ(Counters().echo_noise, 0u);
}

TEST(Inject, NothingHappensAtProbabilityZero) {
  const InjectedReply r = InjectOnce({}, kAnswer);
  EXPECT_EQ(r.bytes, kAnswer);
  EXPECT_FALSE(r.lose_echo);
}

TEST(Inject, DropLeavesNoAnswer) {
  InjectSettings s;
  s.drop = 1.0;
  // With these certain as well, a fault applied after the drop would show in the counters checked
  // below.
  s.nak = s.corrupt = s.noise = 1.0;  // a dropped answer gets nothing else
  EXPECT_TRUE(InjectOnce(s, kAnswer).bytes.empty());
  EXPECT_EQ(Counters().dropped, 1u);
  EXPECT_EQ(Counters().nak + Counters().corrupted + Counters().noise, 0u);
}

TEST(Inject, NakChangesOnlyTheFirstByte) {
  InjectSettings s;
  s.nak = 1.0;
  const Bytes b = InjectOnce(s, kAnswer).bytes;
  ASSERT_EQ(b.size(), kAnswer.size());
  EXPECT_NE(b[0], kLeadByte);
  // The size is asserted first because std::equal takes its length from b alone and would
  // otherwise read past kAnswer.
  EXPECT_TRUE(std::equal(b.begin() + 1, b.end(), kAnswer.begin() + 1));
  EXPECT_EQ(Counters().nak, 1u);
}

TEST(Inject, CorruptAltersExactlyOneByte) {
  InjectSettings s;
  s.corrupt = 1.0;
  // Many seeds, so that the altered position and value are not judged by one draw. InjectOnce
  // resets the counters, hence a count of 1 on each pass.
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    s.seed = seed;
    const Bytes b = InjectOnce(s, kAnswer).bytes;
    ASSERT_EQ(b.size(), kAnswer.size());
    size_t differing = 0;
    for (size_t i = 0; i < b.size(); ++i) differing += b[i] != kAnswer[i];
    EXPECT_EQ(differing, 1u) << seed;
    EXPECT_EQ(Counters().corrupted, 1u);
  }
}

TEST(Inject, NoisePutsAStrayByteAhead) {
  InjectSettings s;
  s.noise = 1.0;
  const Bytes b = InjectOnce(s, kAnswer).bytes;
  ASSERT_EQ(b.size(), kAnswer.size() + 1);
  // If the stray byte were a lead byte, the tester's first check would let it through.
  EXPECT_NE(b[0], kLeadByte);
  EXPECT_TRUE(std::equal(b.begin() + 1, b.end(), kAnswer.begin()));
  EXPECT_EQ(Counters().noise, 1u);
}

TEST(Inject, LoseEchoAlsoForAnAnswerThatIsDropped) {
  InjectSettings s;
  // The echo's loss must be reported even though no answer is left to carry it.
  s.lose_echo = 1.0;
  s.drop = 1.0;
  EXPECT_TRUE(InjectOnce(s, kAnswer).lose_echo);
  EXPECT_EQ(Counters().lost_echo, 1u);
}

TEST(Inject, NoInjectedFaultPassesForAGoodAnswer) {
  // Besides the full answer, the short frames: a bare acknowledgement, one with a checksum and no
  // data, and one with a single data byte. In these a fault has the fewest bytes around it to give
  // it away.
  const Bytes kAnswers[] = {kAnswer, {0x09}, {0x09, 0x09}, {0x09, 0x0A, 0x01}};
  InjectSettings s;
  // At one half, faults also occur together in one answer, which must not cancel out into a valid
  // frame.
  s.nak = s.corrupt = s.noise = 0.5;
  s.seed = 99;
  StartStats();
  StartInjection(s);
  for (int i = 0; i < 4000; ++i) {
    const Bytes& answer = kAnswers[i % 4];
    const Bytes b = InjectFaults(answer).bytes;
    // An answer that came through unchanged is good and proves nothing, so it is skipped.
    if (b != answer) {
      EXPECT_FALSE(PassesTesterChecks(b)) << ::testing::PrintToString(b);
    }
  }
  // Without these counts the loop would also pass if nothing had been injected.
  EXPECT_GT(Counters().corrupted, 0u);
  EXPECT_GT(Counters().nak, 0u);
  EXPECT_GT(Counters().noise, 0u);
}

TEST(Inject, EchoNoisePutsAStrayByteAheadOfTheEchoMostOftenA09) {
  InjectSettings s;
  s.echo_noise = 1.0;
  StartStats();
  StartInjection(s);
  int leads = 0;
  for (int i = 0; i < 200; ++i) {
    const EchoFaults f = DrawEchoFaults();
    ASSERT_GE(f.stray, 0);
    ASSERT_LE(f.stray, 255);
    EXPECT_EQ(f.alter_at, -1);
    leads += f.stray == kLeadByte;
  }
  // More than half must be lead bytes, but not all 200: other values have to occur too.
  EXPECT_GT(leads, 100);
  EXPECT_LT(leads, 200);
  EXPECT_EQ(Counters().echo_noise, 200u);
}

TEST(Inject, AlterEchoChangesExactlyOneByteOfTheEcho) {
  // A request carries its checksum last, over all the bytes before it: 09 + 84 + 0D = 9A.
  const Bytes kFrame{0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
  InjectSettings s;
  s.alter_echo = 1.0;
  StartStats();
  StartInjection(s);
  int to_lead = 0;
  for (int i = 0; i < 200; ++i) {
    // One draw covers the whole echo; EchoByte then applies it position by position.
    const EchoFaults f = DrawEchoFaults();
    EXPECT_EQ(f.stray, -1);
    size_t differing = 0;
    for (int at = 0; at < 6; ++at) {
      const uint8_t echo = EchoByte(f, at, kFrame[static_cast<size_t>(at)]);
      differing += echo != kFrame[static_cast<size_t>(at)];
      // Counts bytes turned into a lead byte. The frame's own 09 at position 0 is left out by the
      // second condition.
      to_lead += echo == kLeadByte && echo != kFrame[static_cast<size_t>(at)];
    }
    EXPECT_EQ(differing, 1u);
  }
  EXPECT_GT(to_lead, 100);
  EXPECT_LT(to_lead, 200);
  EXPECT_EQ(Counters().altered_echo, 200u);
}

// A byte put in: the answer one byte longer, the byte anywhere behind the
// lead byte (the end included), most often 00.
TEST(Inject, InsertByteMakesTheAnswerOneByteLonger) {
  InjectSettings s;
  s.insert_byte = 1.0;
  StartStats();
  StartInjection(s);
  int zeros = 0;
  for (int i = 0; i < 200; ++i) {
    const Bytes b = InjectFaults(kAnswer).bytes;
    ASSERT_EQ(b.size(), kAnswer.size() + 1);
    EXPECT_EQ(b[0], kLeadByte);
    // Taking one byte out again behind the lead byte gives the answer back.
    bool found = false;
    // Next to an equal byte, removing either one restores the answer, so the position found may
    // not be the one used. The value is the same either way, so counting zeros stays right.
    for (size_t at = 1; at < b.size() && !found; ++at) {
      Bytes without = b;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(at));
      if (without == kAnswer) {
        found = true;
        zeros += b[at] == 0x00;
      }
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(b);
  }
  EXPECT_GT(zeros, 100);
  EXPECT_EQ(Counters().inserted, 200u);
}

// Another request's answer: a valid frame, never as long as the one asked for.
TEST(Inject, OtherAnswerIsAValidAnswerOfAnotherLength) {
  StartEcuModel({});
  InjectSettings s;
  s.other_answer = 1.0;
  StartStats();
  StartInjection(s);
  // Stands for a log answer of 14 words: 2 + 2 * 14 = 30 bytes. Its own bytes would fail the
  // tester's checks, so a result that passes cannot be this one handed back.
  const Bytes log14(30, 0x00);
  for (const Bytes& asked : {kAnswer, Bytes{0x09, 0x09}, log14}) {
    for (int i = 0; i < 50; ++i) {
      const Bytes b = InjectFaults(asked, 1.0).bytes;
      EXPECT_NE(b.size(), asked.size());
      EXPECT_TRUE(PassesTesterChecks(b)) << ::testing::PrintToString(b);
    }
  }
  // Three answers, 50 times each.
  EXPECT_EQ(Counters().other_answer, 150u);
}

// N bits flipped, no more and no fewer.
TEST(Inject, BitflipFlipsExactlyNBits) {
  for (int n : {1, 2, 3}) {
    InjectSettings s;
    s.bitflip = 1.0;
    s.bitflip_bits = n;
    StartStats();
    StartInjection(s);
    for (int i = 0; i < 50; ++i) {
      const Bytes b = InjectFaults(kAnswer).bytes;
      ASSERT_EQ(b.size(), kAnswer.size());
      int flipped = 0;
      // XOR leaves a 1 for each bit that differs. Picking the same bit twice would undo the flip
      // and make the count fall short of n.
      for (size_t k = 0; k < b.size(); ++k)
        flipped += std::popcount(static_cast<unsigned>(b[k] ^ kAnswer[k]));
      EXPECT_EQ(flipped, n);
    }
  }
}

TEST(Inject, LateAnswerKeepsTheBytesAndSaysWhen) {
  InjectSettings s;
  s.late_answer = 1.0;
  s.late_ms = 200;
  const InjectedReply r = InjectOnce(s, kAnswer);
  EXPECT_EQ(r.bytes, kAnswer);
  // The delay is set in milliseconds and reported in seconds: 200 becomes 0.2.
  EXPECT_DOUBLE_EQ(r.late_seconds, 0.2);
  EXPECT_EQ(Counters().late, 1u);
}

// Runs without the echo faults see the answer faults they always saw.
TEST(Inject, UnusedEchoFaultsDrawNothing) {
  InjectSettings s;
  s.corrupt = s.noise = 0.5;
  s.seed = 77;
  // Both runs start from the same seed and differ only in the calls to DrawEchoFaults. If such a
  // call used up a random number with the echo faults off, the answer faults after it would shift
  // and the two lists would differ.
  const auto run = [&](bool draw_echo) {
    StartInjection(s);
    std::vector<Bytes> out;
    for (int i = 0; i < 100; ++i) {
      if (draw_echo) {
        EXPECT_EQ(DrawEchoFaults().stray, -1);
      }
      out.push_back(InjectFaults(kAnswer).bytes);
    }
    return out;
  };
  EXPECT_EQ(run(false), run(true));
}

TEST(Inject, SameSeedSameFaults) {
  InjectSettings s;
  s.corrupt = s.drop = s.noise = s.nak = s.lose_echo = 0.3;
  s.seed = 1234;
  // StartInjection puts the random sequence back to the seed's beginning; without it the second
  // run would carry on where the first ended.
  auto run = [&] {
    StartInjection(s);
    std::vector<Bytes> out;
    for (int i = 0; i < 100; ++i) out.push_back(InjectFaults(kAnswer).bytes);
    return out;
  };
  EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace sim
