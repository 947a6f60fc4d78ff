// The serial line driver on the fake line: echo removal, the receive ring,
// read windows, wake-ups and opening the port.
#include "link/serial_line.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/wake.h"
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

TEST_F(SerialLineTest, SendFrameSendsEveryByteInOrderThroughABusyTransmitter) {
  State().busy = 3;
  comlink::SendFrame(ToString(kFrame));
  EXPECT_EQ(State().sent, kFrame);
  EXPECT_EQ(comlink::EchoCount(), 6);
  comlink::SendFrame("");
  EXPECT_EQ(State().sent, kFrame);
}

struct EchoCase {
  const char* name;
  std::vector<int> order;  // the order in which the frame's echoes come back
};
const EchoCase kEchoCases[] = {
    {"in order", {0, 1, 2, 3, 4, 5}},
    {"reversed", {5, 4, 3, 2, 1, 0}},
    {"zeros first", {2, 3, 4, 0, 1, 5}},
    {"pairs swapped", {1, 0, 3, 2, 5, 4}},
};

TEST_F(SerialLineTest, EchoesOutOfOrderAreAllCancelled) {
  for (const EchoCase& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    State().answers.push_back(fake::Join(Permuted(kFrame, c.order), kTwelve));
    comlink::SendFrame(ToString(kFrame));
    EXPECT_EQ(comlink::ReadReplyN(10), ToString(kTwelve));
    EXPECT_EQ(comlink::EchoCount(), 0);
  }
}

TEST_F(SerialLineTest, LeadingAnswerByteEqualToAPendingEchoIsSwallowed) {
  const Bytes frame{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
  // The echo of 89 is lost; the answer starts with an 89, taken for it.
  State().answers.push_back({0x09, 0x80, 0x00, 0x00, 0x00, 0x89, 0x41, 0x42});
  comlink::SendFrame(ToString(frame));
  EXPECT_EQ(comlink::ReadReplyN(2), "\x41\x42");
  EXPECT_EQ(comlink::EchoCount(), 0);
}

TEST_F(SerialLineTest, AByteFromTheEcuDropsTheEchoesStillPending) {
  // The echo of one 00 is lost; the answer has 00 data bytes.
  State().answers.push_back({0x09, 0x83, 0x00, 0x00, 0x8C, 0x09, 0x05, 0x00, 0x05, 0x00});
  comlink::SendFrame(ToString(kFrame));
  uint8_t b = 0;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(comlink::GetByte(&b)) << "echo " << i;
  EXPECT_EQ(comlink::EchoCount(), 1);
  EXPECT_TRUE(comlink::GetByte(&b));
  EXPECT_EQ(b, 0x09);
  EXPECT_EQ(comlink::EchoCount(), 0);
  EXPECT_EQ(comlink::ReadReplyN(4), std::string("\x05\x00\x05\x00", 4));
}

TEST_F(SerialLineTest, GetByteTellsEmptyRingAndEchoFromData) {
  uint8_t b = 7;
  EXPECT_FALSE(comlink::GetByte(&b));
  EXPECT_EQ(b, 0);
  comlink::SendByte(0x5A);
  Feed({0x5A, 0x5A});
  EXPECT_FALSE(comlink::GetByte(&b));  // the echo: not delivered, b holds its value
  EXPECT_EQ(b, 0x5A);
  EXPECT_TRUE(comlink::GetByte(&b));
  EXPECT_EQ(b, 0x5A);
}

TEST_F(SerialLineTest, FullRingDropsTheNewBytesNeverAnUnreadOne) {
  Bytes sent;
  for (int i = 0; i < 260; ++i) sent.push_back(static_cast<uint8_t>(i));
  Feed(sent);
  EXPECT_EQ(comlink::RxCount(), comlink::kRxRingSize - 1);
  const Bytes kept(sent.begin(), sent.begin() + comlink::kRxRingSize - 1);
  EXPECT_EQ(comlink::ReadReply(), ToString(kept));
  Feed({0x55});
  EXPECT_EQ(comlink::ReadReplyN(1), "\x55");
}

TEST_F(SerialLineTest, FullEchoListDropsItsOldestEntry) {
  for (int i = 0; i < 256; ++i) comlink::SendByte(static_cast<uint8_t>(i));
  EXPECT_EQ(comlink::EchoCount(), comlink::kEchoListSize);
  uint8_t b = 0;
  Feed({0x04});  // the oldest entry still held
  EXPECT_FALSE(comlink::GetByte(&b));
  EXPECT_EQ(comlink::EchoCount(), comlink::kEchoListSize - 1);
  Feed({0x03});  // given up when the list was full
  EXPECT_TRUE(comlink::GetByte(&b));
  EXPECT_EQ(b, 0x03);
}

TEST_F(SerialLineTest, ReadOnASilentLineEndsAfterThreeTicks) {
  for (int start : {0, 7, 253, 254, 255}) {
    for (bool counted : {false, true}) {
      SCOPED_TRACE(std::to_string(start) + (counted ? " ReadReplyN" : " ReadReply"));
      State().tick = static_cast<uint8_t>(start);
      State().wait_timeouts.clear();
      const std::string s = counted ? comlink::ReadReplyN(10) : comlink::ReadReply();
      EXPECT_EQ(s, "");
      EXPECT_EQ(State().tick, static_cast<uint8_t>(start + 3));
      // Each wait sleeps to the next tick edge: nothing spins.
      EXPECT_EQ(State().wait_timeouts, (std::vector<int>{37, 37, 37}));
    }
  }
}

TEST_F(SerialLineTest, ReadReplyNTakesEveryByteAlreadyWaiting) {
  Feed(kTwelve);
  EXPECT_EQ(comlink::ReadReplyN(10), ToString(kTwelve));
  EXPECT_TRUE(State().wait_timeouts.empty());
}

struct CountCase {
  int n;
  size_t waits;  // waits until the read ends
};
const CountCase kCountCases[] = {{1, 1}, {5, 1}, {6, 3}, {0, 0}};

TEST_F(SerialLineTest, ReadReplyNEndsOnceItHoldsNOrTheWindowCloses) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.n);
    State().wait_timeouts.clear();
    State().late = {{1, 2, 3, 4, 5}};  // arrives during the first wait
    const std::string s = comlink::ReadReplyN(c.n);
    EXPECT_EQ(State().wait_timeouts.size(), c.waits);
    EXPECT_EQ(s, c.waits == 0 ? "" : "\x01\x02\x03\x04\x05");
    State().late.clear();
    comlink::ReadReply();
  }
}

TEST_F(SerialLineTest, ReadReplyTakesTheBytesWaitingWhenTheWindowCloses) {
  State().late = {{'a'}, {'b'}, {'c'}, {'d'}};
  EXPECT_EQ(comlink::ReadReply(), "abc");  // c came during the last wait
  EXPECT_EQ(State().wait_timeouts.size(), 3u);
}

TEST_F(SerialLineTest, ReplyKeepsItsFirst255Bytes) {
  Bytes many(200, 0x11);
  Feed(many);
  State().late = {Bytes(100, 0x22)};
  const std::string s = comlink::ReadReply();
  ASSERT_EQ(s.size(), 255u);
  EXPECT_EQ(s.substr(0, 200), std::string(200, '\x11'));
  EXPECT_EQ(s.substr(200), std::string(55, '\x22'));
}

bool WakePending() {
  pollfd p{platform::WakeFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST_F(SerialLineTest, ReceiverWakesTheReaderOnlyOnceTheAwaitedBytesAreIn) {
  comlink::SendFrame(ToString(kFrame));
  bool below = true, reached = false;
  State().on_wait = [&] {
    State().on_wait = nullptr;
    platform::DrainWake();
    // Awaited: 10 answer bytes and the 6 echoes.
    Feed(kFrame);
    Feed(Bytes(kTwelve.begin(), kTwelve.begin() + 9));
    below = WakePending();
    Feed({kTwelve[9]});
    reached = WakePending();
  };
  EXPECT_EQ(comlink::ReadReplyN(10), ToString(Bytes(kTwelve.begin(), kTwelve.begin() + 10)));
  EXPECT_FALSE(below);
  EXPECT_TRUE(reached);
  ASSERT_FALSE(State().expects.empty());
  EXPECT_EQ(State().expects.front(), 16);
  EXPECT_EQ(State().wait_timeouts.size(), 1u);
}

TEST_F(SerialLineTest, OpenPortOpensThePathOfComPortAt38400) {
  const std::string link = ::testing::TempDir() + "tolv_com2_link";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(platform::ComPortPath(1), link);
  setenv("TOLV_COM2", link.c_str(), 1);
  comlink::ComPort = 2;
  comlink::OpenPort();
  EXPECT_EQ(State().opened_path, link);
  EXPECT_EQ(State().opened_baud, 38400u);
  EXPECT_TRUE(comlink::PortOpen());
  comlink::ClosePort();
  EXPECT_FALSE(comlink::PortOpen());
  std::filesystem::remove(link);
}

TEST_F(SerialLineTest, OpenPortEmptiesRingAndEchoListAndLetsTheLineSettle) {
  comlink::SendFrame(ToString(kFrame));
  Feed({1, 2, 3});
  State().late = {{'x', 'y'}};  // arrives during the settling window
  comlink::OpenPort();
  EXPECT_EQ(comlink::RxCount(), 0);
  EXPECT_EQ(comlink::EchoCount(), 0);
  EXPECT_EQ(State().wait_timeouts.size(), 3u);
  EXPECT_EQ(State().closes, 1);  // opened again: the first settings are given back first
  EXPECT_EQ(State().opens, 2);
  EXPECT_EQ(comlink::ReadReplyN(1), "");
}

class OpenPortDeathTest : public fake::LinkTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fake::LinkTest::SetUp();
    comlink::ClosePort();
    State().closes = 0;
    platform::Write("abc");
    platform::SetExitProc(fake::DumpToStderr);
  }
};

TEST_F(OpenPortDeathTest, MissingPortEndsWithStatusOneAndTheReason) {
  setenv("TOLV_COM2", "/nonexistent/tolv", 1);
  comlink::ComPort = 2;
  EXPECT_EXIT(comlink::OpenPort(), ::testing::ExitedWithCode(1),
              "closes=0/abc/Port 2 not found/.*nonexistent");
}

TEST_F(OpenPortDeathTest, PortInUseEndsWithStatusOne) {
  State().open_result = platform::SerialOpen::kInUse;
  State().open_why = "the device is in use by another program";
  EXPECT_EXIT(comlink::OpenPort(), ::testing::ExitedWithCode(1),
              "abc/Port 1 is in use by another program/the device is in use");
}

TEST_F(OpenPortDeathTest, LinkFatalWritesOnANewLineAndEndsWithTheCode) {
  EXPECT_EXIT(comlink::LinkFatal("gone", 7), ::testing::ExitedWithCode(7), "/abc/gone//");
}

}  // namespace
