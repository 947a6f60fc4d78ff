// The simulator killed outright (kill -KILL from another terminal) while the
// tester it runs is on the live page: the tester ends with it, and leaves the
// terminal's settings as they were, though a shell with job control has
// taken the terminal back and the tester is no longer in its foreground.
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// The first child of pid, or -1.
pid_t ChildOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

// Whether pid has ended: gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(SimulatorKilledTest, TheTesterEndsAndTheTerminalIsAsFound) {
  TempDir dir;
  Terminal t;
  // As an interactive shell runs it: a job of its own in the foreground,
  // the terminal taken back once the job's leader is gone.
  const std::string script = "set -m; stty -g > '" + dir.File("before") +
                             "'; \"$0\" -- \"$1\"; read line; stty -g > '" + dir.File("after") +
                             "'; echo shell again";
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", script, kEcuSimBin, kTolvBin}));
  ASSERT_TRUE(WaitForLivePage(t));
  const pid_t sim = ChildOf(t.Pid());
  ASSERT_GT(sim, 0);
  const pid_t tolv = ChildOf(sim);
  ASSERT_GT(tolv, 0);
  ASSERT_EQ(kill(sim, SIGKILL), 0);
  EXPECT_TRUE(PumpUntil(
      t, [] {}, [&] { return Ended(tolv); }, Millis(1000)))
      << "the tester still runs a second after the simulator was killed\n"
      << t.Dump();
  if (!Ended(tolv)) kill(tolv, SIGKILL);
  t.Type("\r");  // the shell's read
  ASSERT_TRUE(t.WaitForText("shell again"));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_FALSE(FirstLineOf(dir.File("before")).empty());
  EXPECT_EQ(FirstLineOf(dir.File("after")), FirstLineOf(dir.File("before")));
}

}  // namespace
}  // namespace e2e
