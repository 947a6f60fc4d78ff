// The ECU's answers as the tester receives them, byte for byte, and how it
// copes with frames it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// SetUp starts the three parts with default settings before a test body runs. A test that needs
// other faults, words or probabilities calls Start, or the single start functions, again in its
// body.
class ProtocolTest : public ::testing::Test {
 protected:
  // Starting again also sets the counters back to zero. The tests that call this inside a loop
  // rely on that, since they expect the counts of one round alone.
  void Start(const ModelSettings& model = {}) {
    StartStats();
    StartEcuModel(model);
    StartEcuProtocol();
  }
  void SetUp() override { Start(); }
};

// Word k holds the value k, so a word sent from the wrong place shows at once. The faults sit at
// the ends of the bitmap and inside its second byte: 0 gives 01 in byte 0, 9 gives 02 in byte 1,
// and 127 gives 80 in byte 15. The version word FFFF pushes the checksum past one byte: 09 + FF +
// FF is 207 hex, sent as 07.
ModelSettings WordsFixedAtTheirIndex() {
  ModelSettings m;
  for (int k = 0; k < kLogWordCount; ++k) m.fixed_words[static_cast<size_t>(k)] = k;
  m.faults = {0, 9, 127};
  m.version = {0xFFFF, 0, 0, 0};
  return m;
}

// In a request the last byte is the low byte of the sum of the five before it. In an answer with
// data the second byte is the low byte of 09 plus the data, so ident has 09 + 02 + 0F + 07 + 03 =
// 24 hex. A new row needs both worked out.
struct Case {
  const char* name;
  bool fixed_words;  // WordsFixedAtTheirIndex instead of the defaults
  Bytes request;
  Bytes answer;
};

// CountsEachKindOfRequest feeds this same table and expects fixed totals, so adding or removing a
// row means changing its numbers too. In the log requests the fifth byte is the number of words
// less one: 0D asks for 14.
const Case kCases[] = {
    {"ident",
     false,
     {0x09, 0x80, 0x00, 0x00, 0x00, 0x89},
     {0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00}},
    {"ident_ffff",
     true,
     {0x09, 0x80, 0x00, 0x00, 0x00, 0x89},
     {0x09, 0x07, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"status",
     false,
     {0x09, 0x81, 0x00, 0x00, 0x00, 0x8A},
     {0x09, 0x6B, 0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x0C}},
    {"fault_bitmap_empty",
     false,
     {0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
     {0x09, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"fault_bitmap_0_9_127",
     true,
     {0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
     {0x09, 0x8C, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    {"log_one_word", true, {0x09, 0x84, 0x00, 0x00, 0x00, 0x8D}, {0x09, 0x09, 0x00, 0x00}},
    {"log_14_words", true, {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A}, {0x09, 0x64, 0,  0, 1,  0, 2,  0,
                                                                  3,    0,    4,  0, 5,  0, 6,  0,
                                                                  7,    0,    8,  0, 9,  0, 10, 0,
                                                                  11,   0,    12, 0, 13, 0}},
    {"log_16_words",
     true,
     {0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C},
     {0x09, 0x81, 0, 0, 1, 0,  2, 0,  3, 0,  4, 0,  5, 0,  6, 0,  7,
      0,    8,    0, 9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0}},
    {"stlog_irpos", false, {0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47}, {0x09, 0x09}},
    {"stlog_live_page", false, {0x09, 0x85, 0xFF, 0xCE, 0xF6, 0x51}, {0x09, 0x09}},
    {"resfail_5", false, {0x09, 0x83, 0x01, 0x05, 0x00, 0x92}, {0x09}},
    {"resfail_all", false, {0x09, 0x83, 0x01, 0xFF, 0xFF, 0x8B}, {0x09}},
    {"farewell", false, {0x09, 0x86, 0x04, 0x00, 0x00, 0x93}, {0x09, 0x09}},
};

TEST_F(ProtocolTest, AnswersEveryRequestByteForByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Start(c.fixed_words ? WordsFixedAtTheirIndex() : ModelSettings{});
    EXPECT_EQ(Feed(c.request, 0.0), c.answer);
    EXPECT_EQ(Counters().bad_frame, 0u);
    EXPECT_EQ(Counters().bytes_in, 6u);
  }
}

// All rows go to one default model without a restart, so the counts add up; fixed_words and the
// answers play no part. The single clear and the clear-all have separate counters, which is why
// each stands at 1 and not at 2.
TEST_F(ProtocolTest, CountsEachKindOfRequest) {
  for (const Case& c : kCases) Feed(c.request, 0.0);
  const Stats& s = Counters();
  EXPECT_EQ(s.ident, 2u);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.fault_read, 2u);
  EXPECT_EQ(s.fault_clear, 1u);
  EXPECT_EQ(s.fault_clear_all, 1u);
  EXPECT_EQ(s.log_read, 3u);
  EXPECT_EQ(s.log_start, 2u);
  EXPECT_EQ(s.farewell, 1u);
}

TEST_F(ProtocolTest, LogWordsPastTheSixteenthAreZero) {
  Start(WordsFixedAtTheirIndex());
  const Bytes answer = Feed(Bytes{0x09, 0x84, 0x00, 0x00, 0x1F, 0xAC}, 0.0);  // 32 words
  ASSERT_EQ(answer.size(), 66u);
  // The same checksum as for 16 words, 09 + (0 + 1 + ... + 15) = 129, because the sixteen further
  // words add nothing.
  EXPECT_EQ(answer[1], 0x81);
  // Two leading bytes and sixteen words of two bytes end at index 33, so the zeros begin at 34.
  for (size_t i = 34; i < answer.size(); ++i) EXPECT_EQ(answer[i], 0) << i;
}

TEST_F(ProtocolTest, StlogIrposChangesWordFifteen) {
  const Bytes log16{0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C};
  // Read at the same time, 1.0, as everything below, so a difference can't come from the clock and
  // must come from the request in between.
  const uint16_t before = LogWord(15, 1.0);
  Feed(Bytes{0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47}, 1.0);
  const Bytes answer = Feed(log16, 1.0);
  ASSERT_EQ(answer.size(), 34u);
  // Word k starts at index 2 + 2k, low byte first, which puts word 15 at 32 and 33.
  const uint16_t word15 = static_cast<uint16_t>(answer[32] | (answer[33] << 8));
  EXPECT_EQ(word15, LogWord(15, 1.0));
  EXPECT_NE(word15, before);
}

struct BadCase {
  const char* name;
  Bytes garbage;
};

// The unknown function, the wrong lead byte and the odd fault request carry checksums that fit
// their bytes, so each is refused for the one thing its name tells. None has a second 09 that
// could begin another frame.
const BadCase kBadCases[] = {
    {"bad_lead", {0x0A, 0x80, 0x00, 0x00, 0x00, 0x8A}},
    {"bad_checksum", {0x09, 0x80, 0x00, 0x00, 0x00, 0x88}},
    {"unknown_function", {0x09, 0x99, 0x00, 0x00, 0x00, 0xA2}},
    {"fault_request_p1_02", {0x09, 0x83, 0x02, 0x00, 0x00, 0x8E}},
    {"lone_junk_byte", {0x55}},
};

TEST_F(ProtocolTest, BadFrameIsCountedOnceAndUnanswered) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    Start();
    EXPECT_TRUE(Feed(c.garbage, 0.0).empty());
    EXPECT_EQ(Counters().bad_frame, 1u);
    EXPECT_EQ(Counters().ident, 0u);
  }
}

const Bytes kIdent{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kIdentAnswer{0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};

// Several rows end in the middle of a frame, so the first bytes of the good request complete a
// false one. With a lone 09 in front, the first six bytes are 09 09 80 00 00 00 and fail the
// checksum; dropping all six would lose the real start at the second byte. The search must go on
// from the next 09 within the bytes already held.
TEST_F(ProtocolTest, GoodFrameRightBehindGarbageIsAnswered) {
  const Bytes kGarbage[] = {
      {0x0A, 0x80, 0x00, 0x00, 0x00, 0x8A},
      {0x09, 0x80, 0x00, 0x00, 0x00, 0x88},
      {0x09},
      {0x09, 0x09},
      {0x09, 0x80, 0x00},
      {0x09, 0x80, 0x00, 0x00, 0x00},
      {0x09, 0x84, 0x00, 0x09, 0x80},
  };
  for (const Bytes& g : kGarbage) {
    Start();
    Bytes stream = g;
    stream.insert(stream.end(), kIdent.begin(), kIdent.end());
    EXPECT_EQ(Feed(stream, 0.0), kIdentAnswer) << ::testing::PrintToString(g);
    // A lower bound, because one row may hold more than one false start: in the last, frames tried
    // at its first 09 and at its second both fail before the real one fits.
    EXPECT_GE(Counters().bad_frame, 1u);
  }
}

// The four bytes held at 0.0 are given up half a second later and counted as one bad frame.
// Together with the next test, which pauses 2 ms between bytes, this leaves the limit somewhere
// between the two.
TEST_F(ProtocolTest, PartialFrameIsDroppedAfterAGap) {
  EXPECT_TRUE(Feed(Bytes{0x09, 0x80, 0x00, 0x00}, 0.0).empty());
  EXPECT_EQ(Feed(kIdent, 0.5), kIdentAnswer);
  EXPECT_EQ(Counters().bad_frame, 1u);
}

TEST_F(ProtocolTest, FrameSpreadOverShortPausesStillCounts) {
  double t = 0.0;
  Bytes answer;
  for (uint8_t b : kIdent) {
    const Bytes part = Feed(Bytes{b}, t);
    answer.insert(answer.end(), part.begin(), part.end());
    t += 0.002;
  }
  EXPECT_EQ(answer, kIdentAnswer);
  EXPECT_EQ(Counters().bad_frame, 0u);
}

// Whatever came before, a request after a pause gets exactly its answer.
TEST_F(ProtocolTest, ArbitraryStreamsNeverKeepTheNextRequestFromItsAnswer) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(7);
  double t = 0.0;
  for (int round = 0; round < 2000; ++round) {
    Bytes junk(static_cast<size_t>(random() % 40));
    // At least a quarter of the bytes are 09, so false frame starts are frequent; evenly spread
    // bytes would rarely give one.
    for (uint8_t& b : junk) b = static_cast<uint8_t>(random() % 4 == 0 ? 0x09 : random());
    Feed(junk, t);
    t += 1.0;
    ASSERT_EQ(Feed(kIdent, t), kIdentAnswer) << "round " << round;
  }
}

TEST_F(ProtocolTest, ClearsFaultsButStickyOnesComeBack) {
  ModelSettings m;
  m.faults = {3, 64};
  m.sticky = {9};
  Start(m);
  const Bytes read{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  // Leaves out the leading 09 and the checksum, so that the 16 bitmap bytes can be compared alone.
  auto bitmap = [&] {
    const Bytes a = Feed(read, 0.0);
    return Bytes(a.begin() + 2, a.end());
  };
  // Fault n is bit n % 8 of byte n / 8: 3 gives 08 in byte 0, 9 gives 02 in byte 1, 64 gives 01 in
  // byte 8. Fault 9 is listed as sticky alone and is still shown.
  Bytes expected(16, 0);
  expected[0] = 0x08;
  expected[1] = 0x02;
  expected[8] = 0x01;
  EXPECT_EQ(bitmap(), expected);

  EXPECT_EQ(Feed(Bytes{0x09, 0x83, 0x01, 0x03, 0x00, 0x90}, 0.0), Bytes{0x09});  // ResFail(3)
  expected[0] = 0;
  EXPECT_EQ(bitmap(), expected);

  EXPECT_EQ(Feed(Bytes{0x09, 0x83, 0x01, 0x09, 0x00, 0x96}, 0.0), Bytes{0x09});  // ResFail(9)
  EXPECT_EQ(bitmap(), expected);

  Feed(Bytes{0x09, 0x83, 0x01, 0xFF, 0xFF, 0x8B}, 0.0);  // ResFail(-1)
  expected[8] = 0;
  EXPECT_EQ(bitmap(), expected);
}

// An ECU whose faults stay present: every clear is acknowledged as usual,
// counted, and changes nothing.
TEST_F(ProtocolTest, ARefusingEcuAcknowledgesClearsAndKeepsItsFaults) {
  ModelSettings m;
  m.faults = {3, 114};
  StartStats();
  StartEcuModel(m);
  ProtocolSettings p;
  p.refuse_clear = true;
  StartEcuProtocol(p);
  const Bytes read{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  const Bytes before = Feed(read, 0.0);
  EXPECT_EQ(Feed(Bytes{0x09, 0x83, 0x01, 0x03, 0x00, 0x90}, 0.0), Bytes{0x09});  // ResFail(3)
  EXPECT_EQ(Feed(Bytes{0x09, 0x83, 0x01, 0xFF, 0xFF, 0x8B}, 0.0), Bytes{0x09});  // ResFail(-1)
  // Compares the whole frame, checksum included, with the one read before the clears.
  EXPECT_EQ(Feed(read, 0.0), before);
  EXPECT_EQ(Counters().fault_clear, 1u);
  EXPECT_EQ(Counters().fault_clear_all, 1u);
  EXPECT_EQ(Counters().refused_clear, 2u);
}

TEST_F(ProtocolTest, ResFailIsAnsweredWithAsManyAcksAsAskedFor) {
  const Bytes clear{0x09, 0x83, 0x01, 0x03, 0x00, 0x90};
  for (int acks : {1, 2}) {
    ProtocolSettings settings;
    settings.resfail_ack = acks;
    StartEcuProtocol(settings);
    // The parentheses matter: they make a vector of acks bytes, while braces would make a list of
    // two bytes.
    EXPECT_EQ(Feed(clear, 0.0), Bytes(static_cast<size_t>(acks), 0x09)) << acks;
  }
}

// Where a byte stands in its request: the line draws a request's echo faults
// at its first byte and alters the echo byte at a chosen place.
TEST_F(ProtocolTest, TellsHowManyBytesOfARequestAreCollected) {
  std::vector<uint8_t> reply;
  const Bytes ident{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
  // The count falls back to 0 with the sixth byte, as the request is then complete and the next
  // byte begins a new one.
  const size_t kCollected[] = {1, 2, 3, 4, 5, 0};
  EXPECT_EQ(PendingRequestBytes(), 0u);
  EXPECT_FALSE(FeedByte(0x55, 0.0, &reply));  // garbage begins nothing
  EXPECT_EQ(PendingRequestBytes(), 0u);
  for (size_t i = 0; i < ident.size(); ++i) {
    EXPECT_EQ(FeedByte(ident[i], 0.0, &reply), i == 5);
    EXPECT_EQ(PendingRequestBytes(), kCollected[i]) << i;
  }
}

// 255 is 127 modulo 128, so a number cut down to seven bits would clear the very fault that is set
// here. The high byte 00 is what tells it from the clear-all, FF FF.
TEST_F(ProtocolTest, ClearingAFaultNumberPast127ChangesNothing) {
  ModelSettings m;
  m.faults = {127};
  Start(m);
  Feed(Bytes{0x09, 0x83, 0x01, 0xFF, 0x00, 0x8C}, 0.0);  // ResFail(255): not clear-all
  EXPECT_EQ(FaultBitmap()[15], 0x80);
}

// What the ECU itself may do to a data request's answer, each with its
// probability: 09 09 alone, a flickering fault bit, an answer sent before.
const Bytes kFaultRead{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
const Bytes kLog14{0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};

// With probability 1.0 the outcome doesn't depend on chance. The identification and the log keep
// their full lengths of 10 and 30 bytes, which shows that the setting is kept per kind.
TEST_F(ProtocolTest, AnEmptyAnswerIs0909AloneForItsKindOnly) {
  ProtocolSettings p;
  p.empty_answer[static_cast<size_t>(RequestKind::kFaultRead)] = 1.0;
  StartEcuProtocol(p);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Feed(kFaultRead, 0.0), (Bytes{0x09, 0x09}));
  EXPECT_EQ(Feed(kIdent, 0.0).size(), 10u);
  EXPECT_EQ(Feed(kLog14, 0.0).size(), 30u);
  EXPECT_EQ(Counters().empty_answer, 3u);
  EXPECT_EQ(LastRequestKind(), RequestKind::kLog);
}

TEST_F(ProtocolTest, AFlickeringBitIsShownTheOtherWayFromTheMemory) {
  ModelSettings m;
  m.faults = {114};
  StartStats();
  StartEcuModel(m);
  ProtocolSettings p;
  p.flicker = {{114, 0.5}, {3, 1.0}};
  StartEcuProtocol(p);
  int shown_114 = 0;
  for (int i = 0; i < 400; ++i) {
    const Bytes a = Feed(kFaultRead, 0.0);
    ASSERT_EQ(a.size(), 18u);
    EXPECT_EQ(a[2], 0x08);  // fault 3, clear in the memory, always shown set
    if ((a[2 + 14] & 0x04) != 0) ++shown_114;
    // The memory keeps what it held.
    EXPECT_EQ(FaultBitmap()[14], 0x04);
  }
  // At probability 0.5 about 200 of 400 are expected, with a standard deviation of 10, so the
  // bounds lie five deviations away.
  EXPECT_GT(shown_114, 150);
  EXPECT_LT(shown_114, 250);
  // Counts answers, not bits: fault 3 flickers in all 400, and those where 114 flickers as well
  // add nothing more.
  EXPECT_EQ(Counters().flickered, 400u);
}

TEST_F(ProtocolTest, ARepeatedAnswerIsOneThatTheSameRequestGotBefore) {
  ProtocolSettings p;
  p.repeat_answer = 0.3;
  StartEcuProtocol(p);
  std::vector<Bytes> fresh;
  int repeats = 0;
  for (int i = 0; i < 300; ++i) {
    // 10 ms apart: each fresh answer's time counter is two steps on.
    const Bytes a = Feed(kLog14, 0.01 * i);
    ASSERT_EQ(a.size(), 30u);
    // An answer equal to an earlier one can be taken for a repeat because the time counter makes
    // the fresh ones differ. Feeding all requests at one time would break this.
    const bool sent_before = std::find(fresh.begin(), fresh.end(), a) != fresh.end();
    if (sent_before) {
      ++repeats;
      // One of the eight kept, most often the last.
      const auto at =
          std::find(fresh.end() - std::min<ptrdiff_t>(8, std::ssize(fresh)), fresh.end(), a);
      EXPECT_NE(at, fresh.end()) << i;
    } else {
      fresh.push_back(a);
    }
  }
  EXPECT_EQ(static_cast<uint64_t>(repeats), Counters().repeated);
  // About 0.3 * 300 = 90 repeats are expected, and the bounds leave 40 to either side.
  EXPECT_GT(repeats, 50);
  EXPECT_LT(repeats, 130);
  // Other requests keep their own: an identification never gets a log answer.
  EXPECT_EQ(Feed(kIdent, 0.0).size(), 10u);
}

// Function 83 covers two kinds, told apart by the third byte: 00 reads the faults, 01 clears.
// kCount stands for no known kind, both for a frame and for a name.
TEST(RequestKindTest, KindsByFrameAndByName) {
  EXPECT_EQ(KindOf(kFaultRead), RequestKind::kFaultRead);
  EXPECT_EQ(KindOf(Bytes{0x09, 0x83, 0x01, 0x03, 0x00, 0x90}), RequestKind::kClear);
  EXPECT_EQ(KindOf(kLog14), RequestKind::kLog);
  EXPECT_EQ(KindOf(Bytes{0x09, 0x99, 0, 0, 0, 0xA2}), RequestKind::kCount);
  for (size_t k = 0; k < kKindCount; ++k) {
    const auto kind = static_cast<RequestKind>(k);
    EXPECT_EQ(KindNamed(KindName(kind)), kind) << KindName(kind);
  }
  EXPECT_EQ(KindNamed("bogus"), RequestKind::kCount);
}

}  // namespace
}  // namespace sim
