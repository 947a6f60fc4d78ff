// The ENTER prompt of every end where the user sees it: Ctrl-C in a window of
// one row, or while the terminal is too small for the screen, still leaves
// "... hit ENTER for Exit" on the screen, and ENTER answers it.
#include <functional>
#include <string>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";

struct OneRowCase {
  const char* name;
  std::vector<std::string> sim_options;
  std::function<::testing::AssertionResult(Terminal&)> reach;  // from the live page
};

const OneRowCase kOneRowWindows[] = {
    {"the clear-all confirmation",
     {"--faults", "0,20"},
     [](Terminal& t) {
       t.Type("f");
       auto list = t.WaitForTextAt(1, 24, kFaultCommandLine);
       if (!list) return list;
       t.Press(Key::kF8);
       return t.WaitForText("Вы действительно хотите стереть все ошибки?");
     }},
    {"the no-faults box",
     {},
     [](Terminal& t) {
       t.Type("f");
       return t.WaitForTextAt(10, 7, " Ошибки отсутствуют      ");
     }},
    {"a list of one fault",
     {"--faults", "0"},
     [](Terminal& t) {
       t.Type("f");
       return t.WaitForTextAt(6, 7, " 21   LoECT ");
     }},
};

TEST(ExitPromptTest, CtrlCInAWindowOfOneRowLeavesThePromptOnRow24) {
  for (const OneRowCase& c : kOneRowWindows) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, c.sim_options));
    ASSERT_TRUE(WaitForLivePage(t));
    ASSERT_TRUE(c.reach(t));
    t.Type("\x03");
    EXPECT_TRUE(t.WaitForTextAt(1, 24, kHitEnter));
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 255);
    EXPECT_EQ(SimStats(dir)["farewell"], 1);
  }
}

// While the tester connects (the ECU never answers) the terminal is made too
// small: the notice stands, with both sizes. Ctrl-C then: the prompt stands
// in place of the notice, and ENTER answers it.
TEST(ExitPromptTest, UnderTheTooSmallNoticeThePromptStandsInItsPlace) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--silent"}));
  ASSERT_TRUE(t.WaitForText(" press ctrl-Break to Exit "));
  t.Resize({79, 25});
  ASSERT_TRUE(t.WaitForRow(1, "Terminal too small: 80x24 needed, this one is 79x25"));
  t.Type("\x03");
  ASSERT_TRUE(t.WaitForRow(1, kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 255);
  EXPECT_EQ(SimStats(dir)["farewell"], 1);
}

}  // namespace
}  // namespace e2e
