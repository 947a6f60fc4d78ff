// The COM table and the real serial device, with a pseudo-terminal standing
// for the line: the test holds the master side and the device opens the slave.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/wait.h"
#include "runtime/wake.h"
#include "serial/line_probe.h"
#include "serial/serial.h"
#include "serial/system_root.h"
#include "tests/scratch/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pty {
  int master = -1;
  std::string slave;
};

Pty OpenPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (p.master >= 0 && grantpt(p.master) == 0 && unlockpt(p.master) == 0) {
    p.slave = ptsname(p.master);
  }
  return p;
}

// Polls cond until it holds or about five seconds pass; the bound only keeps
// a broken run from hanging.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

Bytes ReadUpTo(int fd, size_t n) {
  Bytes got;
  Eventually([&] {
    uint8_t buf[256];
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r > 0) got.insert(got.end(), buf, buf + r);
    return got.size() >= n;
  });
  return got;
}

// What the device handed over at the reader's waits.
Bytes Received;

void Collect(uint8_t byte) {
  Received.push_back(byte);
}

// Waits on the line, as a reader does, until cond holds or about five
// seconds of waits have passed; the bound only keeps a broken run from
// hanging.
bool WaitingUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    serial::Serial().wait(10);
  }
  return cond();
}

Bytes WaitReceived(size_t n) {
  WaitingUntil([n] { return Received.size() >= n; });
  return Received;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The slave's settings, read on the master side (Linux reports the slave's).
termios LineSettings(int master) {
  termios t{};
  tcgetattr(master, &t);
  return t;
}

bool IsRaw38400(const termios& t) {
  return cfgetispeed(&t) == B38400 && cfgetospeed(&t) == B38400 && (t.c_cflag & CSIZE) == CS8 &&
         (t.c_cflag & (CSTOPB | PARENB | CRTSCTS)) == 0 &&
         (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD) &&
         (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_iflag & (IXON | IXOFF | IXANY | ICRNL)) == 0 && t.c_cc[VMIN] == 0 &&
         t.c_cc[VTIME] == 0;
}

// Settings unlike those the device sets, to see that close puts them back.
void SetCookedAt9600(int master) {
  termios t = LineSettings(master);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_oflag |= OPOST;
  t.c_iflag |= ICRNL | IXON;
  t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  cfsetspeed(&t, B9600);
  tcsetattr(master, TCSANOW, &t);
}

// The process has a descriptor open on path.
bool HoldsOpen(const std::string& path) {
  DIR* dir = opendir("/proc/self/fd");
  bool found = false;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) found = true;
  }
  if (dir) closedir(dir);
  return found;
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial::SetSerialDevice(nullptr);
    pty_ = OpenPty();
    ASSERT_FALSE(pty_.slave.empty());
    Received.clear();
  }
  void TearDown() override {
    serial::Serial().close();
    if (pty_.master >= 0) close(pty_.master);
  }
  serial::SerialOpen Open(const std::string& path, std::string* why = nullptr) {
    std::string ignored;
    return serial::Serial().open(path, 38400, Collect, why ? why : &ignored);
  }
  Pty pty_;
};

// The waits on the line, through epoll and through ppoll as on a kernel
// without epoll_pwait2.
class SerialWaitTest : public SerialDeviceTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    serial::UsePpollForLineWaits(GetParam());
    SerialDeviceTest::SetUp();
  }
  void TearDown() override {
    SerialDeviceTest::TearDown();
    serial::UsePpollForLineWaits(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Calls, SerialWaitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ppoll" : "epoll";
                         });

TEST_F(SerialDeviceTest, OpenSetsARaw38400Line) {
  SetCookedAt9600(pty_.master);
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  EXPECT_TRUE(IsRaw38400(LineSettings(pty_.master)));
}

TEST_P(SerialWaitTest, BytesOnTheLineReachTheHandlerInOrder) {
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  // Told to expect them, the device may take them in batches: still all, in order.
  serial::Serial().expect(static_cast<int>(all.size()));
  ASSERT_EQ(write(pty_.master, all.data(), 100), 100);
  ASSERT_EQ(write(pty_.master, all.data() + 100, 156), 156);
  EXPECT_EQ(WaitReceived(all.size()), all);
}

TEST_F(SerialDeviceTest, SentBytesReachTheLine) {
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  const Bytes frame{0x09, 0x83, 0x00, 0x00, 0x0D, 0x0A};
  EXPECT_EQ(serial::Serial().send(frame.data(), frame.size()), frame.size());
  // Raw output: no CR/LF translation on the way.
  EXPECT_EQ(ReadUpTo(pty_.master, frame.size()), frame);
}

// A line that takes nothing (here the device's output is stopped, as a full
// output queue stops it): send takes none and returns at once, and a wait
// for room sleeps until the line moves again.
TEST_F(SerialDeviceTest, ALineThatTakesNothingIsWaitedOnWithoutSpinning) {
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  const int slave = open(pty_.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  const Bytes frame{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
  EXPECT_EQ(serial::Serial().send(frame.data(), frame.size()), 0u);
  std::thread resume([slave] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tcflow(slave, TCOON);
  });
  serial::Serial().wait_writable(-1);
  resume.join();
  EXPECT_EQ(serial::Serial().send(frame.data(), frame.size()), frame.size());
  EXPECT_EQ(ReadUpTo(pty_.master, frame.size()), frame);
  close(slave);
}

TEST_F(SerialDeviceTest, CloseRestoresTheSettingsFoundAndReleasesTheDevice) {
  SetCookedAt9600(pty_.master);
  const termios before = LineSettings(pty_.master);
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  serial::Serial().close();
  EXPECT_TRUE(SameSettings(LineSettings(pty_.master), before));
  EXPECT_FALSE(HoldsOpen(pty_.slave));
  // A second close changes nothing; the device opens again.
  serial::Serial().close();
  EXPECT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
}

// The threads of this process.
int Threads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] != '.') ++n;
  }
  if (dir) closedir(dir);
  return n;
}

// The reader's own wait takes the line's bytes: no thread of the device
// runs beside it, to take the signals or wake the reader for bytes it does
// not wait for.
TEST_P(SerialWaitTest, TheReadersWaitTakesTheLinesBytesWithoutAThreadBeside) {
  const int before = Threads();
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  EXPECT_EQ(Threads(), before);
  Bytes answer(36);
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(write(pty_.master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  serial::Serial().expect(static_cast<int>(answer.size()));
  EXPECT_EQ(WaitReceived(answer.size()), answer);
  EXPECT_EQ(Threads(), before);
}

// A wake left pending would end every later wait at once: a reader that
// waits on the line would spin.
TEST_P(SerialWaitTest, AWokenWaitLeavesNoWakeBehind) {
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  runtime::Wake();
  runtime::Wake();
  serial::Serial().wait(-1);
  pollfd p{runtime::WakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

std::string PartyRead;
void ReadParty(int fd, short /*revents*/) {
  char buf[64];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) PartyRead.append(buf, static_cast<size_t>(n));
}

// Another module's descriptor, a party of the one wait, is served while the
// reader waits on the line, and does not end that wait; the line's bytes do.
TEST_P(SerialWaitTest, TheLinesWaitServesTheOtherPartiesAndGoesOn) {
  ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  PartyRead.clear();
  const int id = runtime::JoinWait({fds[0], POLLIN, ReadParty, nullptr});
  ASSERT_GE(id, 0);
  ASSERT_EQ(write(fds[1], "party", 5), 5);
  serial::Serial().expect(0);
  auto start = std::chrono::steady_clock::now();
  serial::Serial().wait(150);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(PartyRead, "party");
  const uint8_t byte = 0x42;
  ASSERT_EQ(write(pty_.master, &byte, 1), 1);
  start = std::chrono::steady_clock::now();
  serial::Serial().wait(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(WaitReceived(1), Bytes{0x42});
  runtime::LeaveWait(id);
  close(fds[0]);
  close(fds[1]);
}

// Another holder of the device: this program's own open, or a program that
// only locks it, or one that only takes exclusive use with TIOCEXCL.
enum class Holder { kSerialDevice, kFlockOnly, kExclusiveOnly };

const char* Name(Holder holder) {
  switch (holder) {
    case Holder::kSerialDevice:
      return "serial device";
    case Holder::kFlockOnly:
      return "flock only";
    case Holder::kExclusiveOnly:
      return "TIOCEXCL only";
  }
  return "";
}

// Holds path as another program would; -1 when it cannot.
int HoldAsAnotherProgram(const std::string& path, Holder holder) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  const bool held =
      holder == Holder::kFlockOnly ? flock(fd, LOCK_EX | LOCK_NB) == 0 : ioctl(fd, TIOCEXCL) == 0;
  if (held) return fd;
  close(fd);
  return -1;
}

TEST_F(SerialDeviceTest, AHeldDeviceIsInUseAndTheHolderKeepsWorking) {
  for (Holder holder : {Holder::kSerialDevice, Holder::kFlockOnly, Holder::kExclusiveOnly}) {
    SCOPED_TRACE(Name(holder));
    int locker = -1;
    if (holder == Holder::kSerialDevice) {
      ASSERT_EQ(Open(pty_.slave), serial::SerialOpen::kOk);
    } else {
      locker = HoldAsAnotherProgram(pty_.slave, holder);
      ASSERT_GE(locker, 0);
    }
    const termios held = LineSettings(pty_.master);
    std::string why;
    EXPECT_EQ(serial::Serial().open(pty_.slave, 38400, Collect, &why), serial::SerialOpen::kInUse);
    // The holder is this test's own process.
    EXPECT_EQ(why, pty_.slave + " is held by serial_tests (pid " + std::to_string(getpid()) + ")");
    EXPECT_TRUE(SameSettings(LineSettings(pty_.master), held));
    if (holder == Holder::kSerialDevice) {
      // The refused open left the first one alone.
      const uint8_t b = 0x55;
      EXPECT_EQ(serial::Serial().send(&b, 1), 1u);
      EXPECT_EQ(ReadUpTo(pty_.master, 1), Bytes{0x55});
      ASSERT_EQ(write(pty_.master, "\x42", 1), 1);
      EXPECT_EQ(WaitReceived(1), Bytes{0x42});
      serial::Serial().close();
    } else {
      close(locker);
    }
  }
}

TEST_F(SerialDeviceTest, AFailedOpenLeavesTheDeviceAsFound) {
  SetCookedAt9600(pty_.master);
  const termios before = LineSettings(pty_.master);
  std::string why;
  // A baud the system has no speed for fails before anything is touched.
  EXPECT_EQ(serial::Serial().open(pty_.slave, 12345, Collect, &why), serial::SerialOpen::kNotFound);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(SameSettings(LineSettings(pty_.master), before));
  EXPECT_FALSE(HoldsOpen(pty_.slave));
}

// A scratch directory for files, symlinks and paths without permission.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/tolv-serial-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
    // Others may look in, as they may in /dev.
    if (!path_.empty()) chmod(path_.c_str(), 0755);
  }
  ~ScratchDir() {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name, mode_t mode) {
    const std::string f = Add(name);
    const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0600);
    close(fd);
    chmod(f.c_str(), mode);
    return f;
  }
  // Points the symlink name at target, replacing it in one step.
  std::string Link(const std::string& name, const std::string& target) {
    const std::string f = Add(name);
    const std::string tmp = Add(name + ".new");
    EXPECT_EQ(symlink(target.c_str(), tmp.c_str()), 0) << tmp;
    EXPECT_EQ(rename(tmp.c_str(), f.c_str()), 0) << f;
    return f;
  }

 private:
  std::string Add(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  std::string path_;
  std::vector<std::string> files_;
};

// The open and a probe of the line take the same speeds, and refuse one
// this system has none for in the same words.
TEST_F(SerialDeviceTest, OpenAndProbeTakeTheSameSpeeds) {
  struct Case {
    uint32_t baud;
    bool taken;
  };
  for (const Case& c : {Case{1200, true}, Case{38400, true}, Case{230400, true}, Case{31250, false},
                        Case{0, false}}) {
    SCOPED_TRACE(c.baud);
    const std::string refused = std::to_string(c.baud) + " baud is not a speed of this system";
    std::string why;
    const serial::SerialOpen open = serial::Serial().open(pty_.slave, c.baud, Collect, &why);
    serial::Serial().close();
    EXPECT_EQ(open == serial::SerialOpen::kOk, c.taken) << why;
    EXPECT_EQ(why == refused, !c.taken) << why;
    const serial::ProbeResult probe = serial::ProbeLine(pty_.slave, c.baud, "", 0, 0);
    EXPECT_EQ(probe.open == serial::SerialOpen::kOk, c.taken) << probe.why;
    EXPECT_EQ(probe.why == refused, !c.taken) << probe.why;
  }
}

TEST_F(SerialDeviceTest, OpenRefusesWhatIsNoSerialDevice) {
  ScratchDir dir;
  const std::string file = dir.File("plain", 0600);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case kCases[] = {
      {"/nonexistent", "no such device: /nonexistent"},
      {file, file + " is not a serial device"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_EQ(Open(c.path, &why), serial::SerialOpen::kNotFound);
    EXPECT_EQ(why, c.why);
  }
}

TEST_P(SerialWaitTest, AHungUpDeviceIsASilentLineUntilItComesBack) {
  ScratchDir dir;
  SetCookedAt9600(pty_.master);
  const termios found = LineSettings(pty_.master);
  const std::string port = dir.Link("port", pty_.slave);
  ASSERT_EQ(Open(port), serial::SerialOpen::kOk);
  EXPECT_EQ(serial::DeviceLosses(), 0);

  // The adapter is pulled: the reader's wait lets go of the dead descriptor
  // instead of polling it, counts the loss, and what is sent is lost
  // without blocking.
  const std::string first_slave = pty_.slave;
  close(pty_.master);
  pty_.master = -1;
  EXPECT_TRUE(WaitingUntil([] { return serial::DeviceLosses() == 1; }));
  EXPECT_FALSE(HoldsOpen(first_slave));
  const uint8_t lost = 0x09;
  EXPECT_EQ(serial::Serial().send(&lost, 1), 1u);
  EXPECT_TRUE(WaitReceived(0).empty());

  // It comes back at the same path, and gets the same settings.
  pty_ = OpenPty();
  ASSERT_FALSE(pty_.slave.empty());
  dir.Link("port", pty_.slave);
  EXPECT_TRUE(WaitingUntil([&] { return IsRaw38400(LineSettings(pty_.master)); }));
  ASSERT_EQ(write(pty_.master, "\x09\x01", 2), 2);
  EXPECT_EQ(WaitReceived(2), (Bytes{0x09, 0x01}));
  const uint8_t b = 0x86;
  EXPECT_EQ(serial::Serial().send(&b, 1), 1u);
  EXPECT_EQ(ReadUpTo(pty_.master, 1), Bytes{0x86});
  EXPECT_EQ(serial::DeviceLosses(), 1);  // the looks while it was gone are no losses

  // Closing puts back the settings found at the first open.
  serial::Serial().close();
  EXPECT_TRUE(SameSettings(LineSettings(pty_.master), found));
  // The next open counts afresh.
  ASSERT_EQ(Open(port), serial::SerialOpen::kOk);
  EXPECT_EQ(serial::DeviceLosses(), 0);
}

class ComTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TOLV_COM1");
    unsetenv("TOLV_COM2");
  }
};

TEST_F(ComTableTest, PathsComeFromTheEnvironmentWithTheSerialPortsAsDefault) {
  unsetenv("TOLV_COM1");
  unsetenv("TOLV_COM2");
  // A system without USB adapters: the machine's own are not looked at.
  serial::SetSystemRoot("/nonexistent");
  EXPECT_EQ(serial::ComPortPath(1), "/nonexistent/dev/ttyS0");
  EXPECT_EQ(serial::ComPortPath(2), "/nonexistent/dev/ttyS1");
  serial::SetSystemRoot("");
  setenv("TOLV_COM1", "/dev/serial/by-id/usb-adapter", 1);
  setenv("TOLV_COM2", "/dev/ttyUSB1", 1);
  EXPECT_EQ(serial::ComPortPath(1), "/dev/serial/by-id/usb-adapter");
  EXPECT_EQ(serial::ComPortPath(2), "/dev/ttyUSB1");
}

// Who looks at the COM table: this process, an unprivileged user (nobody),
// or this process with the port's pseudo-terminal as its standard input.
enum class Looker { kThisProcess, kUnprivileged, kOnThePort };

// Runs look in a child as `who`, and returns what it wrote: "" when all was
// as expected. The child cannot record GoogleTest failures itself.
std::string LookInChild(Looker who, const std::string& port_path,
                        const std::function<std::string()>& look) {
  const auto prepare = [who, &port_path] {
    if (who == Looker::kUnprivileged && geteuid() == 0) {
      return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    }
    if (who == Looker::kOnThePort) {
      const int fd = open(port_path.c_str(), O_RDWR | O_NOCTTY);
      return fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    }
    return true;
  };
  return scratch::ReportFromChild(prepare, look, "cannot become the looker");
}

TEST_F(ComTableTest, APortExistsWhenItsPathOpensAsATerminal) {
  Pty pty = OpenPty();
  ASSERT_FALSE(pty.slave.empty());
  Pty held = OpenPty();
  ASSERT_FALSE(held.slave.empty());
  // Open to the unprivileged looker, as a device of the dialout group is to
  // its members.
  ASSERT_EQ(chmod(pty.slave.c_str(), 0666), 0);
  ASSERT_EQ(chmod(held.slave.c_str(), 0666), 0);
  const int holder = HoldAsAnotherProgram(held.slave, Holder::kExclusiveOnly);
  ASSERT_GE(holder, 0);
  ScratchDir dir;
  const std::string file = dir.File("plain", 0600);
  const std::string locked = dir.File("locked", 0);
  ASSERT_EQ(chown(locked.c_str(), geteuid(), 10), 0);  // group uucp
  const char* const kNoSuch = "no such device: /nonexistent (set ";
  struct Case {
    Looker who;
    int port;
    std::string path;
    uint16_t base;
    std::string problem;
  };
  const Case kCases[] = {
      {Looker::kThisProcess, 1, pty.slave, 0x3F8, ""},
      {Looker::kThisProcess, 2, pty.slave, 0x2F8, ""},
      {Looker::kThisProcess, 1, "/nonexistent", 0,
       kNoSuch + std::string("TOLV_COM1 to the adapter's path)")},
      {Looker::kThisProcess, 2, "/nonexistent", 0,
       kNoSuch + std::string("TOLV_COM2 to the adapter's path)")},
      {Looker::kThisProcess, 2, file, 0, file + " is not a serial device"},
      {Looker::kUnprivileged, 1, locked, 0,
       "permission denied on " + locked +
           ": only root may use it; for a USB adapter, the udev rule 60-tolv.rules (see tolv(1)) "
           "lets a group of users open it"},
      // Held by another program: there, and the open says it is in use.
      {Looker::kThisProcess, 1, held.slave, 0x3F8, ""},
      {Looker::kUnprivileged, 1, held.slave, 0x3F8, ""},
      // The tester's own terminal is never a port.
      {Looker::kThisProcess, 1, "/dev/tty", 0, "/dev/tty is the terminal the tester runs in"},
      {Looker::kOnThePort, 1, pty.slave, 0, pty.slave + " is the terminal the tester runs in"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + (c.who == Looker::kUnprivileged ? " as nobody" : ""));
    setenv(c.port == 1 ? "TOLV_COM1" : "TOLV_COM2", c.path.c_str(), 1);
    EXPECT_EQ(LookInChild(c.who, c.path,
                          [&c] {
                            std::string what;
                            const uint16_t base = serial::ComPortBase(c.port);
                            if (base != c.base) what += "base " + std::to_string(base) + "; ";
                            const std::string problem = serial::ComPortProblem(c.port);
                            if (problem != c.problem) what += "problem \"" + problem + "\"";
                            return what;
                          }),
              "");
  }
  // The look leaves nothing open.
  EXPECT_FALSE(HoldsOpen(pty.slave));
  close(holder);
  close(pty.master);
  close(held.master);
}

// Another program's hold is "in use" for everyone: root, whom TIOCEXCL does
// not stop, and an unprivileged user, whose open it refuses.
TEST_F(SerialDeviceTest, AnotherProgramsHoldIsInUseForRootAndUnprivilegedUsersAlike) {
  ASSERT_EQ(chmod(pty_.slave.c_str(), 0666), 0);
  for (Holder holder : {Holder::kFlockOnly, Holder::kExclusiveOnly}) {
    for (Looker who : {Looker::kThisProcess, Looker::kUnprivileged}) {
      SCOPED_TRACE(std::string(Name(holder)) + (who == Looker::kUnprivileged ? " as nobody" : ""));
      const int locker = HoldAsAnotherProgram(pty_.slave, holder);
      ASSERT_GE(locker, 0);
      const std::string slave = pty_.slave;
      EXPECT_EQ(LookInChild(who, slave,
                            [&slave] {
                              std::string why;
                              const serial::SerialOpen result =
                                  serial::Serial().open(slave, 38400, Collect, &why);
                              serial::Serial().close();
                              if (result != serial::SerialOpen::kInUse) return "not in use: " + why;
                              // Who holds it, as far as this looker may see: the
                              // test, and the looker's own copy of its descriptor.
                              if (!why.starts_with(slave + " is held by serial_tests (pid "))
                                return why;
                              return std::string();
                            }),
                "");
      close(locker);
    }
  }
}

// The tester's own terminal is refused before it is touched: its settings
// stay as they are.
TEST_F(SerialDeviceTest, TheTestersOwnTerminalIsNeverOpened) {
  SetCookedAt9600(pty_.master);
  const termios before = LineSettings(pty_.master);
  const std::string slave = pty_.slave;
  EXPECT_EQ(LookInChild(Looker::kOnThePort, slave,
                        [&slave] {
                          std::string why;
                          if (serial::Serial().open(slave, 38400, Collect, &why) !=
                              serial::SerialOpen::kNotFound) {
                            return std::string("opened");
                          }
                          return why == slave + " is the terminal the tester runs in" ? "" : why;
                        }),
            "");
  EXPECT_TRUE(SameSettings(LineSettings(pty_.master), before));
}

}  // namespace
