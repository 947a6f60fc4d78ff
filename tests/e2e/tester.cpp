/*
 * Drives a tester in a terminal through a whole test run and reads what /proc tells of it. A test
 * starts it beside the simulated ECU, waits for the live page, pumps the terminal while it looks
 * at other things, and ends with ESC and ENTER. The simulator's figures are read after that, from
 * the stats file in the test's own folder. The process readers stand apart and need only a pid.
 */
#include "tests/e2e/tester.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

// Each rule character takes three bytes in UTF-8, so the string is 240 bytes long; a caller that
// wants 58 columns cuts it at 58 * 3.
std::string DoubleRule() {
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "═";
  return rule;
}

::testing::AssertionResult StartWithSim(Terminal& t, const TempDir& dir,
                                        const std::vector<std::string>& sim_options,
                                        const std::vector<std::string>& tolv_args,
                                        const std::vector<std::string>& env) {
  std::vector<std::string> argv{kEcuSimBin};
  argv.insert(argv.end(), sim_options.begin(), sim_options.end());
  // The "--" ends the simulator's own options; what follows is the command it runs, so tolv_args
  // must come after kTolvBin. SimStats relies on the same file name.
  argv.insert(argv.end(), {"--stats", dir.File("stats"), "--", kTolvBin});
  argv.insert(argv.end(), tolv_args.begin(), tolv_args.end());
  return t.Start(argv, env);
}

std::map<std::string, double> SimStats(const TempDir& dir) {
  return ReadStats(dir.File("stats"));
}

::testing::AssertionResult WaitForTextInRow(Terminal& t, int row, const std::string& text) {
  return t.WaitUntil([&] { return t.Row(row).find(text) != std::string::npos; },
                     text + " in row " + std::to_string(row));
}

::testing::AssertionResult WaitForLivePage(Terminal& t) {
  // The command row alone does not prove that values are there, hence the second wait.
  auto on_page = t.WaitForTextAt(1, 24, kLiveCommandLine);
  if (!on_page) return on_page;
  // The first values appear once 0.09 s of ECU time have passed.
  return t.WaitUntil(
      [&] {
        for (int row = 4; row <= 17; ++row) {
          // One blank value field, columns 52-59, among rows 4-17 keeps the wait going.
          if (t.Text(52, row, 8) == std::string(8, ' ')) return false;
        }
        return true;
      },
      "first values");
}

bool PumpUntil(Terminal& t, const std::function<void()>& look, const std::function<bool()>& done,
               Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Looking at done first lets a condition that already holds succeed, even with no time left or
  // the tester ended.
  while (!done()) {
    if (Clock::now() >= deadline || t.Ended()) return false;
    // A slice that ends without `done` is no failure here; none goes past
    // the deadline.
    static_cast<void>(t.WaitUntil(
        [&] {
          // look runs before done, so done judges what look has just gathered.
          look();
          return done();
        },
        "", Millis(std::clamp(MillisLeft(deadline), 1, 50))));
  }
  return true;
}

void PumpFor(Terminal& t, Millis time) {
  static_cast<void>(PumpUntil(
      t, [] {}, [] { return false; }, time));
}

int EndWithEsc(Terminal& t) {
  t.Press(Key::kEsc);
  // ENTER is typed only once the prompt stands; without it the result is kNotEnded, not an exit
  // status.
  if (!t.WaitForText(kHitEnter)) return kNotEnded;
  t.Type("\r");
  return t.WaitExit();
}

pid_t FindTester(pid_t pid) {
  std::error_code error;
  if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == kTolvBin) {
    return pid;
  }
  // Not the tester itself, so its children are searched depth first; an unreadable list counts as
  // empty.
  const std::string id = std::to_string(pid);
  std::ifstream children("/proc/" + id + "/task/" + id + "/children");
  for (pid_t child = 0; children >> child;) {
    if (const pid_t found = FindTester(child); found > 0) return found;
  }
  return -1;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a dangling one counts as present.
  return lstat(path.c_str(), &st) == 0;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    const size_t colon = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, colon - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    // For "/a:/b" start goes 0, 3, 6, and 6 is past the length 5, which ends the loop. Empty
    // entries are skipped.
    start = colon + 1;
  }
  return false;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may hold spaces: count the fields after it.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  double ticks = 0;
  // The first field after the name is number 3, the state. At 100 ticks a second, 200 and 50 ticks
  // give 2.5 s.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14 || n == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long MemoryKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps a name from matching a longer one that begins with it; atol skips the blanks
    // and stops before the unit.
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

long long BytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (in >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

}  // namespace e2e
