// The fault memory pages against the simulated ECU.
#include "tests/e2e/tester.h"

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
  EXPECT_EQ(t.Text(26, 7, 12), " 24   HiPed1");
  EXPECT_EQ(t.Text(1, 3, 62), "  Режим тестирования ошибок" + std::string(35, ' '));
  EXPECT_EQ(t.Text(1, 5, 46), "         *  Обозначает исправленную ошибку    ");
  EXPECT_EQ(t.Text(1, 22, 80), DoubleRule());
  // One row in two columns: the frame from column 4 to 44, rows 6 to 8.
  EXPECT_EQ(t.Text(4, 6, 1), "╔");
  EXPECT_EQ(t.Text(44, 8, 1), "╝");
  EXPECT_NE(t.Row(6).find(" Выборка ошибок   "), std::string::npos) << t.Dump();
  EXPECT_NE(t.Row(8).find(" ENTER, ESC=Выход, F8=Все стереть "), std::string::npos) << t.Dump();
  // ESC goes back to the live page.
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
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
  EXPECT_EQ(t.Text(19, 11, 1), "┌");
  EXPECT_EQ(t.Text(73, 18, 1), "┘");
  EXPECT_NE(t.Row(11).find("Выбранные ошибки  21 "), std::string::npos) << t.Dump();
  EXPECT_NE(t.Row(18).find(" ENTER, S=ТОН Да/Нет "), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(20, 12, 29), " Код:   21   LoECT    (Бит#0)");
  EXPECT_EQ(t.Text(20, 13, 51), " Описание:        Низкая температура жидкости      ");
  // The cause wraps at the last space within 50 columns.
  EXPECT_EQ(t.Text(20, 14, 42), " Возможная причина:КЗ: Датчик В16, провод ");
  EXPECT_EQ(t.Text(20, 15, 10), "  ЖЗ-А5/29");
  // The first pass shows the state before the first clear request.
  ASSERT_TRUE(t.WaitUntil([&] { return StateField(t) == kCleared; }, "cleared state"));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForTextGone(kCleared));
  EXPECT_TRUE(t.WaitForTextAt(6, 7, " 21 * LoECT "));
  EXPECT_EQ(t.Text(26, 7, 12), " 24   HiPed1");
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
  EXPECT_EQ(t.Text(26, 7, 12), " 24   HiPed1");
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  auto stats = SimStats(dir);
  // Each pass reads the bitmap twice and clears once; the list's build and the
  // two marks read it three more times.
  EXPECT_GE(stats["fault_clear"], 1);
  EXPECT_EQ(stats["fault_read"], 2 * stats["fault_clear"] + 3);
}

TEST(FaultPageTest, ClearAllNeedsACapitalJ) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("Вы действительно хотите стереть все ошибки?"));
  EXPECT_NE(t.Row(9).find("**ВНИМАНИЕ**"), std::string::npos) << t.Dump();
  EXPECT_NE(t.Row(11).find("Подтвердите вводом\"J\""), std::string::npos) << t.Dump();
  t.Type("j");
  ASSERT_TRUE(t.WaitForTextGone("Вы действительно"));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("Вы действительно хотите стереть все ошибки?"));
  t.Type("J");
  ASSERT_TRUE(t.WaitForTextAt(10, 7, " Ошибки отсутствуют      "));
  EXPECT_EQ(t.Text(9, 6, 1), "╔");
  EXPECT_EQ(t.Text(35, 8, 1), "╝");
  EXPECT_NE(t.Row(6).find(" Сообщение:       "), std::string::npos) << t.Dump();
  EXPECT_NE(t.Row(8).find(" ENTER / ESC "), std::string::npos) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["fault_clear_all"], 1);
}

TEST(FaultPageTest, SeventeenFaultsListTheSixteenLowest) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}));
  ASSERT_TRUE(OpenFaultPage(t));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  EXPECT_EQ(t.Text(6, 8, 12), " 17   LoACT ");
  EXPECT_EQ(t.Text(6, 14, 12), "  0   LoLOP ");   // fault 7 ends the first column
  EXPECT_EQ(t.Text(26, 7, 12), "  0   LoVPWR");   // fault 8 heads the second
  EXPECT_EQ(t.Text(26, 14, 12), "  0         ");  // fault 15 has a blank entry
  EXPECT_EQ(t.Text(4, 15, 1), "╚");               // 8 rows, and fault 16 is not listed
  EXPECT_FALSE(t.Find("HiECT").has_value()) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

}  // namespace
}  // namespace e2e
