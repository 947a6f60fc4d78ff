// Keys as a user's terminal sends them: a paste of a thousand keys, and the
// PC keys of an xterm-like emulator under a terminal description that lacks
// them.
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kClearAllQuestion = "Вы действительно хотите стереть все ошибки?";

// The PC kept 15 keys and threw away what came beyond them: a paste on the
// live page rebuilds the page at most 15 times, and an ESC typed once those
// are done acts at once instead of after a thousand rebuilds.
TEST(KeysTest, APasteOfAThousandKeysCannotHoldTheLivePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type(std::string(1000, 'x'));
  // Taken from the terminal at once, not 15 keys a rebuild.
  ASSERT_TRUE(t.WaitForInputTaken());
  // Five seconds on, the 15 kept rebuilds are long done.
  EXPECT_FALSE(PumpUntil(
      t, [] {}, [] { return false; }, Millis(5000)));
  t.Press(Key::kEsc);
  EXPECT_TRUE(t.WaitForText(kHitEnter, Millis(1000)));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
}

bool SameLook(const Cell& a, const Cell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

// vt100 knows neither F8 nor PgDn; the emulator sends them as xterm does.
TEST(KeysTest, UnderVt100AnEmulatorsF8AndPgDnAreThoseKeys) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"}, {},
                           {"TERM=vt100"}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("f");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
  // The bar stands on the first fault of the first column (rows 7 to 14).
  const Cell bar = t.CellAt(8, 7);
  ASSERT_FALSE(SameLook(bar, t.CellAt(8, 14))) << t.Dump();
  t.Type("\x1b[6~");
  EXPECT_TRUE(
      t.WaitUntil([&] { return SameLook(t.CellAt(8, 14), bar) && !SameLook(t.CellAt(8, 7), bar); },
                  "the bar at the foot of the column"));
  t.Type("\x1b[19~");
  ASSERT_TRUE(t.WaitForText(kClearAllQuestion));
  t.Type("n");
  ASSERT_TRUE(t.WaitForTextGone(kClearAllQuestion));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["fault_clear_all"], 0);
}

}  // namespace
}  // namespace e2e
