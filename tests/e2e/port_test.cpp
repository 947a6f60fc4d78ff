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
#include "tests/scratch/system_tree.h"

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
// the same: in use, once, and below it the path and the holder where /proc
// shows it (this test's own process, to root; to nobody, none).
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
      const std::string reason =
          device + (as_nobody ? " is held by a process this user cannot see"
                              : " is held by e2e_tests (pid " + std::to_string(getpid()) + ")");
      EXPECT_EQ(t.Text(1, at->row + 1, static_cast<int>(reason.size())), reason) << t.Dump();
      const std::string screen = t.ScreenText();
      EXPECT_EQ(screen.find("in use by another program"), screen.rfind("in use by another program"))
          << t.Dump();
      t.Type("\r");
      EXPECT_EQ(t.WaitExit(), 1);
      close(holder);
    }
  }
  close(master);
}

// A pseudo-terminal of its own, handed to a test as a device to point the
// tester at; closed at the end.
struct OwnPty {
  OwnPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) device = ptsname(master);
  }
  ~OwnPty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string device;
};

// The reason below "Port 1 not found", its rows joined by spaces: a word the
// screen had broken at its edge would read with a space inside it.
std::string ReasonRows(const Terminal& t) {
  const auto at = t.Find("Port 1 not found");
  const auto end = t.Find(kHitEnter);
  if (!at || !end) return "";
  std::string reason;
  for (int row = at->row + 1; row < end->row; ++row) {
    std::string text = t.Row(row);
    EXPECT_LE(text.find_last_not_of(' ') + 1, 80u) << t.Dump();
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    reason += (reason.empty() ? "" : " ") + text;
  }
  return reason;
}

// The hint an unprivileged user gets names only a group that would help, and
// breaks at spaces on the screen.
TEST(PortTest, ThePermissionHintNeverNamesAGroupThatWouldNotHelp) {
  if (geteuid() != 0) GTEST_SKIP() << "cannot run the tester as another user";
  scratch::SystemTree tree;
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  constexpr gid_t kDialout = 20;
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;
    const char* group_file;  // /etc/group under the system root
    std::string hint;
  };
  const Case kCases[] = {
      {"root's own 0600", 0600, 0, "root:x:0:nobody\n",
       ": only root may use it; for a USB adapter, the udev rule 60-tolv.rules (see tolv(1)) lets "
       "a group of users open it"},
      {"dialout 0660", 0660, kDialout, "dialout:x:20:\n",
       ": add your user to the dialout group (sudo usermod -aG dialout $USER, then log in again)"},
      {"dialout 0660, joined but not logged in again", 0660, kDialout, "dialout:x:20:nobody\n",
       ": you are in the dialout group, but this login is not yet: log in again (or run newgrp "
       "dialout)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OwnPty pty;
    ASSERT_FALSE(pty.device.empty());
    ASSERT_EQ(chown(pty.device.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(pty.device.c_str(), c.mode), 0);
    tree.Write("/etc/group", c.group_file);
    Terminal t;
    ASSERT_TRUE(
        t.Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", kTolvBin},
                {"TOLV_COM1=" + pty.device, "TOLV_SYSTEM_ROOT=" + tree.Root()}));
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    const std::string reason = ReasonRows(t);
    EXPECT_EQ(reason, "permission denied on " + pty.device + c.hint) << t.Dump();
    if (c.mode == 0600) {
      EXPECT_EQ(reason.find("group (sudo"), std::string::npos);
    }
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 1);
  }
}

// A CH340 plugged in without its tty: the missing device's reason says what
// became of it, brltty only where brltty is installed or running.
TEST(PortTest, AMissingTtyBesideAConverterWithoutOneSaysWhatTookIt) {
  struct Case {
    const char* name;
    bool installed;
    bool running;
    const char* why;
  };
  const Case kCases[] = {
      {"no brltty", false, false, "no driver took it (sudo modprobe ch341; plug it in again)"},
      {"brltty installed", true, false,
       "brltty may have taken it (tolv-doctor says how to stop it)"},
      {"brltty running", false, true, "brltty (pid 4242) may have taken it (see tolv-doctor)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::SystemTree tree;
    tree.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "1a86", "7523", "", "");
    if (c.installed) tree.Write("/usr/bin/brltty", "");
    if (c.running) tree.AddProcess(4242, "brltty", {});
    const std::string missing = tree.Path("/dev/ttyUSB0");
    Terminal t;
    ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + missing, "TOLV_SYSTEM_ROOT=" + tree.Root()}));
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    EXPECT_EQ(ReasonRows(t), "no such device: " + missing +
                                 " (set TOLV_COM1 to the adapter's path); a USB serial adapter "
                                 "(QinHeng CH340, 1a86:7523) is plugged in without its tty: " +
                                 c.why)
        << t.Dump();
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 1);
  }
}

TEST(PortTest, AnEmptyVariableSaysItIsEmpty) {
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1="}));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  EXPECT_EQ(ReasonRows(t), "TOLV_COM1 is set but empty: set it to the adapter's path, or unset it")
      << t.Dump();
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
}

}  // namespace
}  // namespace e2e
