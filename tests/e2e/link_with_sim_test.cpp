// Every request through the tester's own link against the simulated ECU: the
// simulator's answers pass the tester's checks.
#include <stdlib.h>

#include "link/lifecycle.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The link this program runs its requests on.
tolv::link::Link TheLink;

// Joins the k-th byte pair, low byte first: D2 04 gives 0x04D2, or 1234. The caller must supply at
// least 2k + 2 bytes.
uint16_t Word(const uint8_t* bytes, int k) {
  return static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
}

class LinkWithSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start({"--faults", "0,20", "--sticky", "5", "--stats", dir_.File("stats")}));
    // The simulator's line path must be in the environment before the port is opened.
    setenv("TOLV_COM1", sim_.LinePath().c_str(), 1);
    tolv::link::LinkInit(TheLink);
    tolv::link::OpenPort(TheLink);
    ASSERT_TRUE(tolv::link::PortOpen(TheLink));
  }
  // Runs even when SetUp or the test body stopped at a failed assertion, and also after a test
  // that has already closed the port itself.
  void TearDown() override {
    tolv::link::ClosePort(TheLink);
    unsetenv("TOLV_COM1");
  }
  // Ends the simulator before reading its counts, so no request can follow this call in a test.
  std::map<std::string, double> Stats() {
    EXPECT_EQ(sim_.Stop(), 0);
    return ReadStats(dir_.File("stats"));
  }

  // Declared before the simulator, so destroyed after it: the directory holds the simulator's
  // stats file.
  TempDir dir_;
  Simulator sim_;
};

TEST_F(LinkWithSimTest, EveryRequestPassesTheChecks) {
  std::array<uint8_t, 8> ident{};
  ASSERT_TRUE(tolv::link::FNRq128(TheLink, ident));
  EXPECT_EQ(ident, (std::array<uint8_t, 8>{2, 0, 15, 0, 7, 0, 3, 0}));

  std::array<uint8_t, 10> status{};
  ASSERT_TRUE(tolv::link::FNRq129(TheLink, status));
  EXPECT_EQ(Word(status.data(), 0), 1234);

  tolv::link::FaultBitmap bits{};
  ASSERT_TRUE(tolv::link::FNRq131(TheLink, bits));
  // Fault n is bit n % 8 of byte n / 8, so fault 20 is bit 4 of byte 2.
  EXPECT_EQ(bits[0], 0x21);  // faults 0 and 5
  EXPECT_EQ(bits[2], 0x10);  // fault 20

  for (int count : {14, 16}) {
    std::array<uint8_t, 32> log{};
    EXPECT_TRUE(tolv::link::RqLOG(TheLink, log, count)) << count;
  }
  tolv::link::StLOG(TheLink, 0xFF, 0xF6CE);
  tolv::link::StLOG(TheLink, 0x0F, 0xF6B4);
  std::array<uint8_t, 32> log{};
  ASSERT_TRUE(tolv::link::RqLOG(TheLink, log, 16));

  using tolv::link::FaultRead;
  tolv::link::ResFail(TheLink, 0);
  EXPECT_EQ(tolv::link::TestFault(TheLink, 0), FaultRead::kClear);
  EXPECT_EQ(tolv::link::TestFault(TheLink, 20), FaultRead::kSet);
  tolv::link::ResFail(TheLink, 5);
  EXPECT_EQ(tolv::link::TestFault(TheLink, 5), FaultRead::kSet);  // sticky: set again at once
  // -1 clears all faults in one request, counted apart from the two single clears.
  tolv::link::ResFail(TheLink, -1);
  EXPECT_EQ(tolv::link::TestFault(TheLink, 20), FaultRead::kClear);
  EXPECT_EQ(tolv::link::TestFault(TheLink, 5), FaultRead::kSet);
  tolv::link::SendFarewell(TheLink);
  tolv::link::ClosePort(TheLink);

  auto stats = Stats();
  EXPECT_EQ(stats["ident"], 1);
  EXPECT_EQ(stats["status"], 1);
  EXPECT_EQ(stats["log_read"], 3);
  EXPECT_EQ(stats["log_start"], 2);
  // One bitmap read above plus five TestFault calls, each of which asks the ECU afresh.
  EXPECT_EQ(stats["fault_read"], 6);
  EXPECT_EQ(stats["fault_clear"], 2);
  EXPECT_EQ(stats["fault_clear_all"], 1);
  EXPECT_EQ(stats["farewell"], 1);
  EXPECT_EQ(stats["bad_frame"], 0);
}

TEST_F(LinkWithSimTest, IrposFollowsTheLogStart) {
  tolv::link::StLOG(TheLink, 0x0F, 0xF6B4);
  std::array<uint8_t, 32> log{};
  ASSERT_TRUE(tolv::link::RqLOG(TheLink, log, 16));
  // Word 15 is the last of the 16 requested, bytes 30 and 31 of the buffer.
  const uint16_t irpos = Word(log.data(), 15);
  tolv::link::StLOG(TheLink, 0x0F, 0x0000);
  ASSERT_TRUE(tolv::link::RqLOG(TheLink, log, 16));
  // Word 15 is IRPOS only while slot 0F points at F6B4.
  EXPECT_NE(Word(log.data(), 15), irpos);
}

}  // namespace
}  // namespace e2e
