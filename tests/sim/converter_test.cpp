// The USB converter between the simulated wire and the tester: what comes off
// the wire is handed over in bursts when the latency timer runs out, or at
// once when a packet is full. The line is driven on a clock of the test's
// own, so each burst's moment is exact.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/inject.h"
#include "sim/pty_line.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Generous: only keeps a broken build from hanging the suite.
constexpr int kPatienceMs = 5000;

const Bytes kIdent{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kIdentAnswer{0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};
// RqLOG(16): 40 bytes with its echo.
const Bytes kLog16{0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C};
constexpr size_t kLog16Exchange = 6 + 34;

// What the tester's side received in one write of the line.
struct Burst {
  double at;
  size_t bytes;
};

class ConverterTest : public ::testing::Test {
 protected:
  void Open(double latency_seconds, bool pacing, double turnaround_seconds) {
    StartStats();
    StartEcuModel({});
    StartEcuProtocol();
    StartInjection({});
    LineSettings settings;
    settings.pacing = pacing;
    settings.turnaround_seconds = turnaround_seconds;
    settings.adapter_latency_seconds = latency_seconds;
    std::string why;
    ASSERT_TRUE(OpenLine(settings, &why)) << why;
    tester_ = open(LinePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(tester_, 0);
    termios t{};
    tcgetattr(tester_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B38400);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(tester_, TCSANOW, &t);
  }
  void CloseTester() {
    if (tester_ >= 0) close(tester_);
    tester_ = -1;
    CloseLine();
  }
  void TearDown() override { CloseTester(); }

  // The tester sends request, and the line takes it in at `at`.
  void Send(const Bytes& request, double at) {
    const uint64_t until = Counters().bytes_in + request.size();
    ASSERT_EQ(write(tester_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    pollfd p{LineFd(), POLLIN, 0};
    while (Counters().bytes_in < until && poll(&p, 1, kPatienceMs) > 0) ServiceInput(at);
    ASSERT_EQ(Counters().bytes_in, until);
  }

  // Serves the line's output at each moment it asks for until nothing is
  // queued; returns what reached the tester's side, write by write.
  std::vector<Burst> Run() {
    std::vector<Burst> bursts;
    for (int step = 0; step < 10000 && NextOutputDue() >= 0.0; ++step) {
      const double at = NextOutputDue();
      const uint64_t before = Counters().bytes_out;
      ServiceOutput(at);
      if (Counters().bytes_out > before) {
        bursts.push_back({at, static_cast<size_t>(Counters().bytes_out - before)});
      }
    }
    return bursts;
  }

  // The n bytes that have reached the tester's side.
  Bytes Received(size_t n) {
    Bytes got;
    pollfd p{tester_, POLLIN, 0};
    while (got.size() < n && poll(&p, 1, kPatienceMs) > 0) {
      uint8_t buf[256];
      const ssize_t r = read(tester_, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  int tester_ = -1;
};

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

size_t Total(const std::vector<Burst>& bursts) {
  size_t n = 0;
  for (const Burst& b : bursts) n += b.bytes;
  return n;
}

struct LatencyCase {
  double latency_seconds;
  size_t bursts;  // the exchange's 16 bytes reach the tester in this many writes
};

// One identification on a line paced at 38400 Bd: its echo and answer take
// about 5 ms on the wire.
TEST_F(ConverterTest, AnExchangeComesInBurstsAtMostEveryTimerPeriod) {
  const LatencyCase kCases[] = {
      {0.0, 16},   // no converter: byte by byte, as each comes off the wire
      {0.016, 1},  // an FTDI's default: the whole exchange in one burst
      {0.004, 2},  // the timer runs out once while the answer comes
      {0.001, 5},  // one a millisecond, none while nothing came off the wire
  };
  double wire_end = 0.0;  // when the last byte came off the wire, without a converter
  for (const LatencyCase& c : kCases) {
    SCOPED_TRACE(c.latency_seconds);
    Open(c.latency_seconds, true, 0.001);
    // Just after an expiry of the timer, which has run since the line opened.
    const double sent_at = 1.0005;
    Send(kIdent, sent_at);
    const std::vector<Burst> bursts = Run();
    EXPECT_EQ(Received(16), Join(kIdent, kIdentAnswer));
    EXPECT_EQ(Total(bursts), 16u);
    ASSERT_FALSE(bursts.empty());
    EXPECT_EQ(bursts.size(), c.bursts);
    if (c.latency_seconds == 0.0) {
      wire_end = bursts.back().at;
    } else {
      // Never two bursts within one period of the timer, and no byte held
      // longer than one period.
      for (size_t i = 1; i < bursts.size(); ++i) {
        EXPECT_GE(bursts[i].at - bursts[i - 1].at, c.latency_seconds * 0.999) << i;
      }
      EXPECT_LE(bursts.back().at, wire_end + c.latency_seconds);
      EXPECT_GT(bursts.front().at, sent_at);
    }
    CloseTester();
  }
}

// Three log reads sent at once, answered at once: 120 bytes come off the
// wire together. A full packet leaves at once; the rest waits for the timer.
TEST_F(ConverterTest, AFullPacketLeavesAtOnceAndTheRestWaitsForTheTimer) {
  const double latency = 0.016;
  Open(latency, false, 0.0);
  const double sent_at = 2.0031;  // clear of the timer's expiries
  Send(Join(Join(kLog16, kLog16), kLog16), sent_at);
  const std::vector<Burst> bursts = Run();
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_EQ(bursts[0].at, sent_at);
  EXPECT_EQ(bursts[0].bytes, kConverterPacketBytes);
  // The full packet restarted the timer.
  EXPECT_EQ(bursts[1].at, sent_at + latency);
  EXPECT_EQ(bursts[1].bytes, 3 * kLog16Exchange - kConverterPacketBytes);
  const Bytes got = Received(3 * kLog16Exchange);
  ASSERT_EQ(got.size(), 3 * kLog16Exchange);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(i * kLog16Exchange),
                    got.begin() + static_cast<std::ptrdiff_t>(i * kLog16Exchange + 6)),
              kLog16)
        << i;
  }
}

}  // namespace
}  // namespace sim
