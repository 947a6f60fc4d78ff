// Connecting to the simulated ECU: the connection lines, the header, and the
// ways a connection ends or survives a bad line.
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

struct HeaderCase {
  std::vector<std::string> sim_options;
  std::vector<std::string> tolv_args;
  std::string header;
};

const HeaderCase kHeaderCases[] = {
    {{}, {}, kHeader},
    {{"--com", "2", "--ident", "0,0,0,0"},
     {"/2"},
     "TOLV V0.7r connected to K5-TR V0.0 at 38400Bd via com2"},
    {{"--ident", "65535,65535,1,1"},
     {},
     "TOLV V0.7r connected to K5-TR V65535.65535 at 38400Bd via com1"},
    // A bad line costs attempts, not the connection.
    {{"--corrupt", "0.3", "--nak", "0.2", "--drop", "0.2"}, {}, kHeader},
};

TEST(ConnectTest, HeaderNamesTheEcuVersionBaudAndPort) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, c.sim_options, c.tolv_args));
    ASSERT_TRUE(t.WaitForRow(1, c.header));
    EXPECT_TRUE(t.WaitForRow(2, DoubleRule()));
    EXPECT_EQ(EndWithEsc(t), 0);
    EXPECT_EQ(SimStats(dir)["farewell"], 1);
  }
}

TEST(ConnectTest, SilentEcuKeepsTryingUntilCtrlC) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--silent"}));
  ASSERT_TRUE(t.WaitForRow(
      3, "Attempting data link with 38400Bd from port com1: to Engine Control Unit..."));
  ASSERT_TRUE(t.WaitForRow(4, " press ctrl-Break to Exit "));
  t.Type("\x03");
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 255);
  auto stats = SimStats(dir);
  EXPECT_EQ(stats["farewell"], 1);
}

}  // namespace
}  // namespace e2e
