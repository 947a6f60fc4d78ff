// The serial line driver on the fake line: echo removal, the receive ring,
// read windows, wake-ups and opening the port.
#include "link/serial_line.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "runtime/exit.h"
#include "runtime/wake.h"
#include "term/console.h"
#include "tests/link/fake_line.h"

namespace {

using fake::Bytes;
using fake::Feed;
using fake::State;
using fake::ToString;

const Bytes kFrame{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
const Bytes kTwelve{0x09, 0x11, 0x00, 0x00, 0x83, 0x01, 0x8C, 0x22, 0x33, 0x00, 0x44, 0x55};

Bytes Permuted(const Bytes& b, const std::vector<int>& order) {
  Bytes out;
  for (int i : order) out.push_back(b[static_cast<size_t>(i)]);
  return out;
}

using SerialLineTest = fake::LinkTest;

struct SendCase {
  const char* name;
  int busy;      // sends that take nothing first
  size_t takes;  // the most one send takes (0: all)
  std::vector<size_t> writes;
  size_t write_waits;
};
const SendCase kSendCases[] = {
    {"taken whole", 0, 0, {6}, 0},
    {"taken in two", 0, 4, {4, 2}, 0},
    {"taken a byte at a time", 0, 1, {1, 1, 1, 1, 1, 1}, 0},
    {"busy, then taken whole", 2, 0, {6}, 2},
};

TEST_F(SerialLineTest, SendFrameWritesTheFrameAtOnceOrTheRestAsTheDeviceTakesIt) {
  for (const SendCase& c : kSendCases) {
    SCOPED_TRACE(c.name);
    State().sent.clear();
    State().writes.clear();
    State().write_waits.clear();
    State().busy = c.busy;
    State().takes = c.takes;
    EXPECT_TRUE(tolv::link::SendFrame(fake::TheLink(), ToString(kFrame)));
    EXPECT_EQ(State().sent, kFrame);
    EXPECT_EQ(State().writes, c.writes);
    // A device that takes nothing is waited on up to the next tick edge.
    EXPECT_EQ(State().write_waits, std::vector<int>(c.write_waits, 37));
    EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), 6);
  }
  State().sent.clear();
  EXPECT_TRUE(tolv::link::SendFrame(fake::TheLink(), ""));
  EXPECT_TRUE(State().sent.empty());
}

// A line that stops taking bytes is a dead line: the frame fails once a read
// window has passed, and the waits sleep to the tick edges.
TEST_F(SerialLineTest, SendFrameGivesUpOnALineThatTakesNothingForAWindow) {
  for (size_t before_stall : {0, 2}) {
    SCOPED_TRACE(before_stall);
    State().sent.clear();
    State().write_waits.clear();
    State().room = before_stall;
    const uint8_t start = State().tick;
    EXPECT_FALSE(tolv::link::SendFrame(fake::TheLink(), ToString(kFrame)));
    EXPECT_EQ(State().sent, Bytes(kFrame.begin(), kFrame.begin() + before_stall));
    EXPECT_EQ(static_cast<uint8_t>(State().tick - start), 3);
    EXPECT_EQ(State().write_waits, (std::vector<int>{37, 37, 37}));
  }
}

// What comes back after a frame: the echo is the frame's six bytes, whole and
// in order, and only what follows it is the ECU's.
struct EchoCase {
  const char* name;
  Bytes line;        // after the frame is sent
  std::string read;  // what ReadReplyN(fake::TheLink(), 10) delivers
};
const EchoCase kEchoCases[] = {
    {"echo, then the answer", fake::Join(kFrame, kTwelve), ToString(kTwelve)},
    {"bytes ahead of the echo",
     fake::Join(Bytes{0x55, 0x09, 0x09, 0x83}, fake::Join(kFrame, kTwelve)), ToString(kTwelve)},
    // A late echo of an earlier, equal frame: the copies right behind the
    // first are skipped.
    {"a copy of the frame right behind the echo", fake::Join(kFrame, fake::Join(kFrame, kTwelve)),
     ToString(kTwelve)},
    // A copy behind other bytes is the answer's.
    {"a copy behind bytes of the answer",
     fake::Join(kFrame, fake::Join(Bytes{0x09, 0x55}, fake::Join(kFrame, kTwelve))),
     ToString(fake::Join(Bytes{0x09, 0x55}, fake::Join(kFrame, kTwelve)))},
    {"an answer byte equal to an echo byte", fake::Join(kFrame, {0x8C, 0x09, 0x8C}),
     "\x8C\x09\x8C"},
    {"echo reversed", fake::Join(Permuted(kFrame, {5, 4, 3, 2, 1, 0}), kTwelve), ""},
    {"echo pairs swapped", fake::Join(Permuted(kFrame, {1, 0, 3, 2, 5, 4}), kTwelve), ""},
    {"echo byte lost", fake::Join(Permuted(kFrame, {0, 1, 2, 3, 5}), kTwelve), ""},
    {"echo byte altered", fake::Join({0x09, 0x83, 0x00, 0x01, 0x00, 0x8C}, kTwelve), ""},
};

TEST_F(SerialLineTest, OnlyWhatFollowsTheWholeEchoIsDelivered) {
  for (const EchoCase& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    State().answers.push_back(c.line);
    ASSERT_TRUE(tolv::link::SendFrame(fake::TheLink(), ToString(kFrame)));
    EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 10), c.read);
    EXPECT_EQ(tolv::link::RxCount(fake::TheLink()), 0);
  }
}

// An echo that did not come whole is not waited for past its frame: the next
// frame's echo is looked for, and what the first still owes is thrown away.
TEST_F(SerialLineTest, TheRestOfAnEarlierEchoIsThrownAwayAheadOfTheNextOne) {
  State().answers = {Bytes(kFrame.begin(), kFrame.begin() + 3)};
  ASSERT_TRUE(tolv::link::SendFrame(fake::TheLink(), ToString(kFrame)));
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 10), "");
  EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), 3);
  State().answers = {
      fake::Join(Bytes(kFrame.begin() + 3, kFrame.end()), fake::Join(kFrame, kTwelve))};
  ASSERT_TRUE(tolv::link::SendFrame(fake::TheLink(), ToString(kFrame)));
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 10), ToString(kTwelve));
  EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), 0);
}

TEST_F(SerialLineTest, GetByteTellsEmptyRingFromEchoAndData) {
  uint8_t b = 7;
  EXPECT_FALSE(tolv::link::GetByte(fake::TheLink(), &b));
  EXPECT_EQ(b, 0);
  tolv::link::SendByte(fake::TheLink(), 0x5A);
  tolv::link::SendByte(fake::TheLink(), 0x5B);
  Feed({0x33, 0x5A, 0x5B, 0x5A});
  EXPECT_FALSE(tolv::link::GetByte(fake::TheLink(), &b));  // ahead of the echo: thrown away
  EXPECT_EQ(b, 0x33);
  EXPECT_FALSE(
      tolv::link::GetByte(fake::TheLink(), &b));  // the echo: not delivered, b holds its value
  EXPECT_EQ(b, 0x5A);
  EXPECT_FALSE(tolv::link::GetByte(fake::TheLink(), &b));
  EXPECT_EQ(b, 0x5B);
  EXPECT_TRUE(tolv::link::GetByte(fake::TheLink(), &b));
  EXPECT_EQ(b, 0x5A);
}

TEST_F(SerialLineTest, FullRingDropsTheNewBytesNeverAnUnreadOne) {
  Bytes sent;
  for (int i = 0; i < 260; ++i) sent.push_back(static_cast<uint8_t>(i));
  Feed(sent);
  EXPECT_EQ(tolv::link::RxCount(fake::TheLink()), tolv::link::kRxRingSize - 1);
  const Bytes kept(sent.begin(), sent.begin() + tolv::link::kRxRingSize - 1);
  EXPECT_EQ(tolv::link::ReadReply(fake::TheLink()), ToString(kept));
  Feed({0x55});
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 1), "\x55");
}

TEST_F(SerialLineTest, FullEchoListGivesUpItsOldestEntry) {
  Bytes sent;
  for (int i = 0; i < 256; ++i) {
    sent.push_back(static_cast<uint8_t>(i));
    tolv::link::SendByte(fake::TheLink(), sent.back());
  }
  EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), tolv::link::kEchoListSize);
  // The echo of the entries still held, then a byte from the ECU; more than
  // the ring holds at once, so the rest comes while the read waits.
  const Bytes echo(sent.end() - tolv::link::kEchoListSize, sent.end());
  Feed(Bytes(echo.begin(), echo.begin() + 200));
  State().late = {fake::Join(Bytes(echo.begin() + 200, echo.end()), {0x03})};
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 1), "\x03");
  EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), 0);
}

TEST_F(SerialLineTest, ReadOnASilentLineSleepsOnceToTheWindowsEnd) {
  for (int start : {0, 7, 253, 254, 255}) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(std::to_string(start) + (counted ? " ReadReplyN" : " ReadReply"));
      State().tick = static_cast<uint8_t>(start);
      State().wait_timeouts.clear();
      const std::string s = counted ? tolv::link::ReadReplyN(fake::TheLink(), 10)
                                    : tolv::link::ReadReply(fake::TheLink());
      EXPECT_EQ(s, "");
      EXPECT_EQ(State().tick, static_cast<uint8_t>(start + 3));
      // One wait to the edge that closes the window: nothing spins, and
      // the edges before it wake nobody.
      EXPECT_EQ(State().wait_timeouts, (std::vector<int>{37 + 2 * fake::kTickMs}));
    }
  }
}

TEST_F(SerialLineTest, ReadReplyNTakesEveryByteAlreadyWaiting) {
  Feed(kTwelve);
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 10), ToString(kTwelve));
  EXPECT_TRUE(State().wait_timeouts.empty());
}

struct CountCase {
  int n;
  size_t waits;  // waits until the read ends
};
// Six: the five bytes end the first wait after one tick; the second sleeps
// out the window's other two.
const CountCase kCountCases[] = {{1, 1}, {5, 1}, {6, 2}, {0, 0}};

TEST_F(SerialLineTest, ReadReplyNEndsOnceItHoldsNOrTheWindowCloses) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.n);
    State().wait_timeouts.clear();
    State().late = {{1, 2, 3, 4, 5}};  // arrives during the first wait
    const std::string s = tolv::link::ReadReplyN(fake::TheLink(), c.n);
    EXPECT_EQ(State().wait_timeouts.size(), c.waits);
    EXPECT_EQ(s, c.waits == 0 ? "" : "\x01\x02\x03\x04\x05");
    State().late.clear();
    tolv::link::ReadReply(fake::TheLink());
  }
}

TEST_F(SerialLineTest, ReadReplyTakesTheBytesWaitingWhenTheWindowCloses) {
  State().late = {{'a'}, {'b'}, {'c'}, {'d'}};
  EXPECT_EQ(tolv::link::ReadReply(fake::TheLink()), "abc");  // c came during the last wait
  EXPECT_EQ(State().wait_timeouts.size(), 3u);
}

TEST_F(SerialLineTest, AReadTakesAShortStringAndThrowsTheRestAway) {
  Bytes many(200, 0x11);
  Feed(many);
  State().late = {Bytes(100, 0x22)};
  const std::string s = tolv::link::ReadReply(fake::TheLink());
  ASSERT_EQ(s.size(), 255u);
  EXPECT_EQ(s.substr(0, 200), std::string(200, '\x11'));
  EXPECT_EQ(s.substr(200), std::string(55, '\x22'));
  EXPECT_EQ(tolv::link::RxCount(fake::TheLink()), 0);
}

// A peer that sends faster than the tester takes: every wait on the line
// finds more, yet every read ends by its window with a short string at most,
// and what keeps coming is thrown away.
TEST_F(SerialLineTest, AFloodEndsEveryReadAtItsWindow) {
  // Each wait on the line brings 100 bytes more, faster than any answer.
  State().on_wait = [] { Feed(Bytes(100, 0x5A)); };
  struct Case {
    int n;
    size_t taken;
  };
  // A read for a count ends with what its first wait brought; a read for a
  // whole window ends once it holds a short string.
  for (const Case& c : {Case{-1, 255}, Case{10, 100}, Case{1, 100}}) {
    SCOPED_TRACE(c.n);
    const uint8_t start = State().tick;
    const std::string s = c.n < 0 ? tolv::link::ReadReply(fake::TheLink())
                                  : tolv::link::ReadReplyN(fake::TheLink(), c.n);
    EXPECT_EQ(s, std::string(c.taken, '\x5A'));
    EXPECT_LE(static_cast<uint8_t>(State().tick - start), 3);
    EXPECT_EQ(tolv::link::RxCount(fake::TheLink()), 0);
  }
  State().on_wait = nullptr;
}

// How long the line must be quiet behind an answer: two byte times of 10
// bits, rounded up to whole milliseconds, or the adapter's latency timer and
// 1 ms more where it is known and longer.
TEST(QuietMsTest, TwoByteTimesOrTheLatencyTimerAndAMillisecond) {
  struct Case {
    uint32_t baud;
    int latency_ms;
    int quiet_ms;
  };
  const Case kCases[] = {
      {38400, -1, 1}, {38400, 0, 1},   {38400, 1, 2},     {38400, 16, 17},
      {9600, -1, 3},  {1200, -1, 17},  {1200, 2, 17},     {1200, 16, 17},
      {1200, 20, 21}, {115200, -1, 1}, {38400, 255, 256},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(tolv::link::QuietMs(c.baud, c.latency_ms), c.quiet_ms)
        << c.baud << " " << c.latency_ms;
  }
}

bool WakePending() {
  pollfd p{runtime::WakeFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// The line's bytes come in at the reader's own wait, which the device times
// to the bytes the read awaits: nothing wakes the reader on the way, and a
// wait that brings the whole answer is the read's only one.
TEST_F(SerialLineTest, AReadWaitsOnceForTheWholeAnswerItAwaits) {
  tolv::link::SendFrame(fake::TheLink(), ToString(kFrame));
  runtime::DrainWake();
  State().on_wait = [&] {
    State().on_wait = nullptr;
    // Awaited: 10 answer bytes and the 6 echoes.
    Feed(kFrame);
    Feed(Bytes(kTwelve.begin(), kTwelve.begin() + 10));
  };
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 10),
            ToString(Bytes(kTwelve.begin(), kTwelve.begin() + 10)));
  EXPECT_FALSE(WakePending());
  ASSERT_FALSE(State().expects.empty());
  EXPECT_EQ(State().expects.front(), 16);
  EXPECT_EQ(State().wait_timeouts.size(), 1u);
}

TEST_F(SerialLineTest, OpenPortOpensThePathOfComPortAt38400) {
  // A stable name, as under /dev/serial/by-id/, is opened as it is given.
  const std::string link = "/dev/tolv-fake-by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  setenv("TOLV_COM2", link.c_str(), 1);
  fake::TheLink().ComPort = 2;
  tolv::link::OpenPort(fake::TheLink());
  EXPECT_EQ(State().opened_path, link);
  EXPECT_EQ(State().opened_baud, 38400u);
  EXPECT_TRUE(tolv::link::PortOpen(fake::TheLink()));
  tolv::link::ClosePort(fake::TheLink());
  EXPECT_FALSE(tolv::link::PortOpen(fake::TheLink()));
}

TEST_F(SerialLineTest, OpenPortEmptiesRingAndEchoListAndLetsTheLineSettle) {
  tolv::link::SendFrame(fake::TheLink(), ToString(kFrame));
  Feed({1, 2, 3});
  State().late = {{'x', 'y'}};  // arrives during the settling window
  const uint8_t start = State().tick;
  tolv::link::OpenPort(fake::TheLink());
  EXPECT_EQ(tolv::link::RxCount(fake::TheLink()), 0);
  EXPECT_EQ(tolv::link::EchoCount(fake::TheLink()), 0);
  EXPECT_EQ(State().tick, static_cast<uint8_t>(start + 3));  // the whole window
  EXPECT_EQ(State().closes, 1);  // opened again: the first settings are given back first
  EXPECT_EQ(State().opens, 2);
  EXPECT_EQ(tolv::link::ReadReplyN(fake::TheLink(), 1), "");
}

class OpenPortDeathTest : public fake::LinkTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fake::LinkTest::SetUp();
    tolv::link::ClosePort(fake::TheLink());
    State().closes = 0;
    tolv::term::Write("abc");
    runtime::SetExitProc(fake::DumpToStderr);
  }
};

TEST_F(OpenPortDeathTest, MissingPortEndsWithStatusOneAndTheReason) {
  setenv("TOLV_COM2", "/nonexistent/tolv", 1);
  fake::TheLink().ComPort = 2;
  EXPECT_EXIT(tolv::link::OpenPort(fake::TheLink()), ::testing::ExitedWithCode(1),
              "closes=0/1:abc/2:Port 2 not found/3:.*nonexistent");
}

TEST_F(OpenPortDeathTest, PortInUseEndsWithStatusOne) {
  State().open_result = serial::SerialOpen::kInUse;
  State().open_why = "the device is in use by another program";
  EXPECT_EXIT(tolv::link::OpenPort(fake::TheLink()), ::testing::ExitedWithCode(1),
              "1:abc/2:Port 1 is in use by another program/3:the device is in use");
}

TEST_F(OpenPortDeathTest, LinkFatalWritesOnANewLineAndEndsWithTheCode) {
  EXPECT_EXIT(tolv::link::LinkFatal("gone", 7), ::testing::ExitedWithCode(7), "/1:abc/2:gone\n");
}

}  // namespace
