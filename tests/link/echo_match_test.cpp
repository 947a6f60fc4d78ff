// The echo match alone: the bytes sent, the bytes the line brings back, and
// the answer behind the echo, with no device, ring or clock.
#include "link/echo_match.h"

#include <gtest/gtest.h>

#include "link/reply_check.h"

#include <string>

namespace {

using tolv::link::EchoState;
using tolv::link::EchoVerdict;

// Bytes written as hex pairs: "09 80 00" -> the three bytes.
std::string Hex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 3) {
    bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

const std::string kFrame = "09 80 00 00 00 89";
const std::string kAnswer = "09 0C 01 02";

struct AnswerCase {
  const char* name;
  std::string sent;
  std::string line;
  std::string answer;
  int count = 4;  // the bytes the read asks for: kAnswer's
};

// The fault read, and an answer of its that begins with the frame's own six
// bytes: faults 26, 27 and 31 (byte 3 = 8C), 33-35 and 37-39 (byte 4 = EE),
// which sums to 83.
const std::string kFaultFrame = "09 83 00 00 00 8C";
const std::string kFaultAnswer = "09 83 00 00 00 8C EE 00 00 00 00 00 00 00 00 00 00 00";

const AnswerCase kAnswerCases[] = {
    {"echo whole, answer behind it", kFrame, kFrame + " " + kAnswer, kAnswer},
    {"nothing comes", kFrame, "", ""},
    {"the echo alone", kFrame, kFrame, ""},
    {"echo byte missing", kFrame, "09 80 00 00 89 " + kAnswer, ""},
    {"echo byte altered", kFrame, "09 80 00 01 00 89 " + kAnswer, ""},
    {"echo bytes out of place", kFrame, "09 80 00 00 89 00 " + kAnswer, ""},
    {"last echo byte missing", kFrame, "09 80 00 00 00", ""},
    {"stray bytes ahead", kFrame, "FF 00 " + kFrame + " " + kAnswer, kAnswer},
    {"a stray 09 right ahead", kFrame, "09 " + kFrame + " " + kAnswer, kAnswer},
    {"part of the echo ahead", kFrame, "09 80 00 " + kFrame + " " + kAnswer, kAnswer},
    {"two copies of the frame", kFrame, kFrame + " " + kFrame + " " + kAnswer, kAnswer},
    {"three copies of the frame", kFrame, kFrame + " " + kFrame + " " + kFrame + " " + kAnswer,
     kAnswer},
    {"part of a copy right behind the echo is data", kFrame, kFrame + " 09 80 00 " + kAnswer,
     "09 80 00 " + kAnswer},
    {"the frame again inside the answer", kFrame, kFrame + " 09 11 " + kFrame + " " + kAnswer,
     "09 11 " + kFrame + " " + kAnswer},
    {"the frame again as the answer's end", kFrame, kFrame + " 09 11 " + kFrame, "09 11 " + kFrame},
    {"a copy behind a stray byte is data", kFrame, kFrame + " 55 " + kFrame + " " + kAnswer,
     "55 " + kFrame + " " + kAnswer},
    // The answer of a log read whose words hold the frame's own bytes.
    {"an answer holding its request's six bytes", "09 84 00 00 0D 9A",
     "09 84 00 00 0D 9A 09 94 00 00 60 09 84 00 00 0D 9A 03",
     "09 94 00 00 60 09 84 00 00 0D 9A 03"},
    {"a frame that overlaps itself, one byte too many ahead", "09 09 12", "09 09 09 12 AA", "AA"},
    {"a frame that overlaps itself, copies sharing bytes", "09 09", "09 09 09 AA", "09 AA"},
    {"a frame that overlaps itself, two whole copies", "09 09", "09 09 09 09 AA", "AA"},
    {"nothing sent: every byte is the answer", "", "09 80 00", "09 80 00"},
    // The exact length decides: a whole answer is the ECU's whatever it
    // begins with, and copies are skipped only for a whole answer behind them.
    {"an answer that begins with its frame", kFaultFrame, kFaultFrame + " " + kFaultAnswer,
     kFaultAnswer, 18},
    {"the same behind a late copy", kFaultFrame,
     kFaultFrame + " " + kFaultFrame + " " + kFaultAnswer, kFaultAnswer, 18},
    {"09 09 behind a late copy", kFrame, kFrame + " " + kFrame + " 09 09", "09 09"},
    {"a copy and an answer a byte too long: refused behind every copy", kFrame,
     kFrame + " " + kFrame + " " + kAnswer + " 00", kAnswer + " 00"},
    {"a copy and nothing whole behind it", kFaultFrame,
     kFaultFrame + " " + kFaultFrame + " 09 83 00", "09 83 00", 18},
};

TEST(EchoMatch, TheAnswerIsTheFirstWholeReadingBehindTheEchoAndTheCopiesAtItsStart) {
  for (const AnswerCase& c : kAnswerCases) {
    SCOPED_TRACE(c.name);
    const tolv::link::BehindEcho behind = tolv::link::BytesBehindEcho(Hex(c.sent), Hex(c.line));
    EXPECT_EQ(tolv::link::ChooseAnswer(behind, c.count), Hex(c.answer));
  }
}

// A read stops once it holds its answer: n bytes behind every copy, or a
// whole answer of exactly n in any reading; not at 09 09, which a memory of
// zeros begins with.
struct HoldCase {
  const char* name;
  std::string line;
  int count;
  bool holds;
};

const HoldCase kHoldCases[] = {
    {"the answer whole", kFaultFrame + " " + kFaultAnswer, 18, true},
    {"the answer but its last byte", kFaultFrame + " " + kFaultAnswer.substr(0, 50), 18, false},
    {"a late copy and the answer", kFaultFrame + " " + kFaultFrame + " " + kFaultAnswer, 18, true},
    {"a late copy and all but the answer's last 6 bytes",
     kFaultFrame + " " + kFaultFrame + " " + kFaultAnswer.substr(0, 35), 18, false},
    {"09 09 and more to come", kFaultFrame + " 09 09", 18, false},
    {"18 bytes of any kind behind the echo",
     kFaultFrame + " 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12", 18, true},
};

TEST(EchoMatch, AReadHoldsItsAnswerOnceItIsWholeInSomeReadingOrLongEnoughBehindEveryCopy) {
  for (const HoldCase& c : kHoldCases) {
    SCOPED_TRACE(c.name);
    const tolv::link::BehindEcho behind =
        tolv::link::BytesBehindEcho(Hex(kFaultFrame), Hex(c.line));
    EXPECT_EQ(tolv::link::HoldsAnswer(behind, c.count), c.holds);
  }
}

TEST(EchoMatch, AnAnswerKeepsAShortStringAndNoMore) {
  const std::string data(300, '\x5A');
  const tolv::link::BehindEcho behind =
      tolv::link::BytesBehindEcho(Hex(kFrame), Hex(kFrame) + data);
  EXPECT_EQ(behind.bytes, std::string(tolv::link::kReplyCapacity, '\x5A'));
  // Full, they take no more, not even a copy of the echo.
  const std::string full_then_echo = Hex(kFrame) + data.substr(0, 255) + Hex(kFrame) + "\x01";
  const tolv::link::BehindEcho full = tolv::link::BytesBehindEcho(Hex(kFrame), full_then_echo);
  EXPECT_EQ(full.bytes.size(), tolv::link::kReplyCapacity);
  EXPECT_EQ(full.copies, 0);
}

struct Took {
  EchoVerdict verdict;
  int matched;
};

Took Take(EchoState& echo, uint8_t b) {
  Took t{};
  t.verdict = tolv::link::TakeEchoByte(echo, b, &t.matched);
  return t;
}

EchoState Sent(const std::string& sent) {
  EchoState echo{};
  for (char c : Hex(sent)) tolv::link::AddEcho(echo, static_cast<uint8_t>(c));
  return echo;
}

TEST(EchoMatch, EachByteIsJudgedAndTheEchoLeftCountsDown) {
  EchoState echo = Sent(kFrame);
  EXPECT_EQ(tolv::link::EchoLeft(echo), 6);
  const std::string frame = Hex(kFrame);
  for (size_t i = 0; i < frame.size(); ++i) {
    const Took t = Take(echo, static_cast<uint8_t>(frame[i]));
    EXPECT_EQ(t.verdict, EchoVerdict::kNotData);
    EXPECT_EQ(t.matched, 1);
    EXPECT_EQ(tolv::link::EchoLeft(echo), static_cast<int>(5 - i));
  }
  // The frame once more right behind it: its last byte makes a whole copy,
  // which takes back what was taken of it.
  for (char c : frame.substr(0, 5))
    EXPECT_EQ(Take(echo, static_cast<uint8_t>(c)).verdict, EchoVerdict::kData);
  EXPECT_EQ(Take(echo, 0x89).verdict, EchoVerdict::kEchoAgain);
  EXPECT_EQ(tolv::link::EchoLeft(echo), 0);
  // A byte of the answer, then the frame again: data, to the last byte.
  EXPECT_EQ(Take(echo, 0x09).verdict, EchoVerdict::kData);
  for (char c : frame) EXPECT_EQ(Take(echo, static_cast<uint8_t>(c)).verdict, EchoVerdict::kData);
}

// Whether the echo came whole with nothing ahead of it: what confirms the
// answer before it.
struct CleanCase {
  const char* name;
  std::string line;
  bool clean;
};

const CleanCase kCleanCases[] = {
    {"the echo alone", kFrame, true},
    {"the echo and its answer", kFrame + " " + kAnswer, true},
    {"the echo and a copy behind it", kFrame + " " + kFrame, true},
    // The last byte of an answer one byte too long, come after it was read.
    {"a byte ahead", "00 " + kFrame, false},
    {"a 09 ahead", "09 " + kFrame, false},
    {"part of the echo ahead", "09 80 " + kFrame, false},
    {"the echo not whole", "09 80 00 00 00", false},
    {"nothing", "", false},
};

TEST(EchoMatch, AnEchoIsCleanOnlyWhenWholeWithNothingAheadOfIt) {
  for (const CleanCase& c : kCleanCases) {
    SCOPED_TRACE(c.name);
    EchoState echo = Sent(kFrame);
    for (char b : Hex(c.line)) Take(echo, static_cast<uint8_t>(b));
    EXPECT_EQ(tolv::link::EchoClean(echo), c.clean);
  }
}

TEST(EchoMatch, EchoBytesAreCountedOnceAsTheMatchGrows) {
  EchoState echo = Sent(kFrame);
  int counted = 0;
  // Three bytes of the echo, then one altered: the three stay counted, and
  // the whole echo after it adds only the three the first try lacked.
  for (char c : Hex("09 80 00 01 00 89") + Hex(kFrame)) {
    counted += Take(echo, static_cast<uint8_t>(c)).matched;
  }
  EXPECT_EQ(counted, 6);
  EXPECT_EQ(tolv::link::EchoLeft(echo), 0);
}

TEST(EchoMatch, ASendAfterTheWholeEchoBeginsANewOne) {
  EchoState echo = Sent("09 80");
  Take(echo, 0x09);
  Take(echo, 0x80);
  tolv::link::AddEcho(echo, 0x55);
  EXPECT_EQ(tolv::link::EchoLeft(echo), 1);
  EXPECT_EQ(Take(echo, 0x55).verdict, EchoVerdict::kNotData);
  EXPECT_EQ(Take(echo, 0x09).verdict, EchoVerdict::kData);
}

TEST(EchoMatch, ForgettingTheEchoMakesItsBytesDataAgain) {
  EchoState echo = Sent(kFrame);
  Take(echo, 0x09);
  tolv::link::ForgetEcho(echo);
  EXPECT_EQ(tolv::link::EchoLeft(echo), 0);
  EXPECT_EQ(Take(echo, 0x80).verdict, EchoVerdict::kData);
}

TEST(EchoMatch, AFullListGivesUpItsOldestEntryAndMatchesTheRest) {
  EchoState echo{};
  // One more than the list holds: the first byte (01) is given up.
  std::string sent(1, '\x01');
  for (int i = 0; i < tolv::link::kEchoListSize; ++i)
    sent.push_back(static_cast<char>(0x10 + i % 7));
  for (char c : sent) tolv::link::AddEcho(echo, static_cast<uint8_t>(c));
  EXPECT_EQ(tolv::link::EchoLeft(echo), tolv::link::kEchoListSize);
  tolv::link::BehindEcho behind;
  for (char c : sent.substr(1) + "\x77") {
    int matched = 0;
    tolv::link::CollectAnswer(behind,
                              tolv::link::TakeEchoByte(echo, static_cast<uint8_t>(c), &matched),
                              static_cast<uint8_t>(c));
  }
  EXPECT_EQ(behind.bytes, "\x77");
}

}  // namespace
