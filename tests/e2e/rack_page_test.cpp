// The rack position page, opened with D from the live page.
#include <cstdlib>

#include "tests/e2e/recordings.h"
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

// Every pass of the page sends one status and one log read, in that
// order: over 300 exchanges of the page the two counts stay within one of
// each other (the status frame's echo settles the log answer held, which
// never stands in for the pass's own log read).
TEST(RackPageTest, EveryPassSendsOneStatusAndOneLogRead) {
  TempDir dir;
  Terminal t;
  const std::string trace = dir.File("t");
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_TRACE=" + trace}));
  ASSERT_TRUE(OpenRackPage(t, "D"));
  ASSERT_TRUE(t.WaitForTextAt(20, 8, "Time  =       77.13 hr"));
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) >= from + 300 * 6; }, Millis(60000)));
  EXPECT_EQ(EndWithEsc(t), 0);
  const Bytes rack_start{0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47};
  const Bytes status{0x09, 0x81, 0x00, 0x00, 0x00, 0x8A};
  const Bytes log16{0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C};
  const Bytes farewell{0x09, 0x86, 0x04, 0x00, 0x00, 0x93};
  long statuses = 0;
  long logs = 0;
  bool on_rack_page = false;
  for (const auto& [frame, back] : Exchanges(ReadTrace(trace))) {
    if (frame == rack_start) on_rack_page = true;
    if (!on_rack_page) continue;
    if (frame == status) ++statuses;
    if (frame == log16) ++logs;
    // Nothing else is asked for on the page.
    EXPECT_TRUE(frame == rack_start || frame == status || frame == log16 || frame == farewell);
  }
  EXPECT_GE(statuses + logs, 300);
  EXPECT_LE(std::abs(statuses - logs), 1) << statuses << " status, " << logs << " log reads";
}

// The status fields blank after a second without a status answer with
// data, as the log fields do without a log answer: here every status read
// is answered 09 09, and the log reads as ever.
TEST(RackPageTest, StatusFieldsStandBlankWithoutAStatusAnswer) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--empty-answer", "status,1", "--word", "9=0x0880"}));
  ASSERT_TRUE(OpenRackPage(t, "D"));
  ASSERT_TRUE(t.WaitForTextAt(20, 12, "RPOS  =        8.50 mm"));
  // Over a second later (each status read waits out its window), both
  // status fields are still blank.
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) >= from + 40 * 6; }, Millis(60000)));
  EXPECT_EQ(t.Text(20, 8, 22), "Time  =  " + std::string(10, ' ') + " hr");
  EXPECT_EQ(t.Text(20, 10, 24), "SRPOS =  " + std::string(10, ' ') + " cnts");
  EXPECT_EQ(t.Text(20, 12, 22), "RPOS  =        8.50 mm");
  EXPECT_EQ(EndWithEsc(t), 0);
}

}  // namespace
}  // namespace e2e
