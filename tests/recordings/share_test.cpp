// The stream's socket as its readers meet it: made for the user alone (or a
// group), refused where something else stands, a dead tester's socket
// replaced and a live one's left; every reader gets whole lines, one that
// stops loses lines alone and is closed, one too many is told why.
#include "recordings/share.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/wake.h"
#include "tests/scratch/test_files.h"

namespace {

using scratch::Contents;
using scratch::ScratchDir;
using Clock = std::chrono::steady_clock;

constexpr char kVariable[] = "TOLV_SHARE";
constexpr char kGroupVariable[] = "TOLV_SHARE_GROUP";
const std::string kRefusal = "{\"class\":\"error\"}\n";

std::string Greeting() {
  return "hello\n";
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
  return a;
}

// A reader connected to path; -1 on failure.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = Address(path);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

// A socket bound at path, listening or not; the descriptor.
int Bound(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = Address(path);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  if (listening) {
    EXPECT_EQ(listen(fd, 4), 0);
  }
  return fd;
}

// What the tester's waits do between two looks: the parties ready are served.
void Wait() {
  runtime::WaitForWake(0);
  runtime::DrainWake();
}

// Reads what fd brings within `ms` of quiet, until it closes; appends it.
// True when it closed.
bool ReadFor(int fd, int ms, std::string* got) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return true;
    got->append(buf, static_cast<size_t>(n));
  }
}

// The share opened at path with the test greeting; closed at the end.
struct Opened {
  explicit Opened(const std::string& path, const std::string& group = "") {
    std::string why;
    ok = recordings::OpenShare(kVariable, path, kGroupVariable, group, &why);
    EXPECT_TRUE(ok) << why;
    recordings::SetShareGreeting(Greeting, kRefusal);
  }
  ~Opened() {
    recordings::CloseShare("");
    recordings::SetShareLimits({});
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool ok = false;
};

struct BadPath {
  const char* what;
  std::string (*make)(const ScratchDir& dir);  // makes what stands there, returns the path
  const char* reason;
};

TEST(ShareTest, WhatIsNotASocketIsRefusedAndLeftAsItIs) {
  const BadPath kCases[] = {
      {"a file",
       [](const ScratchDir& d) {
         std::ofstream(d.File("s")) << "a file the user keeps\n";
         return d.File("s");
       },
       "is a file, not a socket"},
      {"a directory",
       [](const ScratchDir& d) {
         mkdir(d.File("s").c_str(), 0700);
         return d.File("s");
       },
       "is a directory, not a socket"},
      {"a symlink to a file",
       [](const ScratchDir& d) {
         std::ofstream(d.File("target")) << "a file the user keeps\n";
         EXPECT_EQ(symlink(d.File("target").c_str(), d.File("s").c_str()), 0);
         return d.File("s");
       },
       "is a symbolic link; the stream never follows one"},
      {"a FIFO",
       [](const ScratchDir& d) {
         mkfifo(d.File("s").c_str(), 0600);
         return d.File("s");
       },
       "is not a socket"},
      {"a missing directory", [](const ScratchDir& d) { return d.File("missing/s"); },
       "cannot create: No such file or directory"},
      {"a file's name as a directory",
       [](const ScratchDir& d) {
         std::ofstream(d.File("file")) << "x\n";
         return d.File("file/s");
       },
       "cannot create: Not a directory"},
      {"a name too long", [](const ScratchDir& d) { return d.File(std::string(120, 'n')); },
       "too long for a socket's name (at most 107 bytes)"},
  };
  for (const BadPath& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = c.make(dir);
    struct stat before {};
    const bool there = lstat(path.c_str(), &before) == 0;
    std::string why;
    EXPECT_FALSE(recordings::OpenShare(kVariable, path, kGroupVariable, "", &why));
    EXPECT_EQ(why, std::string(kVariable) + "=" + path + ": " + c.reason);
    EXPECT_FALSE(recordings::Sharing());
    struct stat after {};
    EXPECT_EQ(lstat(path.c_str(), &after) == 0, there);
    if (there) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    if (std::string(c.what) == "a symlink to a file") {
      EXPECT_EQ(Contents(dir.File("target")), "a file the user keeps\n");
    }
  }
}

TEST(ShareTest, TheSocketOfATesterThatEndedIsReplacedAndALiveOnesIsNot) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  // A live one: a program listens on it.
  const int live = Bound(path, true);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  std::string why;
  EXPECT_FALSE(recordings::OpenShare(kVariable, path, kGroupVariable, "", &why));
  EXPECT_EQ(why, std::string(kVariable) + "=" + path +
                     ": another program listens on it (a tester still running?)");
  struct stat still {};
  ASSERT_EQ(lstat(path.c_str(), &still), 0);
  EXPECT_EQ(still.st_ino, st.st_ino);
  const int reader = Connect(path);
  EXPECT_GE(reader, 0) << "the live socket still takes its readers";
  close(reader);
  // It ends without taking its socket away: the next one replaces it.
  close(live);
  Opened share(path);
  ASSERT_TRUE(share.ok);
  const int fd = Connect(path);
  ASSERT_GE(fd, 0);
  Wait();
  std::string got;
  ReadFor(fd, 200, &got);
  EXPECT_EQ(got, "hello\n");
  close(fd);
}

TEST(ShareTest, TheSocketIsTheUsersAloneOrItsGroupsAndGoesAtTheEnd) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  // Whatever the umask, the socket is the user's alone.
  const mode_t mask = umask(0);
  {
    Opened share(path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  umask(mask);
  struct stat gone {};
  EXPECT_NE(lstat(path.c_str(), &gone), 0) << "the socket stays after the end";
  // With a group the user is in, its members may read too.
  const group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  {
    Opened share(path, own->gr_name);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, getegid());
  }
  std::string why;
  EXPECT_FALSE(
      recordings::OpenShare(kVariable, path, kGroupVariable, "no-such-group-of-tolv", &why));
  EXPECT_EQ(why, std::string(kGroupVariable) + "=no-such-group-of-tolv: no such group");
  EXPECT_NE(lstat(path.c_str(), &gone), 0);
}

TEST(ShareTest, AFilePutInThePlaceOfTheSocketStaysAtTheEnd) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  {
    Opened share(path);
    unlink(path.c_str());
    std::ofstream(path) << "the user's own file\n";
  }
  EXPECT_EQ(Contents(path), "the user's own file\n");
}

TEST(ShareTest, ReadersGetTheGreetingThenEveryLineWholeAndCannotWrite) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  Opened share(path);
  int readers[3];
  for (int& fd : readers) {
    fd = Connect(path);
    ASSERT_GE(fd, 0);
  }
  Wait();
  ASSERT_EQ(recordings::ShareReaderCount(), 3);
  std::string expected = "hello\n";
  for (int i = 0; i < 100; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i), 'x');
    recordings::ShareLine(line);
    expected += line + "\n";
    if (i % 10 == 9) recordings::ShareFlush();
  }
  for (int fd : readers) {
    std::string got;
    ReadFor(fd, 200, &got);
    EXPECT_EQ(got, expected);
    // The stream takes nothing from its readers.
    EXPECT_LT(send(fd, "x", 1, MSG_NOSIGNAL), 0);
    EXPECT_EQ(errno, EPIPE);
  }
  for (const recordings::ShareReaderCounts& c : recordings::ShareReaders()) {
    EXPECT_EQ(c.lines_sent, 101u);
    EXPECT_EQ(c.lines_dropped, 0u);
  }
  // A reader that leaves is seen at the next wait.
  close(readers[1]);
  Wait();
  EXPECT_EQ(recordings::ShareReaderCount(), 2);
  close(readers[0]);
  close(readers[2]);
}

TEST(ShareTest, OneReaderMoreThanTheLimitIsToldWhyAndClosed) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  Opened share(path);
  std::vector<int> readers;
  for (int i = 0; i < recordings::ShareLimits{}.readers; ++i) {
    readers.push_back(Connect(path));
    ASSERT_GE(readers.back(), 0);
  }
  Wait();
  EXPECT_EQ(recordings::ShareReaderCount(), 16);
  const int one_more = Connect(path);
  ASSERT_GE(one_more, 0);
  Wait();
  std::string got;
  EXPECT_TRUE(ReadFor(one_more, 2000, &got)) << "it is not closed";
  EXPECT_EQ(got, kRefusal);
  EXPECT_EQ(recordings::ShareReaderCount(), 16);
  close(one_more);
  // One leaves: there is room again.
  close(readers.back());
  readers.pop_back();
  Wait();
  const int next = Connect(path);
  Wait();
  got.clear();
  ReadFor(next, 200, &got);
  EXPECT_EQ(got, "hello\n");
  readers.push_back(next);
  for (int fd : readers) close(fd);
}

// Lines long enough that a reader's buffer takes them in part.
std::string LongLine(int i) {
  return "line " + std::to_string(i) + " " + std::string(4000 + static_cast<size_t>(i % 7), 'v');
}

TEST(ShareTest, AReaderThatStopsLosesWholeLinesAloneAndIsClosed) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  Opened share(path);
  recordings::SetShareLimits({16, 300'000'000});
  const int stopped = Connect(path);
  const int reading = Connect(path);
  ASSERT_GE(stopped, 0);
  ASSERT_GE(reading, 0);
  Wait();
  std::string taken;
  std::string expected = "hello\n";
  const Clock::time_point start = Clock::now();
  // The stopped reader's side fills, then it is closed once it has taken
  // nothing for the limit; the reading one takes every line meanwhile.
  int lines = 0;
  while (recordings::ShareReaderCount() == 2 && Clock::now() - start < std::chrono::seconds(20)) {
    for (int k = 0; k < 5; ++k, ++lines) {
      recordings::ShareLine(LongLine(lines));
      expected += LongLine(lines) + "\n";
    }
    recordings::ShareFlush();
    ReadFor(reading, 5, &taken);
  }
  ASSERT_EQ(recordings::ShareReaderCount(), 1) << "the stopped reader was never closed";
  const recordings::ShareReaderCounts counts = recordings::ShareReaders().front();
  ReadFor(reading, 200, &taken);
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(counts.lines_dropped, 0u);
  // What the stopped one had taken is whole lines, in order, and ends there.
  std::string kept;
  EXPECT_TRUE(ReadFor(stopped, 2000, &kept));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(expected.substr(0, kept.size()), kept);
  EXPECT_LT(kept.size(), expected.size());
  close(stopped);
  close(reading);
}

TEST(ShareTest, AReaderSlowerThanTheLinesGetsTheRestOfALineBegunThenSkipsWholeLines) {
  ScratchDir dir;
  const std::string path = dir.File("s");
  Opened share(path);
  const int slow = Connect(path);
  ASSERT_GE(slow, 0);
  Wait();
  // Fill its side, then take a little at a time while more lines come: what
  // it gets are whole lines, each one of those queued, in order.
  for (int i = 0; i < 200; ++i) recordings::ShareLine(LongLine(i));
  recordings::ShareFlush();
  std::string got;
  for (int round = 0; round < 50; ++round) {
    char buf[3000];
    const ssize_t n = read(slow, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    for (int i = 0; i < 5; ++i) recordings::ShareLine(LongLine(200 + round * 5 + i));
    recordings::ShareFlush();
  }
  const recordings::ShareReaderCounts counts = recordings::ShareReaders().front();
  EXPECT_GT(counts.lines_dropped, 0u);
  EXPECT_GT(counts.bytes_dropped, counts.lines_dropped * 4000);
  // At the end, the line begun goes out whole while it reads on.
  std::thread reader([&] { ReadFor(slow, 2000, &got); });
  recordings::CloseShare("");
  reader.join();
  ASSERT_TRUE(got.starts_with("hello\n"));
  size_t at = 6;
  int last = -1;
  while (at < got.size()) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line cut short";
    const std::string line = got.substr(at, end - at);
    const int i = std::stoi(line.substr(5));
    EXPECT_EQ(line, LongLine(i));
    EXPECT_GT(i, last);
    last = i;
    at = end + 1;
  }
  close(slow);
}

}  // namespace
