// How the program ends, from each page and each way out: the CSV, the trace
// and the session's record and report are closed, each whole, and then the
// terminal is given back, in that order.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kWatchFooter = " ENTER, S=ТОН Да/Нет ";
constexpr const char* kRackCommandLine = " Команды: P=Параметры, ESC=Выход ";

// The steps of the end that a user can see, in the order they must come:
// each recording's files closed by the tester, or (the session's record and
// report, which are written at the end alone) written, then the terminal back
// as it was found (the alternate screen left).
struct Step {
  const char* name;
  std::vector<std::string> files;  // empty: the terminal
  bool written_at_end = false;
};
const Step kSteps[] = {
    {"CSV", {"values.csv"}},
    {"trace", {"line.trace.gz"}},
    {"session", {"session.json", "report.html"}, true},
    {"terminal", {}},
};
constexpr size_t kStepCount = std::size(kSteps);

// The files the process holds open, by the names of their paths.
std::set<std::string> OpenFiles(pid_t pid) {
  std::set<std::string> names;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    names.insert(path.substr(path.rfind('/') + 1));
  }
  closedir(dir);
  return names;
}

// Which steps are done, looked at from the last to the first: a later step
// seen done before an earlier one is looked at, so an end in the right order
// can never show a later step done and an earlier one not.
std::array<bool, kStepCount> StepsDone(Terminal& t, pid_t tester, const std::string& folder) {
  std::array<bool, kStepCount> done{};
  for (size_t k = kStepCount; k-- > 0;) {
    if (kSteps[k].files.empty()) {
      t.Update();
      done[k] = !t.AltScreen();
      continue;
    }
    const std::set<std::string> open = OpenFiles(tester);
    done[k] = true;
    for (const std::string& file : kSteps[k].files) {
      done[k] = done[k] && (kSteps[k].written_at_end ? !Contents(folder + "/" + file).empty()
                                                     : open.count(file) == 0);
    }
  }
  return done;
}

struct EndCase {
  const char* name;
  std::function<void(Terminal&)> to_page;  // from the live page
  std::function<void(Terminal&)> end;
  int status;
  bool waits_for_enter;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

void ToFaultList(Terminal& t) {
  t.Type("F");
  ASSERT_TRUE(t.WaitForText(kFaultCommandLine));
  ASSERT_TRUE(t.WaitForTextAt(6, 7, " 21   LoECT "));
}
void ToWatch(Terminal& t) {
  ToFaultList(t);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText(kWatchFooter));
}
void ToRack(Terminal& t) {
  t.Type("D");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kRackCommandLine));
}
void Stay(Terminal&) {}
void Esc(Terminal& t) {
  t.Press(Key::kEsc);
}
// ESC leaves the page for the live page, and ESC there ends the program.
void EscThenEsc(Terminal& t) {
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  t.Press(Key::kEsc);
}
void Sigterm(Terminal& t) {
  t.Signal(SIGTERM);
}

const EndCase kEndCases[] = {
    {"EscOnTheLivePage", Stay, Esc, 0, true},
    {"SigtermOnTheLivePage", Stay, Sigterm, 128 + SIGTERM, false},
    {"EscOnTheFaultList", ToFaultList, EscThenEsc, 0, true},
    {"SigtermOnTheFaultList", ToFaultList, Sigterm, 128 + SIGTERM, false},
    {"EscInTheWatch", ToWatch, EscThenEsc, 0, true},
    {"SigtermInTheWatch", ToWatch, Sigterm, 128 + SIGTERM, false},
    // The rack page's ESC is the live page's next command: the end.
    {"EscOnTheRackPage", ToRack, Esc, 0, true},
    {"SigtermOnTheRackPage", ToRack, Sigterm, 128 + SIGTERM, false},
};

// The one folder the run made in sessions.
std::string SessionFolder(const std::string& sessions) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(sessions.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') found.push_back(sessions + "/" + entry->d_name);
    }
    closedir(dir);
  }
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? sessions : found.front();
}

class EndOrderTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOrderTest, EachRecordingIsClosedWholeThenTheTerminalComesBack) {
  const EndCase& c = GetParam();
  TempDir dir;
  const std::string sessions = dir.File("sessions");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}, {}, {"TOLV_SESSIONS=" + sessions}));
  ASSERT_TRUE(WaitForLivePage(t));
  const pid_t tester = FindTester(t.Pid());
  ASSERT_GT(tester, 0);
  const std::string folder = SessionFolder(sessions);
  // While the program runs, it holds every recording open.
  ASSERT_EQ(StepsDone(t, tester, folder), (std::array<bool, kStepCount>{}));
  c.to_page(t);
  if (HasFatalFailure()) return;
  c.end(t);
  if (HasFatalFailure()) return;
  if (c.waits_for_enter) {
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    t.Type("\r");
  }
  // Until every step is done: never a later one before an earlier one.
  std::array<bool, kStepCount> done{};
  const Clock::time_point until = Clock::now() + kTimeout;
  while (Clock::now() < until) {
    done = StepsDone(t, tester, folder);
    for (size_t k = 1; k < kStepCount; ++k) {
      if (done[k]) {
        ASSERT_TRUE(done[k - 1]) << kSteps[k].name << " done before " << kSteps[k - 1].name;
      }
    }
    if (done.back() || t.Ended()) break;
    usleep(200);
  }
  EXPECT_EQ(t.WaitExit(), c.status);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());

  // Each recording whole: the CSV's last row, the trace's end comment (read
  // as a user's tool reads it), session.json valid, the report there.
  const std::vector<std::string> rows = Lines(folder + "/values.csv");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(Contents(folder + "/values.csv").back(), '\n');
  EXPECT_EQ(FieldsOf(rows.back()).size(), FieldsOf(rows.front()).size()) << rows.back();
  EXPECT_FALSE(ReadTrace(folder + "/line.trace.gz").empty());
  EXPECT_TRUE(ValidSession(folder + "/session.json"));
  EXPECT_NE(Contents(folder + "/report.html").find("</html>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FromEachPage, EndOrderTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace e2e
