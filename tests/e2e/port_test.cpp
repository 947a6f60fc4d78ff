// Ports that cannot be the line: the terminal the tester runs in, and a
// device another program holds. Each ends the program with status 1 and says
// why, and leaves the user's terminal as it was.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// sh -c SCRIPT, with the terminal's settings read by stty right before and
// right after the tester runs; `port` is what TOLV_COM1 is set to by the
// shell, so that it may name the shell's own terminal.
std::vector<std::string> TesterBetweenStty(const TempDir& dir, const std::string& port) {
  const std::string script = "stty -g > '" + dir.File("before") + "'; TOLV_COM1=" + port +
                             " \"$0\"; rc=$?; stty -g > '" + dir.File("after") + "'; exit $rc";
  return {"/bin/sh", "-c", script, kTolvBin};
}

TEST(PortTest, TheTerminalTheTesterRunsInIsNoPort) {
  struct Case {
    const char* port;  // as the shell expands it
    const char* path;  // as the message names it
  };
  for (const Case& c : {Case{"/dev/tty", "/dev/tty"}, Case{"$(tty)", ""}}) {
    SCOPED_TRACE(c.port);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(t.Start(TesterBetweenStty(dir, c.port)));
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    const auto at = t.Find("Port 1 not found");
    ASSERT_TRUE(at.has_value()) << t.Dump();
    const std::string reason = t.Row(at->row + 1);
    EXPECT_NE(reason.find(" is the terminal the tester runs in"), std::string::npos) << t.Dump();
    EXPECT_EQ(reason.rfind(*c.path ? c.path : "/dev/pts/", 0), 0u) << t.Dump();
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 1);
    EXPECT_FALSE(FirstLineOf(dir.File("before")).empty());
    EXPECT_EQ(FirstLineOf(dir.File("before")), FirstLineOf(dir.File("after")));
  }
}

// How another program holds the device.
enum class Hold { kFlock, kExclusive };

// The device held as another program would hold it; -1 when it cannot be.
int HoldDevice(const std::string& path, Hold how) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool held =
      how == Hold::kFlock ? flock(fd, LOCK_EX | LOCK_NB) == 0 : ioctl(fd, TIOCEXCL) == 0;
  if (held) return fd;
  close(fd);
  return -1;
}

// Whoever runs the tester and however the device is held, the message is
// the same: in use, with the path below it.
TEST(PortTest, APortAnotherProgramHoldsIsInUseForEveryUser) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  // Open to the unprivileged user too, as an adapter is to the dialout group.
  ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  for (Hold how : {Hold::kFlock, Hold::kExclusive}) {
    for (bool as_nobody : {false, true}) {
      SCOPED_TRACE(std::string(how == Hold::kFlock ? "flock" : "TIOCEXCL") +
                   (as_nobody ? ", as nobody" : ""));
      if (as_nobody && geteuid() != 0) {
        GTEST_SKIP() << "cannot run the tester as another user";
      }
      const int holder = HoldDevice(device, how);
      ASSERT_GE(holder, 0);
      std::vector<std::string> argv{kTolvBin};
      if (as_nobody) {
        argv.insert(argv.begin(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
      }
      Terminal t;
      ASSERT_TRUE(t.Start(argv, {"TOLV_COM1=" + device}));
      ASSERT_TRUE(t.WaitForText(kHitEnter));
      const auto at = t.Find("Port 1 is in use by another program");
      ASSERT_TRUE(at.has_value()) << t.Dump();
      const std::string reason = device + " is in use by another program";
      EXPECT_EQ(t.Text(1, at->row + 1, static_cast<int>(reason.size())), reason) << t.Dump();
      t.Type("\r");
      EXPECT_EQ(t.WaitExit(), 1);
      close(holder);
    }
  }
  close(master);
}

}  // namespace
}  // namespace e2e
