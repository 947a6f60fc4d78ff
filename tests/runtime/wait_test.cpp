// The one wait and its parties: another module's descriptor served inside
// every wait of the program, its time kept, its hang-up told.
#include "runtime/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/wake.h"
#include "term/console.h"

namespace {

int64_t Now() {
  return static_cast<int64_t>(runtime::MonotonicNs());
}

constexpr int64_t kMs = 1'000'000;

// A pipe whose reading end is a party: what its handler read, and what it
// was told.
struct PipeParty {
  int fds[2] = {-1, -1};
  int id = -1;
  static std::string read_so_far;
  static int hang_ups;

  static void Ready(int fd, short revents) {
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) read_so_far.append(buf, static_cast<size_t>(n));
    if (n == 0 || (revents & POLLHUP) != 0) {
      ++hang_ups;
      runtime::LeaveWait(Current->id);  // a party may leave in its own handler
      Current->id = -1;
    }
  }
  static PipeParty* Current;

  PipeParty() {
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    read_so_far.clear();
    hang_ups = 0;
    Current = this;
    id = runtime::JoinWait({fds[0], POLLIN, Ready, nullptr});
    EXPECT_GE(id, 0);
  }
  ~PipeParty() {
    runtime::LeaveWait(id);
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    Current = nullptr;
  }
  void Write(const std::string& text) const {
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};
std::string PipeParty::read_so_far;
int PipeParty::hang_ups = 0;
PipeParty* PipeParty::Current = nullptr;

// A party's events are served inside the wait, which goes on to its own end.
TEST(WaitTest, APartyIsServedInsideTheWaitWhichGoesOn) {
  PipeParty party;
  party.Write("hello");
  const int64_t start = Now();
  const runtime::WaitResult r = runtime::WaitOn(-1, 0, start + 100 * kMs, nullptr);
  EXPECT_GE(Now() - start, 100 * kMs);
  EXPECT_FALSE(r.woke);
  EXPECT_EQ(PipeParty::read_so_far, "hello");
}

// A Delay of the console is a wait like any other.
TEST(WaitTest, ADelayServesTheParties) {
  PipeParty party;
  party.Write("during the delay");
  tolv::term::Delay(30);
  EXPECT_EQ(PipeParty::read_so_far, "during the delay");
}

bool ReadSomething() {
  return !PipeParty::read_so_far.empty();
}

// The waiter's own test ends the wait once a handler has made it true; the
// waiter's own descriptor and a wake end it too.
TEST(WaitTest, TheWaitEndsOnItsOwnTestItsOwnDescriptorOrAWake) {
  PipeParty party;
  party.Write("x");
  int64_t start = Now();
  runtime::WaitOn(-1, 0, start + 5000 * kMs, ReadSomething);
  EXPECT_LT(Now() - start, 1000 * kMs);

  int own[2];
  ASSERT_EQ(pipe2(own, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(write(own[1], "y", 1), 1);
  start = Now();
  EXPECT_EQ(runtime::WaitOn(own[0], POLLIN, start + 5000 * kMs, nullptr).own & POLLIN, POLLIN);
  EXPECT_LT(Now() - start, 1000 * kMs);
  close(own[0]);
  close(own[1]);

  runtime::Wake();
  start = Now();
  EXPECT_TRUE(runtime::WaitOn(-1, 0, start + 5000 * kMs, nullptr).woke);
  EXPECT_LT(Now() - start, 1000 * kMs);
  pollfd p{runtime::WakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // taken, not left to end the next wait
}

// A hang-up reaches the handler even with no events asked for.
TEST(WaitTest, AHangUpIsToldToItsParty) {
  PipeParty party;
  runtime::SetWaitEvents(party.id, 0);
  close(party.fds[1]);
  party.fds[1] = -1;
  runtime::WaitOn(-1, 0, Now() + 50 * kMs, nullptr);
  EXPECT_EQ(PipeParty::hang_ups, 1);
  EXPECT_EQ(party.id, -1);
}

// A party of time: its handler runs once its time has come, with no events,
// and the wait goes on.
int64_t DueAt = -1;
int TimesCalled = 0;
int64_t Due() {
  return DueAt;
}
void OnTime(int fd, short revents) {
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(revents, 0);
  ++TimesCalled;
  DueAt = -1;
}

TEST(WaitTest, APartysTimeIsKept) {
  const int64_t start = Now();
  DueAt = start + 20 * kMs;
  TimesCalled = 0;
  const int id = runtime::JoinWait({-1, 0, OnTime, Due});
  ASSERT_GE(id, 0);
  runtime::WaitOn(-1, 0, start + 80 * kMs, nullptr);
  EXPECT_EQ(TimesCalled, 1);
  EXPECT_GE(Now() - start, 80 * kMs);
  runtime::LeaveWait(id);
}

TEST(WaitTest, ThereIsRoomForALimitedNumberOfParties) {
  std::vector<int> ids;
  for (int i = 0; i < runtime::kMostWaitParties + 1; ++i) {
    ids.push_back(runtime::JoinWait({-1, 0, OnTime, nullptr}));
  }
  EXPECT_EQ(ids.back(), -1);
  for (int id : ids) runtime::LeaveWait(id);
  const int again = runtime::JoinWait({-1, 0, OnTime, nullptr});
  EXPECT_GE(again, 0);
  runtime::LeaveWait(again);
}

}  // namespace
