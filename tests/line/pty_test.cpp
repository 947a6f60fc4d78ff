// The link on the real serial device, with a pseudo-terminal standing for the
// line: the test holds the master side and plays the ECU.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/lifecycle.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "serial/serial.h"
#include "term/console.h"

namespace {

// The link this program runs its requests on.
tolv::link::Link TheLink;

using Bytes = std::vector<uint8_t>;

const Bytes kFrame{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};
const Bytes kFarewell{0x09, 0x86, 0x04, 0x00, 0x00, 0x93};

struct Pty {
  int master = -1;
  std::string slave;
};

Pty OpenPty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (p.master >= 0 && grantpt(p.master) == 0 && unlockpt(p.master) == 0) {
    p.slave = ptsname(p.master);
  }
  return p;
}

// Reads from fd until n bytes are in or about five seconds pass; the bound
// only keeps a broken run from hanging.
Bytes ReadUpTo(int fd, size_t n) {
  Bytes got;
  for (int tries = 0; got.size() < n && tries < 50; ++tries) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    uint8_t buf[64];
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

// What the line holds now; a peer that keeps writing is read for at most
// 64 KiB.
Bytes ReadAvailable(int fd) {
  Bytes got;
  uint8_t buf[64];
  for (int reads = 0; reads < 1024; ++reads) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) break;
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(LinkOnPty, TheTwelvePeerBytesBehindTheEchoArriveAndWhatCameBeforeIsThrownAway) {
  Pty pty = OpenPty();
  ASSERT_FALSE(pty.slave.empty());
  setenv("TOLV_COM1", pty.slave.c_str(), 1);
  serial::SetSerialDevice(nullptr);
  runtime::SetTickClock(nullptr);
  TheLink.ComPort = 1;
  TheLink.BaudDivisor = 3;
  tolv::link::OpenPort(TheLink);
  ASSERT_TRUE(tolv::link::PortOpen(TheLink));

  tolv::link::SendFrame(TheLink, std::string(kFrame.begin(), kFrame.end()));
  EXPECT_EQ(ReadUpTo(pty.master, 6), kFrame);
  const Bytes peer{0x09, 0x1E, 0x00, 0x00, 0x05, 0x00, 0x83, 0x8C, 0x00, 0x09, 0x01, 0x02};
  Bytes line{0x09, 0x09, 0x55};  // left over from before, ahead of the echo
  line.insert(line.end(), kFrame.begin(), kFrame.end());
  line.insert(line.end(), peer.begin(), peer.end());
  ASSERT_EQ(write(pty.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // All of them wait on the device when the read begins, as a reply does that
  // came in while the tester was busy: the read's wait takes them at once.
  EXPECT_EQ(tolv::link::ReadReplyN(TheLink, 10), std::string(peer.begin(), peer.end()));
  EXPECT_EQ(tolv::link::EchoCount(TheLink), 0);

  tolv::link::ClosePort(TheLink);
  close(pty.master);
}

// The child opens the port and asks for the ECU's identification, again and
// again as the connection does, until a signal ends it. It has no terminal,
// so the console is headless and its ENTER prompt waits for a key: a further
// Ctrl-C ends that wait, as it would for the mechanic.
[[noreturn]] void RunAskingChild(const std::string& slave, int ready) {
  const int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  setenv("TOLV_COM1", slave.c_str(), 1);
  serial::SetSerialDevice(nullptr);
  runtime::SetTickClock(nullptr);
  runtime::InstallSignalHandlers();
  tolv::term::SetCheckBreak(true);
  tolv::link::LinkInit(TheLink);
  tolv::link::OpenPort(TheLink);
  const char r = 'r';
  if (write(ready, &r, 1) != 1) _exit(3);
  std::array<uint8_t, 8> ident{};
  // As the connection does: the signal asks for the end, the loop sees it.
  while (!runtime::EndRequested()) tolv::link::FNRq128(TheLink, ident);
  runtime::EndProgram();
}

struct EndCase {
  const char* name;
  int signal;
  int status;
};
const EndCase kEndCases[] = {
    {"Ctrl-C", SIGINT, 255},
    {"SIGTERM", SIGTERM, 128 + SIGTERM},
    {"SIGHUP", SIGHUP, 128 + SIGHUP},
    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
};

// The line as the peer leaves it: silent (it takes every byte and never
// answers), or stalled (it takes none, as a device whose output queue is
// full: the tester's side of the terminal is stopped).
enum class Line { kSilent, kStalled };

// The signal is sent again until the child ends: a Ctrl-C taken while the
// farewell is under way waits, and the ENTER prompt needs one more.
void EndAskingChild(const EndCase& c, Line kind) {
  Pty pty = OpenPty();
  ASSERT_FALSE(pty.slave.empty());
  const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    RunAskingChild(pty.slave, ready[1]);
  }
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  const bool started = poll(&p, 1, 10000) == 1;
  if (kind == Line::kStalled) tcflow(slave, TCOOFF);
  // The child keeps asking on a silent line; on a stalled one nothing gets out.
  usleep(200 * 1000);
  ReadAvailable(pty.master);
  usleep(300 * 1000);
  EXPECT_EQ(ReadAvailable(pty.master).empty(), kind == Line::kStalled);
  int status = 0;
  bool ended = false;
  for (int tries = 0; started && !ended && tries < 100; ++tries) {
    kill(pid, c.signal);
    usleep(100 * 1000);
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  // On a silent line the farewell is the last thing sent; on a stalled one
  // nothing got out, and nothing is left queued once the line moves again.
  const Bytes sent = ReadAvailable(pty.master);
  if (kind == Line::kSilent) {
    ASSERT_GE(sent.size(), kFarewell.size());
    EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(kFarewell.size()), sent.end()),
              kFarewell);
  } else {
    tcflow(slave, TCOON);
    EXPECT_TRUE(ReadAvailable(pty.master).empty());
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  close(ready[0]);
  close(slave);
  close(pty.master);
}

TEST(LinkOnPty, EndingOnASilentLineSaysFarewellAndGivesTheDeviceBack) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    EndAskingChild(c, Line::kSilent);
  }
}

TEST(LinkOnPty, EndingOnAStalledLineGivesTheDeviceBack) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    EndAskingChild(c, Line::kStalled);
  }
}

}  // namespace
