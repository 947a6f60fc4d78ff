// The simulator as a program: its pseudo-terminal as the tester opens it, the
// -- COMMAND mode, the stats file, and the unplugged adapter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/program.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// Generous limits: they only keep a broken build from hanging the suite.
constexpr int kPatienceMs = 10000;

// The defaults of -1 are what a failed pipe() leaves behind.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
};

// Runs the simulator in a child process with its stdout on a pipe.
Child StartSim(const Args& args) {
  int p[2];
  if (pipe(p) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], STDOUT_FILENO);
    close(p[0]);
    close(p[1]);
    // _Exit ends the child without the exit handlers and static destructors it copied from the
    // test process, which must run only in the parent.
    std::_Exit(RunSimulator(args));
  }
  // The parent gives up its copy of the write end. Otherwise read() would never report the end of
  // the stream after the child has gone, and ReadLine would sit out its whole wait.
  close(p[1]);
  return {pid, p[0]};
}

// One line of the child's stdout; empty after kPatienceMs or at its end.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  pollfd pfd{fd, POLLIN, 0};
  // Reads byte by byte so that nothing behind the newline is taken from the pipe. The wait starts
  // anew for each byte.
  while (poll(&pfd, 1, kPatienceMs) > 0 && read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// The exit status as a shell shows it.
int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGTERM (15) gives 128 + 15 = 143, one that exits by itself its own status.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Ends the child and reaps it. The pipe is closed before the wait, so the child cannot stay
// blocked writing to a pipe that nobody reads.
int Stop(Child& c) {
  kill(c.pid, SIGTERM);
  close(c.out);
  return WaitStatus(c.pid);
}

// Reads pairs of name and value. A file that cannot be opened gives an empty map, and a name that
// is missing later reads as an empty string, which fails the comparison in the test.
std::map<std::string, std::string> ReadStats(const std::string& path) {
  std::map<std::string, std::string> stats;
  std::ifstream in(path);
  std::string name, value;
  while (in >> name >> value) stats[name] = value;
  return stats;
}

std::string TempDir() {
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. The
  // returned string copies it before the array goes out of scope.
  char pattern[] = "/tmp/sim_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// The line as the tester sets it up: raw 8N1 at the baud, no flow control.
// (A pseudo-terminal keeps no parity or character size: it is always 8N.)
void SetLine(int fd, speed_t speed, bool raw, bool two_stop_bits = false) {
  termios t;
  tcgetattr(fd, &t);
  // Without raw the terminal keeps the modes it had, which on a freshly opened pseudo-terminal
  // means line editing and echo by the kernel.
  if (raw) cfmakeraw(&t);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag |= CLOCAL | CREAD;
  // Cleared first because the same descriptor may still have two stop bits from an earlier call.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  if (two_stop_bits) t.c_cflag |= CSTOPB;
  // With both at 0 a read returns at once with whatever is there, so waiting is left to poll().
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  // Drops what is queued in both directions, so bytes written under earlier settings cannot reach
  // the simulator once the line is right.
  tcflush(fd, TCIOFLUSH);
}

int OpenTesterLine(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK makes a
  // write to a full line fail with EAGAIN, which the stall test relies on.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) SetLine(fd, B38400, true);
  return fd;
}

// Reads until n bytes are in or wait_ms pass without the count being reached.
Bytes ReadBytes(int fd, size_t n, int wait_ms = kPatienceMs) {
  Bytes got;
  // One deadline for the whole count: each poll below gets only the time still left, so bytes that
  // trickle in cannot stretch the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[256];
    // Never takes more than the count asked for, so surplus bytes stay queued and show up as an
    // error in the next exchange.
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

// Returns the echo and the answer as one run of bytes. An answer_size larger than what really
// comes costs the full kPatienceMs, so callers ask for the exact count.
Bytes Exchange(int fd, const Bytes& request, size_t answer_size) {
  EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  return ReadBytes(fd, request.size() + answer_size);
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

const Bytes kIdent{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kIdentAnswer{0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};

class SimLine : public ::testing::Test {
 protected:
  void Start(Args args) {
    dir_ = TempDir();
    stats_ = dir_ + "/stats";
    args.insert(args.begin(), {"--stats", stats_});
    sim_ = StartSim(args);
    // The simulator prints the path of its line once it is there, so this read is also the wait
    // for it to be ready.
    path_ = ReadLine(sim_.out);
    ASSERT_FALSE(path_.empty());
  }
  // Stops the simulator; its counters then stand in stats().
  void StopSim() {
    if (fd_ >= 0) close(fd_);
    // Marks the descriptor as closed, so that TearDown does not close it a second time.
    fd_ = -1;
    EXPECT_EQ(Stop(sim_), 0);
    // Read only after the simulator has been waited for, when its stats file is final.
    stats = ReadStats(stats_);
  }
  void TearDown() override {
    // For a test that ended early. After StopSim the process is reaped and the probe with signal 0
    // fails, so it is not stopped twice. The check for a positive pid comes first because kill()
    // takes -1 to mean every process it may signal.
    if (sim_.pid > 0 && kill(sim_.pid, 0) == 0) Stop(sim_);
    if (fd_ >= 0) close(fd_);
  }
  Child sim_;
  std::string dir_, stats_, path_;
  int fd_ = -1;
  std::map<std::string, std::string> stats;
};

TEST_F(SimLine, EchoesEachRequestThenAnswersIt) {
  // Faults are bits in the 16 data bytes of the fault answer: 0 gives 01 in the first byte, 9
  // gives 02 in the second, 127 gives 80 in the last. Status word 4 is the last of five and goes
  // out low byte first, as 80 0C.
  Args args{"--status-word", "4=0x0C80", "--faults", "0,9,127"};
  // Word k holds the value k, so a log answer shows at a glance which words it carries. Words 0 to
  // 13 add up to 91, and with the lead byte the checksum is 100, or 0x64.
  for (int k = 0; k < 16; ++k)
    args.insert(args.end(), {"--word", std::to_string(k) + "=" + std::to_string(k)});
  Start(args);
  fd_ = OpenTesterLine(path_);
  ASSERT_GE(fd_, 0);
  struct Case {
    Bytes request;
    Bytes answer;
  };
  const Case kCases[] = {
      {kIdent, kIdentAnswer},
      {{0x09, 0x81, 0x00, 0x00, 0x00, 0x8A},
       {0x09, 0x6B, 0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x0C}},
      {{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
       {0x09, 0x8C, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {{0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A},
       {0x09, 0x64, 0, 0, 1, 0, 2, 0,  3, 0,  4, 0,  5, 0,  6,
        0,    7,    0, 8, 0, 9, 0, 10, 0, 11, 0, 12, 0, 13, 0}},
      {{0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47}, {0x09, 0x09}},
      {{0x09, 0x84, 0x00, 0x00, 0x0F, 0x9C},
       {0x09, 0x81, 0, 0, 1, 0,  2, 0,  3, 0,  4, 0,  5, 0,  6, 0,  7,
        0,    8,    0, 9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0}},
      {{0x09, 0x83, 0x01, 0x09, 0x00, 0x96}, {0x09}},
      {{0x09, 0x83, 0x01, 0xFF, 0xFF, 0x8B}, {0x09}},
      {{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C},
       {0x09, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0x09, 0x86, 0x04, 0x00, 0x00, 0x93}, {0x09, 0x09}},
  };
  // The order matters: the faults are read while set, then fault 9 is cleared, then all of them
  // with FF FF, and only then must the second fault read come back as zeros.
  for (const Case& c : kCases) {
    EXPECT_EQ(Exchange(fd_, c.request, c.answer.size()), Concat(c.request, c.answer))
        << ::testing::PrintToString(c.request);
  }
  StopSim();
  EXPECT_EQ(stats["ident"], "1");
  EXPECT_EQ(stats["fault_read"], "2");
  EXPECT_EQ(stats["fault_clear"], "1");
  EXPECT_EQ(stats["fault_clear_all"], "1");
  EXPECT_EQ(stats["log_read"], "2");
  EXPECT_EQ(stats["farewell"], "1");
  // Ten requests of six bytes each.
  EXPECT_EQ(stats["bytes_in"], "60");
  EXPECT_EQ(stats["bad_frame"], "0");
}

TEST_F(SimLine, GarbageIsEchoedButNotAnswered) {
  Start({"--no-pacing"});
  fd_ = OpenTesterLine(path_);
  // The right checksum would be 09+80 = 89. The good request follows in the same write, so its
  // answer shows that the simulator dropped exactly the six bad bytes and found the next frame.
  const Bytes bad{0x09, 0x80, 0x00, 0x00, 0x00, 0x88};
  EXPECT_EQ(Exchange(fd_, Concat(bad, kIdent), kIdentAnswer.size()),
            Concat(Concat(bad, kIdent), kIdentAnswer));
  StopSim();
  EXPECT_EQ(stats["bad_frame"], "1");
  EXPECT_EQ(stats["ident"], "1");
}

// Nothing comes back, not even the echo, until the line is raw 38400 8N1; the
// waits below can only make a broken simulator pass, never a good one fail.
TEST_F(SimLine, SilentUntilTheTesterHasSetTheLineUp) {
  Start({});
  fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd_, 0);
  struct Setting {
    const char* name;
    speed_t speed;
    bool raw;
    bool two_stop_bits;
  };
  const Setting kNotReady[] = {
      {"as opened", B38400, false, false},
      {"raw at 9600", B9600, true, false},
      {"raw with 2 stop bits", B38400, true, true},
  };
  for (const Setting& s : kNotReady) {
    SetLine(fd_, s.speed, s.raw, s.two_stop_bits);
    // The write itself succeeds, since the terminal queues the bytes whether or not the simulator
    // takes them.
    ASSERT_EQ(write(fd_, kIdent.data(), kIdent.size()), 6);
    EXPECT_TRUE(ReadBytes(fd_, 1, 300).empty()) << s.name;
  }
  SetLine(fd_, B38400, true);
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  StopSim();
  EXPECT_EQ(stats["ident"], "1");
  // Only the last request was taken in; the three before it were flushed by the SetLine that
  // followed each.
  EXPECT_EQ(stats["bytes_in"], "6");
}

TEST_F(SimLine, SilentEchoesButNeverAnswers) {
  Start({"--silent"});
  fd_ = OpenTesterLine(path_);
  EXPECT_EQ(Exchange(fd_, kIdent, 0), kIdent);
  const Bytes farewell{0x09, 0x86, 0x04, 0x00, 0x00, 0x93};
  EXPECT_EQ(Exchange(fd_, farewell, 0), farewell);
  // Both exchanges read just the echo, so an answer that came late would show up here.
  EXPECT_TRUE(ReadBytes(fd_, 1, 300).empty());
  StopSim();
  // Requests are counted when understood, even if no answer goes out.
  EXPECT_EQ(stats["ident"], "1");
  EXPECT_EQ(stats["farewell"], "1");
}

TEST_F(SimLine, LostEchoLeavesOutTheRequestsLastByte) {
  Start({"--lose-echo", "1"});
  fd_ = OpenTesterLine(path_);
  const Bytes expected = Concat(Bytes(kIdent.begin(), kIdent.end() - 1), kIdentAnswer);
  // One byte less than a full exchange: 5 of echo and 10 of answer. Asking for all 16 would wait
  // until the patience runs out.
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size() - 1), expected);
  StopSim();
  EXPECT_EQ(stats["lost_echo"], "1");
}

TEST_F(SimLine, EchoNoisePutsAStrayByteAheadOfTheRequestsEcho) {
  Start({"--echo-noise", "1"});
  fd_ = OpenTesterLine(path_);
  const Bytes got = Exchange(fd_, kIdent, 1 + kIdentAnswer.size());
  ASSERT_EQ(got.size(), 1 + kIdent.size() + kIdentAnswer.size());
  // The stray byte itself is not compared, since it may have any value, 09 included.
  EXPECT_EQ(Bytes(got.begin() + 1, got.end()), Concat(kIdent, kIdentAnswer));
  StopSim();
  EXPECT_EQ(stats["echo_noise"], "1");
}

TEST_F(SimLine, AlterEchoChangesOneByteOfTheEchoAndNoneOfTheAnswer) {
  Start({"--alter-echo", "1"});
  fd_ = OpenTesterLine(path_);
  const Bytes got = Exchange(fd_, kIdent, kIdentAnswer.size());
  ASSERT_EQ(got.size(), kIdent.size() + kIdentAnswer.size());
  size_t differing = 0;
  for (size_t i = 0; i < kIdent.size(); ++i) differing += got[i] != kIdent[i];
  EXPECT_EQ(differing, 1u);
  EXPECT_EQ(Bytes(got.begin() + 6, got.end()), kIdentAnswer);
  StopSim();
  EXPECT_EQ(stats["altered_echo"], "1");
  // The request was still understood as sent: the fault touches what goes back to the tester, not
  // what the simulator takes in.
  EXPECT_EQ(stats["ident"], "1");
}

TEST_F(SimLine, ResFailAckTwoAnswersAClearWith0909) {
  Start({"--resfail-ack", "2"});
  fd_ = OpenTesterLine(path_);
  const Bytes clear{0x09, 0x83, 0x01, 0x03, 0x00, 0x90};
  // Elsewhere a clear is answered with a bare 09. Here a second 09 follows, which is the right
  // checksum for an answer without data.
  EXPECT_EQ(Exchange(fd_, clear, 2), Concat(clear, {0x09, 0x09}));
  StopSim();
  EXPECT_EQ(stats["fault_clear"], "1");
}

// Stalled, the line takes none of the tester's bytes: a write on the
// tester's side finds no room, and nothing is echoed or answered.
TEST_F(SimLine, StallAfterStopsTakingTheTestersBytes) {
  Start({"--stall-after", "0.3"});
  fd_ = OpenTesterLine(path_);
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  bool stalled = false;
  // Up to 500 tries, 20 ms apart. The writes go on after the stall until the terminal's buffer is
  // full, and only then does one fail with EAGAIN.
  for (int i = 0; i < kPatienceMs / 20 && !stalled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stalled = write(fd_, kIdent.data(), kIdent.size()) < 0 && errno == EAGAIN;
  }
  EXPECT_TRUE(stalled);
  pollfd p{fd_, POLLOUT, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // no room is promised either
  StopSim();
}

// Flooding, the line sends far more than any answer, as fast as the tester
// takes it, and still echoes and answers.
TEST_F(SimLine, FloodAfterSendsBytesAsFastAsTheTesterTakesThem) {
  Start({"--no-pacing", "--flood-after", "0.2"});
  fd_ = OpenTesterLine(path_);
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  EXPECT_EQ(ReadBytes(fd_, 100000).size(), 100000u);
  StopSim();
  // A lower bound, because the simulator may have written more than the test read before it was
  // stopped.
  EXPECT_GE(std::stoull(stats["bytes_out"]), 100000u);
}

TEST_F(SimLine, InjectedFaultsAreCountedByKind) {
  Start({"--no-pacing", "--drop", "1"});
  fd_ = OpenTesterLine(path_);
  EXPECT_EQ(Exchange(fd_, kIdent, 0), kIdent);
  EXPECT_EQ(Exchange(fd_, kIdent, 0), kIdent);
  StopSim();
  EXPECT_EQ(stats["dropped"], "2");
  EXPECT_EQ(stats["ident"], "2");
  // Two echoes of six bytes and not one byte of an answer.
  EXPECT_EQ(stats["bytes_out"], "12");
}

TEST_F(SimLine, ServesTheNextTesterAfterTheFirstLetsGo) {
  Start({});
  fd_ = OpenTesterLine(path_);
  termios cooked;
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  // With no tester left, reads on the simulator's side of a Linux pseudo-terminal fail with EIO.
  // It must outlast that and serve the next one to open the same path.
  close(fd_);
  fd_ = OpenTesterLine(path_);
  ASSERT_GE(fd_, 0);
  EXPECT_EQ(tcgetattr(fd_, &cooked), 0);
  EXPECT_EQ(Exchange(fd_, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  StopSim();
  EXPECT_EQ(stats["ident"], "2");
}

TEST(SimProgram, SigintEndsItWithoutACommand) {
  const std::string stats = TempDir() + "/stats";
  Child c = StartSim({"--stats", stats});
  // The signal is sent only after the path has been printed, when the simulator is up and running.
  ASSERT_FALSE(ReadLine(c.out).empty());
  kill(c.pid, SIGINT);
  EXPECT_EQ(WaitStatus(c.pid), 0);
  close(c.out);
  // The value depends on how long the run took, so only its presence is checked: it shows that the
  // stats were written on this way out too.
  EXPECT_EQ(ReadStats(stats).count("seconds"), 1u);
}

TEST(SimProgram, CommandSeesTheLineAndItsStatusIsTheProgramsStatus) {
  struct Case {
    Args args;
    int status;
  };
  // Exit 3 tells a missing or wrong TOLV_COM variable apart from the status expected. A command
  // killed by a signal gives 128 plus its number, one that cannot be found 127, as in a shell.
  const Case kCases[] = {
      {{"--", "sh", "-c", "test -c \"$TOLV_COM1\" || exit 3; exit 7"}, 7},
      {{"--com", "2", "--", "sh", "-c", "test -c \"$TOLV_COM2\" || exit 3; exit 8"}, 8},
      {{"--", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"--", "/nonexistent/tolv"}, 127},
  };
  for (const Case& c : kCases) {
    ::testing::internal::CaptureStderr();
    // Started with stderr already captured, so the child inherits the redirection and its messages
    // stay out of the test's output.
    Child child = StartSim(c.args);
    EXPECT_EQ(WaitStatus(child.pid), c.status) << ::testing::PrintToString(c.args);
    close(child.out);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(SimProgram, CommandOwnsCtrlCAndGetsSigtermPassedOn) {
  // The command reports when its trap is set; SIGINT must not end the
  // simulator, and the SIGTERM behind it must reach the command.
  Child c =
      StartSim({"--", "sh", "-c", "trap 'exit 9' TERM; echo ready; while :; do sleep 0.05; done"});
  ASSERT_EQ(ReadLine(c.out), "ready");
  kill(c.pid, SIGINT);
  // Both signals go to the simulator's pid alone, so the command can only get SIGTERM if it is
  // passed on. Status 9 comes from the trap and nowhere else; the short sleep matters because a
  // shell runs a trap only after its current command ends.
  kill(c.pid, SIGTERM);
  EXPECT_EQ(WaitStatus(c.pid), 9);
  close(c.out);
}

// The unplugged adapter: the line goes away with its symlink and comes back.
TEST(SimProgram, VanishesAndReturnsBehindItsSymlink) {
  const std::string dir = TempDir();
  const std::string link = dir + "/ecu";
  Child c = StartSim({"--link", link, "--vanish-after", "1.5", "--return-after", "0.3"});
  // With --link the printed path is the symlink, which stays the same name whatever terminal lies
  // behind it.
  ASSERT_EQ(ReadLine(c.out), link);
  int fd = OpenTesterLine(link);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  pollfd pfd{fd, POLLIN, 0};
  ASSERT_GT(poll(&pfd, 1, kPatienceMs), 0);
  // poll() reports POLLHUP without being asked for it, once the simulator's side of the terminal
  // is closed.
  EXPECT_NE(pfd.revents & POLLHUP, 0);
  close(fd);
  fd = -1;
  // The old descriptor belongs to the terminal that went away, so the line has to be opened
  // afresh. Until the symlink is back, open fails and the loop tries again.
  for (int i = 0; i < kPatienceMs / 20 && fd < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fd = OpenTesterLine(link);
  }
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Exchange(fd, kIdent, kIdentAnswer.size()), Concat(kIdent, kIdentAnswer));
  close(fd);
  EXPECT_EQ(Stop(c), 0);
  struct stat st;
  // lstat looks at the link itself. stat would also fail on a link left dangling and so could not
  // tell that it was removed.
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // the link goes with the simulator
}

}  // namespace
}  // namespace sim
