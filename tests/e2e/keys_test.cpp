// Keys as a user's terminal sends them: a paste of a thousand keys, and the
// PC keys of an xterm-like emulator under a terminal description that lacks
// them.
#include <optional>
#include <string>

#include "tests/e2e/recordings.h"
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

namespace e2e {
namespace {

constexpr const char* kStateLabel = "Текущая ошибка     ";

// The detail window of the first fault listed, from the live page.
::testing::AssertionResult OpenFirstFaultsDetails(Terminal& t) {
  t.Type("f");
  auto listed = t.WaitForTextAt(1, 24, kFaultCommandLine);
  if (!listed) return listed;
  t.Type("\r");
  return t.WaitForText(kStateLabel);
}

// Keys typed apart are apart, however long the tester was busy with the line
// meanwhile: ESC in the detail window, then ENTER or f a tenth of a second
// later, each do what they do alone. ESC leaves the fault pages; ENTER on the
// live page builds it again (a mark), f opens the fault list again.
TEST(KeysTest, EscAndTheNextKeyATenthOfASecondLaterAreTwoKeys) {
  struct Case {
    const char* next;
    const char* then_shown;  // the command row once the next key has acted
    int log_starts;          // the live page built at the start, after the fault pages, ...
  };
  const Case kCases[] = {{"\r", kLiveCommandLine, 3}, {"f", kFaultCommandLine, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.next)));
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,33"}));
    ASSERT_TRUE(WaitForLivePage(t));
    ASSERT_TRUE(OpenFirstFaultsDetails(t));
    t.Type("\x1b");
    PumpFor(t, Millis(100));
    t.Type(c.next);
    ASSERT_TRUE(t.WaitForTextAt(1, 24, c.then_shown));
    if (std::string(c.next) == "\r") {
      // Built again after the ENTER, with its values.
      ASSERT_TRUE(t.WaitUntil([&] { return t.Find(kStateLabel) == std::nullopt; }, "no window"));
      ASSERT_TRUE(WaitForLivePage(t));
    } else {
      t.Press(Key::kEsc);
      ASSERT_TRUE(WaitForLivePage(t));
    }
    EXPECT_EQ(EndWithEsc(t), 0);
    EXPECT_EQ(SimStats(dir)["log_start"], c.log_starts);
  }
}

// Ten keys a quarter of a second apart on the live page are ten marks in the
// trace, an Alt chord (ESC [), a space behind it, Ctrl-S and a cursor key
// among them: none joins another, none is swallowed.
TEST(KeysTest, TenKeysAQuarterOfASecondApartAreTenMarks) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_TRACE=" + dir.File("trace")}));
  ASSERT_TRUE(WaitForLivePage(t));
  const char* const kTen[] = {"x", "\x1b[", " ", "\x1b[", "q", "\x13", "\x1bOA", "\t", "7", "z"};
  for (const char* key : kTen) {
    t.Type(key);
    PumpFor(t, Millis(250));
  }
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  int marks = 0;
  for (const std::string& line : Lines(dir.File("trace"))) {
    if (line.starts_with("# mark ")) ++marks;
  }
  EXPECT_EQ(marks, 10) << Contents(dir.File("trace"));
}

// The sequences terminals send whatever TERM says: the Linux console's F4 is
// one key, never F4 and a D that opens the rack page; rxvt's Ctrl+Home and
// Alt+Up are keys or nothing, never an ESC that ends the program. Each builds
// the live page again and nothing else.
TEST(KeysTest, OtherTerminalsSequencesAreOneKeyEach) {
  struct Case {
    const char* name;
    const char* bytes;
    int log_starts;  // the page built at the start, then for each key read
  };
  const Case kCases[] = {
      {"the Linux console's F4", "\x1b[[D", 3},  // 0, then its scan code 3E
      {"rxvt's Ctrl+Home", "\x1b[7^", 3},
      {"rxvt's Ctrl+PgDn", "\x1b[6^", 3},
      {"rxvt's Alt+Up, no PC key", "\x1b\x1b[A", 1},
      {"Shift+TAB", "\x1b[Z", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {}));
    ASSERT_TRUE(WaitForLivePage(t));
    t.Type(c.bytes);
    // A key behind it shows the first was read (and left the tester running).
    PumpFor(t, Millis(100));
    t.Type("x");
    PumpFor(t, Millis(300));
    ASSERT_TRUE(WaitForLivePage(t));
    EXPECT_EQ(EndWithEsc(t), 0);
    EXPECT_EQ(SimStats(dir)["log_start"], c.log_starts + 1);
    EXPECT_EQ(SimStats(dir)["fault_read"], 0);
    EXPECT_EQ(SimStats(dir)["status"], 1);  // the rack page never opened
  }
}

}  // namespace
}  // namespace e2e
