// The rack position page, opened with D from the live page.
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kRackCommandLine = " Команды: P=Параметры, ESC=Выход ";

::testing::AssertionResult OpenRackPage(Terminal& t, const char* key) {
  auto live = WaitForLivePage(t);
  if (!live) return live;
  t.Type(key);
  return t.WaitForTextAt(1, 24, kRackCommandLine);
}

TEST(RackPageTest, ShowsVersionTimeAndRackPositions) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--status-word", "0=1235", "--word", "9=0xFF00"}));
  ASSERT_TRUE(OpenRackPage(t, "D"));
  ASSERT_TRUE(t.WaitForTextAt(20, 8, "Time  =       77.19 hr"));
  // RPOS is signed, as on the live page: FF00 is -1.00 mm.
  EXPECT_TRUE(t.WaitForTextAt(20, 12, "RPOS  =       -1.00 mm"));
  EXPECT_TRUE(t.WaitForTextAt(20, 10, "SRPOS =  "));
  EXPECT_TRUE(t.WaitForTextAt(20, 11, "IRPOS = "));
  EXPECT_TRUE(t.WaitForTextAt(39, 10, " cnts"));
  EXPECT_TRUE(t.WaitForTextAt(39, 11, " cnts"));
  // The double frame spans columns 14-51 of rows 6-14, the title centred on top.
  EXPECT_TRUE(t.WaitForTextAt(14, 6, "╔"));
  EXPECT_TRUE(t.WaitForTextAt(51, 6, "╗"));
  EXPECT_TRUE(t.WaitForTextAt(14, 14, "╚"));
  EXPECT_TRUE(t.WaitForTextAt(51, 14, "╝"));
  EXPECT_TRUE(t.WaitForTextAt(14, 10, "║"));
  EXPECT_TRUE(WaitForTextInRow(t, 6, " K5-TR V3/2.7.15 "));
  EXPECT_TRUE(t.WaitForTextAt(1, 22, DoubleRule()));
  EXPECT_TRUE(t.WaitForRow(23, ""));
  // ESC here ends the program.
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GE(SimStats(dir)["log_start"], 2);
}

TEST(RackPageTest, AnyOtherKeyReturnsToTheLivePage) {
  for (const char* key : {"p", "P", "x"}) {
    SCOPED_TRACE(key);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {}));
    ASSERT_TRUE(OpenRackPage(t, "d"));
    t.Type(key);
    ASSERT_TRUE(WaitForLivePage(t));
    EXPECT_TRUE(t.WaitForTextAt(1, 4, "Time       "));
    EXPECT_EQ(EndWithEsc(t), 0);
  }
}

TEST(RackPageTest, F10OnTheLivePageOpensIt) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Press(Key::kF10);  // 0 rebuilds the page, then its scan code 44 hex is a D
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kRackCommandLine));
  EXPECT_EQ(EndWithEsc(t), 0);
}

// Alt+] is the extended key 0 with the scan code of ], 1B hex: the 0 takes
// the rack page back to the live page, which reads the 1B as ESC and ends.
TEST(RackPageTest, AltBracketEndsTheProgramThroughTheLivePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(OpenRackPage(t, "D"));
  t.Type("\033]");
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(SimStats(dir)["log_start"], 3);  // the live page, the rack page, the live page
}

}  // namespace
}  // namespace e2e
