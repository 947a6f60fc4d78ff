// The bounded write that the terminal's last output, the notes after the
// end, a FIFO's reader and a probe's frame share, on pipes.
#include "runtime/write_until_done.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

TEST(WriteUntilDoneTest, WritesAllThatFindsRoomWithoutWaiting) {
  Pipe p;
  int asked = 0, error = -1;
  const std::string text(1000, 'x');
  EXPECT_EQ(runtime::WriteUntilDone(
                p.write_end, text,
                [&](size_t) {
                  ++asked;
                  return int64_t{100};
                },
                &error),
            text.size());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(asked, 0);
  char buf[2000];
  EXPECT_EQ(read(p.read_end, buf, sizeof buf), 1000);
}

// A reader that takes nothing: the pipe's room, then a wait each time the
// time left is asked for, with the bytes written so far, until none is left.
TEST(WriteUntilDoneTest, AReaderThatTakesNothingGetsThePipesRoomUntilTheTimeIsUp) {
  Pipe p;
  const int room = fcntl(p.write_end, F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  std::vector<size_t> asked;
  int error = -1;
  const std::string text(static_cast<size_t>(room) * 2, 'x');
  const size_t written = runtime::WriteUntilDone(
      p.write_end, text,
      [&](size_t n) {
        asked.push_back(n);
        return int64_t{asked.size() < 3 ? 10 : 0};
      },
      &error);
  EXPECT_EQ(written, static_cast<size_t>(room));
  EXPECT_EQ(error, EAGAIN);
  EXPECT_EQ(asked, (std::vector<size_t>{written, written, written}));
}

TEST(WriteUntilDoneTest, AReaderGoneEndsItWithTheWritesError) {
  Pipe p;
  close(p.read_end);
  p.read_end = -1;
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  int error = -1;
  EXPECT_EQ(runtime::WriteUntilDone(
                p.write_end, "abc", [](size_t) { return int64_t{100}; }, &error),
            0u);
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(error, EPIPE);
}

}  // namespace
