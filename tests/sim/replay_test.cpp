// A recorded trace played back: read strictly, each frame's answers taken
// from behind its echo, and given back in order at the recorded pace.
#include "sim/replay.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kHeader[] = "# tolv trace 1, /dev/pts/3, 38400 8N1, 2026-12-22T14:03:11+01:00\n";

const Bytes kIdent = {0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kResFail9 = {0x09, 0x83, 0x01, 0x09, 0x00, 0x96};  // a 09 inside the frame
const Bytes kLog14 = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
const Bytes kFirstIdentAnswer = {0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};
const Bytes kSecondIdentAnswer = {0x09, 0x25, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x01};

// A run: a stray byte before any frame, an ident whose echo comes after a
// stray 09 and across reads, one whose echo came back altered, one with
// another answer, and a clear whose second 09 came in a read of its own.
constexpr char kRun[] =
    "0.900000 rx 55\n"
    "1.000000 tx 09 80 00 00 00 89\n"
    "1.001000 rx 09 09 80 00 00\n"
    "1.002000 rx 00 89 09 24\n"
    "1.003000 rx 02 00 0F 00 07 00 03 00\n"
    "# device lost 1.004000\n"
    "1.100000 tx 09 80 00 00 00 89\n"
    "1.101000 rx 09 80 00 FF 00 89 09 24\n"
    "1.300000 tx 09 80 00 00 00 89\n"
    "1.301000 rx 09 80 00 00 00 89 09 25 02 00 0F 00 07 00 03 01\n"
    "1.400000 tx 09 83 01 09 00 96\n"
    "1.401000 rx 09 83 01 09 00 96 09\n"
    "1.402000 rx 09\n"
    "# end 1.500000\n";

ReplayTrace Parsed(const std::string& text) {
  std::istringstream in(text);
  ReplayTrace trace;
  std::string why;
  EXPECT_TRUE(ParseTrace(in, "t", &trace, &why)) << why;
  return trace;
}

struct BadTrace {
  const char* what;
  std::string text;
  const char* error;  // t:LINE: ...
};

TEST(ReplayTraceTest, AMalformedTraceIsRefusedWithItsLine) {
  const std::string h = kHeader;
  const BadTrace kCases[] = {
      {"empty", "", "t:1: empty, not a tolv trace"},
      {"no header", "1.000000 tx 09 80 00 00 00 89\n", "t:1: not a tolv trace"},
      {"another version", "# tolv trace 2, /dev/pts/3\n", "t:1: not a tolv trace"},
      {"short fraction", h + "1.00 tx 09\n", "t:2: not an event line"},
      {"no whole seconds", h + ".000000 tx 09\n", "t:2: not an event line"},
      {"no bytes", h + "1.000000 tx\n", "t:2: not an event line"},
      {"unknown direction", h + "1.000000 xx 09\n", "t:2: not an event line"},
      {"one digit", h + "1.000000 tx 9 80\n", "t:2: not an event line"},
      {"lower case", h + "1.000000 tx 09 8a\n", "t:2: not an event line"},
      {"trailing blank", h + "1.000000 tx 09 \n", "t:2: not an event line"},
      {"two blanks", h + "1.000000  tx 09\n", "t:2: not an event line"},
      {"carriage return", h + "1.000000 tx 09\r\n", "t:2: not an event line"},
      {"empty line", h + "1.000000 tx 09\n\n", "t:3: not an event line"},
      {"cut short", h + "1.000000 tx 09\n1.000100 rx 09 8", "t:3: the line has no end"},
      // Longer than any trace line: refused once the limit is read, not
      // after the whole line is in memory.
      {"a line too long", h + "# " + std::string(kMaxTraceLine, 'x') + "\n",
       "t:2: the line is longer than 8192 bytes"},
      {"nothing but NUL bytes", std::string(3 * kMaxTraceLine, '\0'),
       "t:1: the line is longer than 8192 bytes"},
  };
  for (const BadTrace& c : kCases) {
    std::istringstream in(c.text);
    ReplayTrace trace;
    std::string why;
    EXPECT_FALSE(ParseTrace(in, "t", &trace, &why)) << c.what;
    EXPECT_TRUE(why.starts_with(c.error)) << c.what << ": " << why;
  }
}

TEST(ReplayTraceTest, WhatIsNoTraceFileIsRefusedByItsKindOrSizeBeforeItIsRead) {
  char pattern[] = "/tmp/tolv_replay_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Larger than a trace may be; sparse, so it costs no disk.
  const std::string huge = dir + "/huge.trace";
  { std::ofstream(huge) << kHeader; }
  ASSERT_EQ(truncate(huge.c_str(), kMaxTraceBytes + 1), 0);
  const struct {
    std::string path;
    std::string why;
  } kCases[] = {
      {"/dev/zero", "/dev/zero: is a device, not a trace file"},
      {fifo, fifo + ": is a FIFO, not a trace file"},
      {dir, dir + ": is a directory, not a trace"},
      {huge, huge + ": is 2147483649 bytes, more than the 2 GiB a trace may have"},
      {dir + "/none", dir + "/none: No such file or directory"},
  };
  for (const auto& c : kCases) {
    ReplayTrace trace;
    std::string why;
    EXPECT_FALSE(LoadTrace(c.path, &trace, &why)) << c.path;
    EXPECT_EQ(why, c.why);
  }
  std::filesystem::remove_all(dir);
}

TEST(ReplayTraceTest, AnAnswerIsWhatFollowsTheWholeEchoUpToTheNextFrame) {
  const ReplayTrace trace = Parsed(std::string(kHeader) + kRun);
  ASSERT_EQ(trace.answers.size(), 2u);
  const std::vector<RecordedAnswer>& ident = trace.answers.at(kIdent);
  ASSERT_EQ(ident.size(), 3u);
  EXPECT_EQ(ident[0].bytes, kFirstIdentAnswer);
  EXPECT_DOUBLE_EQ(ident[0].delay, 0.0);
  EXPECT_EQ(ident[1].bytes, Bytes{});  // its echo never came back whole
  EXPECT_EQ(ident[2].bytes, kSecondIdentAnswer);
  EXPECT_NEAR(ident[2].delay, 1.301 - 1.002, 1e-9);
  const std::vector<RecordedAnswer>& clear = trace.answers.at(kResFail9);
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_EQ(clear[0].bytes, (Bytes{0x09, 0x09}));
  EXPECT_NEAR(clear[0].delay, 1.401 - 1.301, 1e-9);
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartStats();
    StartEcuModel({});
    StartEcuProtocol();
  }
  void TearDown() override { StartEcuProtocol(); }

  // The frame fed at `seconds`: the answer and its earliest time, or nothing.
  struct Answer {
    bool answered = false;
    Bytes bytes;
    double not_before = -1.0;
  };
  Answer Send(const Bytes& frame, double seconds) {
    Answer a;
    for (uint8_t b : frame) {
      Bytes reply;
      double not_before = -1.0;
      if (FeedByte(b, seconds, &reply, &not_before)) a = {true, reply, not_before};
    }
    return a;
  }
};

TEST_F(ReplayTest, EachFrameGetsItsAnswersInOrderAtTheRecordedPaceThenTheLastAgain) {
  StartReplay(Parsed(std::string(kHeader) + kRun), false);
  struct Step {
    const Bytes* frame;
    double seconds;
    const Bytes* answer;  // nullptr for silence
    double not_before;
  };
  const Step kSteps[] = {
      {&kIdent, 10.0, &kFirstIdentAnswer, 0.0},
      {&kIdent, 10.02, nullptr, 0.0},  // recorded silence
      // Not before the recorded 0.299 s after the answer before it.
      {&kIdent, 10.05, &kSecondIdentAnswer, 10.299},
      {&kIdent, 10.1, &kSecondIdentAnswer, 10.598},  // used up: the last one again
      {&kLog14, 10.2, nullptr, 0.0},                 // never recorded
  };
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& s = kSteps[i];
    const Answer a = Send(*s.frame, s.seconds);
    EXPECT_EQ(a.answered, s.answer != nullptr) << "step " << i;
    if (s.answer == nullptr) continue;
    EXPECT_EQ(a.bytes, *s.answer) << "step " << i;
    EXPECT_NEAR(a.not_before, s.not_before, 1e-9) << "step " << i;
  }
  // A frame with a 09 inside is taken whole, and the next frame behind it is
  // found: here the clear, then an ident right behind it.
  const Answer clear = Send(kResFail9, 11.0);
  EXPECT_TRUE(clear.answered);
  EXPECT_EQ(clear.bytes, (Bytes{0x09, 0x09}));
  EXPECT_NEAR(clear.not_before, 10.698, 1e-9);
  EXPECT_EQ(Send(kIdent, 11.01).bytes, kSecondIdentAnswer);
  // Silence for a frame never recorded leaves the framing as it was.
  EXPECT_FALSE(Send(kLog14, 11.02).answered);
  EXPECT_TRUE(Send(kIdent, 11.03).answered);
  EXPECT_EQ(Counters().bad_frame, 0u);
}

TEST_F(ReplayTest, OnceGivesSilenceWhenAFramesAnswersAreUsedUp) {
  StartReplay(Parsed(std::string(kHeader) + kRun), true);
  EXPECT_EQ(Send(kIdent, 1.0).bytes, kFirstIdentAnswer);
  EXPECT_FALSE(Send(kIdent, 2.0).answered);
  EXPECT_EQ(Send(kIdent, 3.0).bytes, kSecondIdentAnswer);
  EXPECT_FALSE(Send(kIdent, 4.0).answered);
  EXPECT_FALSE(Send(kIdent, 5.0).answered);
  EXPECT_TRUE(Send(kResFail9, 6.0).answered);
  EXPECT_FALSE(Send(kResFail9, 7.0).answered);
}

TEST_F(ReplayTest, StartingTheProtocolAgainGivesTheModelBack) {
  StartReplay(Parsed(std::string(kHeader) + kRun), false);
  EXPECT_EQ(Send(kIdent, 1.0).bytes, kFirstIdentAnswer);
  StartEcuProtocol();
  const Answer model = Send(kIdent, 2.0);
  EXPECT_TRUE(model.answered);
  EXPECT_EQ(model.bytes, ReplyFrame(IdentBytes()));
}

}  // namespace
}  // namespace sim
