// Every way out of the tester leaves the user's terminal and the serial device
// as they were, says goodbye to the ECU where the port was open, and ends
// with its status.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// Settings as `stty -g` prints them: input, output, control and local flags,
// then the control characters, all in hex.
std::optional<termios> ParseSttyG(const std::string& line) {
  // Zeroed first, so control characters the line does not give stay 0.
  termios t{};
  std::vector<unsigned long> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ':')) fields.push_back(std::stoul(field, nullptr, 16));
  // An empty line, as from a missing file, ends here, and the caller's assertion then stops the
  // test.
  if (fields.size() < 4) return std::nullopt;
  t.c_iflag = static_cast<tcflag_t>(fields[0]);
  t.c_oflag = static_cast<tcflag_t>(fields[1]);
  t.c_cflag = static_cast<tcflag_t>(fields[2]);
  t.c_lflag = static_cast<tcflag_t>(fields[3]);
  // Field 4 is c_cc[0], field 5 is c_cc[1] and so on; the bound on i - 4 keeps a longer line from
  // writing past the array.
  for (size_t i = 4; i < fields.size() && i - 4 < NCCS; ++i)
    t.c_cc[i - 4] = static_cast<cc_t>(fields[i]);
  cfsetispeed(&t, cfgetispeed(&t));
  return t;
}

::testing::AssertionResult SameSttyFields(const termios& before, const termios& after) {
  if (before.c_iflag != after.c_iflag || before.c_oflag != after.c_oflag ||
      before.c_cflag != after.c_cflag || before.c_lflag != after.c_lflag) {
    return ::testing::AssertionFailure() << "terminal flags differ";
  }
  // A difference in VSWTC alone is not counted.
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i] && i != VSWTC) {
      return ::testing::AssertionFailure() << "control character " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

struct ExitCase {
  const char* name;
  std::vector<std::string> sim_options;
  // Brings the tester to the moment, and ends it.
  std::function<void(Terminal&)> act;
  int status;
  // False does not forbid the prompt: the test then waits up to three seconds for one, answers it
  // if it comes, and otherwise lets the tester end by itself.
  bool waits_for_enter;
  // Decides the expected farewell count in the simulator's statistics, 1 or 0.
  bool port_opened;
  // The prompt stands on a full-width row: nothing else may be left on it.
  bool prompt_row_alone = false;
};

// GoogleTest finds this by argument type and shows the case's name in place of its raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

// ASSERT_TRUE returns only from this function, so after a failure the calling case still goes on
// to send its key or signal.
void ToLivePage(Terminal& t) {
  ASSERT_TRUE(WaitForLivePage(t));
}

const ExitCase kExitCases[] = {
    {"EscOnTheLivePage",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Press(Key::kEsc);
     },
     0,
     true,
     true,
     true},
    {"EscOnTheRackPage",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Type("D");
       // The key must not be sent before the rack page stands, or it would end the live page and
       // repeat the case above.
       ASSERT_TRUE(t.WaitForText("Time  ="));
       t.Press(Key::kEsc);
     },
     0,
     true,
     true},
    {"CtrlCWhileConnecting",
     {"--silent"},
     [](Terminal& t) {
       ASSERT_TRUE(t.WaitForText(" press ctrl-Break to Exit "));
       t.Type("\x03");
     },
     255,
     true,
     true,
     true},
    {"CtrlCOnTheLivePage",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Type("\x03");
     },
     255,
     true,
     true,
     true},
    {"CtrlCInTheFaultDetails",
     {"--faults", "3"},
     [](Terminal& t) {
       ToLivePage(t);
       t.Type("F");
       ASSERT_TRUE(t.WaitForText("LoMap"));
       t.Press(Key::kEnter);
       ASSERT_TRUE(t.WaitForText("Текущая ошибка"));
       t.Type("\x03");
     },
     255,
     true,
     true},
    {"CtrlCDuringTheFarewell",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Press(Key::kEsc);
       // Sent right behind ESC without waiting for any text, to reach the tester while it is still
       // ending. The case below waits for the prompt first.
       t.Type("\x03");
     },
     255,
     false,
     true},
    {"CtrlCAtThePrompt",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Press(Key::kEsc);
       ASSERT_TRUE(t.WaitForText(kHitEnter));
       t.Type("\x03");
     },
     255,
     false,
     true},
    {"Sigterm",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       // The status follows the shell's rule for signals: 128 + 15 = 143 here, 129 for SIGHUP and
       // 131 for SIGQUIT.
       t.Signal(SIGTERM);
     },
     128 + SIGTERM,
     false,
     true},
    {"Sighup",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Signal(SIGHUP);
     },
     128 + SIGHUP,
     false,
     true},
    {"CtrlBackslashOnTheLivePage",
     {},
     [](Terminal& t) {
       ToLivePage(t);
       t.Type("\x1c");  // the terminal sends SIGQUIT
     },
     128 + SIGQUIT,
     false,
     true},
};

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

class ExitPathTest : public ::testing::TestWithParam<ExitCase> {};

// The simulator runs on its own rather than around the tester, so its line outlives the tester and
// the device settings can be compared afterwards.
TEST_P(ExitPathTest, RestoresTerminalAndDevice) {
  const ExitCase& c = GetParam();
  TempDir dir;
  Simulator sim;
  std::vector<std::string> options = c.sim_options;
  options.insert(options.end(), {"--stats", dir.File("stats")});
  ASSERT_TRUE(sim.Start(options));
  auto device_before = ReadSettingsOf(sim.LinePath());
  ASSERT_TRUE(device_before.has_value());

  Terminal t;
  // stty records the settings inside the new terminal before the tester can touch them. With exec
  // the tester takes over the shell's process, so signals reach it directly and the exit status is
  // its own.
  const std::string script = "stty -g > '" + dir.File("before") + "'; exec \"$0\"";
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", script, kTolvBin}, {"TOLV_COM1=" + sim.LinePath()}));
  c.act(t);
  if (c.waits_for_enter) {
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    if (c.prompt_row_alone) {
      // The whole row must equal the prompt, so leftovers of the page beneath it would fail.
      EXPECT_TRUE(t.WaitForRow(t.Find(kHitEnter)->row, kHitEnter));
    }
    t.Type("\r");
  } else if (!t.Ended()) {
    // An end that asks for ENTER still gets it; one that does not ends by itself.
    t.WaitUntil([&] { return t.Find(kHitEnter).has_value(); }, "", Millis(3000));
    if (t.Find(kHitEnter)) t.Type("\r");
  }
  EXPECT_EQ(t.WaitExit(), c.status);

  auto terminal_before = ParseSttyG(FirstLine(dir.File("before")));
  auto terminal_after = t.Settings();
  ASSERT_TRUE(terminal_before && terminal_after);
  EXPECT_TRUE(SameSttyFields(*terminal_before, *terminal_after));

  // The device is read before the simulator is stopped, since the line belongs to the simulator;
  // the statistics are read after it has ended.
  auto device_after = ReadSettingsOf(sim.LinePath());
  ASSERT_TRUE(device_after.has_value());
  EXPECT_TRUE(SameSettings(*device_before, *device_after));
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], c.port_opened ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ExitPathTest, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& param_info) {
                           // GoogleTest makes this part of the test's name, so case names must be
                           // unique and free of spaces and punctuation.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace e2e
