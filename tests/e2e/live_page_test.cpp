// The live data page against the simulated ECU.
#include <cstdlib>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

struct Label {
  const char* name;         // columns 1-11
  const char* description;  // columns 12-35, one space and 23 characters
  const char* unit;         // columns 61-68
};

const Label kLabels[] = {
    {"Time       ", " Текущее время          ", "сек     "},
    {"rpm        ", " Частота вращения       ", "1/мин   "},
    {"cmd        ", " Положение газ-педали   ", "1-5     "},
    {"beta       ", " Цикловая подача        ", "куб.мм  "},
    {"map        ", " Давление наддува       ", "мбар    "},
    {"ect        ", " t охл. жидкости        ", "°C      "},
    {"act        ", " t воздуха              ", "°C      "},
    {"vpwr       ", " Напряжение в борт. сети", "Вольт   "},
    {"fuel       ", " Рассчит. расход топлива", "л/час   "},
    {"rpos       ", " Фактич. позиция рейки  ", "мм      "},
    {"rcom       ", " Рассчит. позиция рейки ", "мм      "},
    {"betacom    ", " Зад. цикл. подачи      ", "куб.мм  "},
    {"betacal    ", " Расч. цикл. подачи     ", "куб.мм  "},
    {"betamax    ", " Макс. цикл. подачи     ", "куб.мм  "},
};

TEST(LivePageTest, LaysOutTheFourteenRowsTheBoxAndTheCommandLine) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  for (int k = 1; k <= 14; ++k) {
    const Label& label = kLabels[k - 1];
    const int row = k + 3;
    SCOPED_TRACE(label.name);
    EXPECT_EQ(t.Text(1, row, 11), label.name);
    EXPECT_EQ(t.Text(12, row, 24), label.description);
    EXPECT_EQ(t.Text(36, row, 15), std::string(15, ' '));
    EXPECT_EQ(t.Text(51, row, 1), " ");
    EXPECT_NE(t.Text(52, row, 8), std::string(8, ' ')) << t.Dump();
    EXPECT_EQ(t.Text(60, row, 1), " ");
    EXPECT_EQ(t.Text(61, row, 8), label.unit);
  }
  for (int row = 18; row <= 20; ++row) EXPECT_EQ(t.Row(row), std::string(80, ' '));
  // The operating-time box is drawn over the rule of row 22.
  EXPECT_EQ(t.Text(1, 22, 58), DoubleRule().substr(0, 58 * 3));
  EXPECT_EQ(t.Text(59, 21, 17), "╔═══ Раб.вр. ═══╗");
  EXPECT_EQ(t.Text(59, 22, 17), "║     77.1 час. ║");
  EXPECT_EQ(t.Text(59, 23, 17), "╚═══════════════╝");
  EXPECT_EQ(t.Text(76, 22, 5), "═════");
  EXPECT_EQ(t.Text(1, 24, 34), kLiveCommandLine);
  EXPECT_FALSE(t.CursorVisible());
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, ValuesChangeOverTime) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string first_time = t.Text(52, 4, 8);
  EXPECT_TRUE(t.WaitUntil([&] { return t.Text(52, 4, 8) != first_time; }, "time moving"));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, SignedRowsShowNegativeValues) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--word", "9=0xFF00", "--word", "5=0xFFFF"}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(t.WaitForTextAt(52, 13, "  -1.000"));  // rpos
  EXPECT_TRUE(t.WaitForTextAt(52, 9, "    -1.0"));   // ect
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(LivePageTest, CounterRestartReadsTheStatusAgain) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--counter-start", "44990"}));
  ASSERT_TRUE(WaitForLivePage(t));
  // 45017 steps are 225.085 s; after the restart the time reads a few seconds.
  ASSERT_TRUE(t.WaitUntil([&] { return std::atof(t.Text(52, 4, 8).c_str()) < 100; },
                          "the counter starting again"));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GE(SimStats(dir)["status"], 2);
}

TEST(LivePageTest, OtherKeysRebuildThePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("x");
  t.Press(Key::kF5);  // 0 rebuilds, then its scan code '?' rebuilds again
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(t.Text(1, 4, 11), "Time       ");
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_GE(SimStats(dir)["log_start"], 3);
}

}  // namespace
}  // namespace e2e
