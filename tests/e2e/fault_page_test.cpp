// The fault memory pages against the simulated ECU.
#include <algorithm>
#include <fstream>

#include "app/fault_catalogue.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "text/cp866.h"
#include "text/real_format.h"
#include "ui/text.h"

namespace e2e {
namespace {

constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kActive = " актив ";
constexpr const char* kCleared = "не предусмотрен";

::testing::AssertionResult OpenFaultPage(Terminal& t) {
  auto live = WaitForLivePage(t);
  if (!live) return live;
  t.Type("f");
  return t.WaitForTextAt(1, 24, kFaultCommandLine);
}

// The state field of the detail window: screen column 52, row 17, 15 columns.
std::string StateField(Terminal& t) {
  return t.Text(52, 17, 15);
}

TEST(FaultPageTest, ListsStoredFaultsByCodeAndName) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  EXPECT_TRUE(t.WaitForTextAt(26, 7, " 24   HiPed1"));
  EXPECT_TRUE(t.WaitForTextAt(1, 3, "  Режим тестирования ошибок" + std::string(35, ' ')));
  EXPECT_TRUE(t.WaitForTextAt(1, 5, "         *  Обозначает исправленную ошибку    "));
  EXPECT_TRUE(t.WaitForTextAt(1, 22, DoubleRule()));
  // One row in two columns: the frame from column 4 to 44, rows 6 to 8.
  EXPECT_TRUE(t.WaitForTextAt(4, 6, "╔"));
  EXPECT_TRUE(t.WaitForTextAt(44, 8, "╝"));
  EXPECT_TRUE(WaitForTextInRow(t, 6, " Выборка ошибок   "));
  EXPECT_TRUE(WaitForTextInRow(t, 8, " ENTER, ESC=Выход, F8=Все стереть "));
  // ESC goes back to the live page.
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

// A mechanic backs out with ESC twice in a row; keys typed while the tester
// waits on the line reach it together, and must not read as one Alt chord
// (which the list takes for an extended key and reads the faults again).
TEST(FaultPageTest, EscTwiceAtOnceLeavesThePageAndEndsTheProgram) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Type("\x1b\x1b");
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  // The list's two reads that agree, and no more.
  EXPECT_EQ(SimStats(dir)["fault_read"], 2);
}

TEST(FaultPageTest, DetailWindowWatchesAFaultThatClears) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Press(Key::kEnter);
  // The single frame spans columns 19-73 of rows 11-18.
  ASSERT_TRUE(t.WaitForTextAt(31, 17, "Текущая ошибка     "));
  EXPECT_TRUE(t.WaitForTextAt(19, 11, "┌"));
  EXPECT_TRUE(t.WaitForTextAt(73, 18, "┘"));
  EXPECT_TRUE(WaitForTextInRow(t, 11, "Выбранные ошибки  21 "));
  EXPECT_TRUE(WaitForTextInRow(t, 18, " ENTER, S=ТОН Да/Нет "));
  EXPECT_TRUE(t.WaitForTextAt(20, 12, " Код:   21   LoECT    (Бит#0)"));
  EXPECT_TRUE(t.WaitForTextAt(20, 13, " Описание:        Низкая температура жидкости      "));
  // The cause wraps at the last space within 50 columns.
  EXPECT_TRUE(t.WaitForTextAt(20, 14, " Возможная причина:КЗ: Датчик В16, провод "));
  EXPECT_TRUE(t.WaitForTextAt(20, 15, "  ЖЗ-А5/29"));
  // The first pass shows the state before the first clear request.
  ASSERT_TRUE(t.WaitUntil([&] { return StateField(t) == kCleared; }, "cleared state"));
  // The mark needs the fault read clear over the watch's last second: eight
  // more passes (each its fault read, clear request, fault read) take 1.6 s.
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) >= from + 8 * 18; }, kTimeout));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForTextGone(kCleared));
  EXPECT_TRUE(t.WaitForTextAt(6, 7, " 21 * LoECT "));
  EXPECT_TRUE(t.WaitForTextAt(26, 7, " 24   HiPed1"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(FaultPageTest, StickyFaultStaysActive) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0", "--sticky", "20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(26, 7, " 24   HiPed1"));
  t.Press(Key::kRight);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitUntil([&] { return StateField(t) == std::string(kActive) + "        "; },
                          "active state"));
  t.Type("s");  // the tone off; the state stays
  EXPECT_EQ(StateField(t), std::string(kActive) + "        ");
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForTextGone("Текущая ошибка"));
  EXPECT_TRUE(t.WaitForTextAt(26, 7, " 24   HiPed1"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  auto stats = SimStats(dir);
  // Each pass reads the bitmap twice and clears once; the list's build reads
  // it twice (two reads that agree), and the two marks once each (both faults
  // read set: a clear one would be read twice).
  EXPECT_GE(stats["fault_clear"], 1);
  EXPECT_EQ(stats["fault_read"], 2 * stats["fault_clear"] + 4);
}

// The tone of a fault still set rings the terminal's bell once a pass
// (its fault read, clear request, fault read: 18 bytes); `s` and `S` each
// turn it off and on again.
TEST(FaultPageTest, EitherCaseOfSTurnsTheToneOffAndOn) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--sticky", "20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 24   HiPed1"));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitUntil([&] { return StateField(t) == std::string(kActive) + "        "; },
                          "active state"));
  // Waits out `passes` more passes of the watch; the bells rung meanwhile.
  const auto bells_over = [&](int passes) {
    const int bells = t.Bells();
    const long long from = BytesRead(t.Pid());
    EXPECT_TRUE(PumpUntil(
        t, [] {}, [&] { return BytesRead(t.Pid()) >= from + passes * 18; }, kTimeout));
    return t.Bells() - bells;
  };
  EXPECT_GE(bells_over(3), 2);
  for (const char* key : {"s", "S", "s", "S"}) {
    SCOPED_TRACE(key);
    const bool on = *key == 'S';
    t.Type(key);
    bells_over(2);  // the pass the key came in, and its bell
    if (on) {
      EXPECT_GE(bells_over(3), 2);
    } else {
      EXPECT_EQ(bells_over(3), 0);
    }
  }
  EXPECT_EQ(StateField(t), std::string(kActive) + "        ");
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForTextGone("Текущая ошибка"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(FaultPageTest, ClearAllNeedsACapitalJ) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("Вы действительно хотите стереть все ошибки?"));
  EXPECT_TRUE(WaitForTextInRow(t, 9, "**ВНИМАНИЕ**"));
  EXPECT_TRUE(WaitForTextInRow(t, 11, " Подтвердите вводом\"J\"    "));
  t.Type("j");
  ASSERT_TRUE(t.WaitForTextGone("Вы действительно"));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("Вы действительно хотите стереть все ошибки?"));
  t.Type("J");
  ASSERT_TRUE(t.WaitForTextAt(10, 7, " Ошибки отсутствуют      "));
  EXPECT_TRUE(t.WaitForTextAt(9, 6, "╔"));
  EXPECT_TRUE(t.WaitForTextAt(35, 8, "╝"));
  EXPECT_TRUE(WaitForTextInRow(t, 6, " Сообщение:       "));
  EXPECT_TRUE(WaitForTextInRow(t, 8, " ENTER / ESC "));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["fault_clear_all"], 1);
}

// An extended key ends the no-faults box whole: its scan code (44 hex, the
// letter D, for F10) must not answer the box shown next.
TEST(FaultPageTest, ExtendedKeyInTheNoFaultsBoxGoesWhole) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("f");
  ASSERT_TRUE(t.WaitForTextAt(10, 7, " Ошибки отсутствуют      "));
  t.Press(Key::kF10);  // the fault memory is read again, the box shown again
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  // Two builds of two reads each.
  EXPECT_EQ(SimStats(dir)["fault_read"], 4);
}

TEST(FaultPageTest, SeventeenFaultsListTheSixteenLowest) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  EXPECT_TRUE(t.WaitForTextAt(6, 8, " 17   LoACT "));
  EXPECT_TRUE(t.WaitForTextAt(6, 14, "  0   LoLOP "));   // fault 7 ends the first column
  EXPECT_TRUE(t.WaitForTextAt(26, 7, "  0   LoVPWR"));   // fault 8 heads the second
  EXPECT_TRUE(t.WaitForTextAt(26, 14, "  0         "));  // fault 15 has a blank entry
  EXPECT_TRUE(t.WaitForTextAt(4, 15, "╚"));              // 8 rows, and fault 16 is not listed
  EXPECT_FALSE(t.Find("HiECT").has_value()) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

// 09 09 to every fault read stores nothing and tells nothing: the page
// keeps asking as on a dead line, never shows the no-faults box, the live
// page's values go blank after a second without log data, and ESC between
// those reads goes back to the live page. A status read that never passes
// leaves the operating time blank, never 0.0.
TEST(FaultPageTest, FaultReadsAnswered0909AreAskedAgainAndEscReturns) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--empty-answer", "faults,1", "--empty-answer", "status,1"}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(t.Text(60, 22, 14), "          час.");
  t.Type("f");
  const std::string blank(8, ' ');
  bool box = false;
  ASSERT_TRUE(PumpUntil(
      t, [&] { box = box || t.Find("Ошибки отсутствуют").has_value(); },
      [&] { return t.Text(52, 5, 8) == blank; }, kTimeout))
      << t.Dump();
  // Still the live page, its values blank, and asking on: a few more reads.
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [&] { box = box || t.Find("Ошибки отсутствуют").has_value(); },
      [&] { return BytesRead(t.Pid()) >= from + 5 * 6; }, kTimeout));
  EXPECT_FALSE(box) << t.Dump();
  EXPECT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  // ESC goes back within a second: the live page is built again and shows
  // its values.
  const auto typed = Clock::now();
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitUntil([&] { return t.Text(52, 5, 8) != blank; }, "the values back"));
  EXPECT_LT(Clock::now() - typed, std::chrono::seconds(1));
  EXPECT_FALSE(t.Find("0.0 час.").has_value()) << t.Dump();
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GT(SimStats(dir)["empty_answer"], 5);
}

// PgDn in a list of two columns takes the bar to the last row of its column:
// from the first of six faults (three rows) to the third, whose details
// ENTER then opens.
TEST(FaultPageTest, PgDnTakesTheBarToTheLastRowOfItsColumn) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,1,2,3,4,5"}));
  ASSERT_TRUE(OpenFaultPage(t));
  t.Press(Key::kPgDn);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#2)"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

// A fault's entry as the list shows it, in UTF-8.
std::string EntryText(int fault) {
  const app::FaultEntry& entry = app::FaultCatalogue(fault);
  return text::Cp866ToUtf8(text::FormatInt(entry.Code, 3) + "   " + ui::FitText(entry.Name, 9));
}

// Faults 26, 27 and 31 (byte 3 = 8C) and 33-35, 37-39 (byte 4 = EE): the
// ECU's correct answer begins with its request's own six bytes, 09 83 00
// 00 00 8C, and is the answer all the same.
TEST(FaultPageTest, AnAnswerThatBeginsWithItsRequestsBytesIsListed) {
  TempDir dir;
  Terminal t;
  const std::vector<int> faults = {26, 27, 31, 33, 34, 35, 37, 38, 39};
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "26,27,31,33,34,35,37,38,39"}));
  ASSERT_TRUE(OpenFaultPage(t));
  // Nine entries: five rows, the first column then the second.
  for (size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(faults[i]);
    EXPECT_TRUE(t.WaitForTextAt(i < 5 ? 6 : 26, 7 + static_cast<int>(i % 5), EntryText(faults[i])));
  }
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  // Two reads that agree, each answered at once.
  EXPECT_EQ(SimStats(dir)["fault_read"], 2);
}

// A recorded ECU whose fault reads never agree: fault 114 (MR_o) set in the
// first, third and fifth, 20 (HiPed1) in the second alone. After five reads
// the faults set in two or more are listed, and the trace and the report
// name them intermittent; a single read's bit stays out.
TEST(FaultPageTest, FaultReadsThatNeverAgreeListWhatTwoOfThemHeld) {
  TempDir dir;
  const std::string replay = dir.File("alternating.trace");
  {
    std::ofstream out(replay);
    out << LiveTraceStart();
    double at = 0.3;
    for (int i = 1; i <= 20; ++i) {
      out << LiveLogRead(at, {static_cast<uint16_t>(2 * i), 0x0320});
      at += 0.011;
    }
    const char* const kBitmaps[] = {
        "09 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00",  // 114
        "09 19 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00",  // 20
        "09 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00",
        "09 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",  // none
        "09 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00",
    };
    for (const char* bitmap : kBitmaps) {
      out << std::fixed << at << " tx 09 83 00 00 00 8C\n"
          << at + 0.001 << " rx 09 83 00 00 00 8C " << bitmap << "\n";
      at += 0.02;
    }
  }
  const std::string trace = dir.File("t");
  const std::string report = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--replay", replay}, {},
                           {"TOLV_TRACE=" + trace, "TOLV_REPORT=" + report}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, EntryText(114)));
  EXPECT_EQ(t.Text(26, 7, 12), std::string(12, ' '));
  EXPECT_FALSE(t.Find("HiPed1").has_value()) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  EXPECT_EQ(EndWithEsc(t), 0);
  // The five reads, and no more (the replay gives the last one again after).
  const Bytes read_faults{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
  const auto exchanges = Exchanges(ReadTrace(trace));
  EXPECT_EQ(std::count_if(exchanges.begin(), exchanges.end(),
                          [&](const auto& e) { return e.first == read_faults; }),
            5);
  const std::string recorded = Contents(trace);
  EXPECT_NE(recorded.find(" 5 read, no two in a row agreed: listed those set in two or more; "
                          "intermittent: 178 MR_o\n"),
            std::string::npos)
      << recorded;
  // The report names MR_o intermittent.
  const std::string page = Contents(report);
  EXPECT_NE(page.find("непостоянная"), std::string::npos) << page;
  EXPECT_NE(page.find("MR_o"), std::string::npos) << page;
}

}  // namespace
}  // namespace e2e
