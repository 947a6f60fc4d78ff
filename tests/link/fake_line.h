// A fake line for the link's tests: a SerialDevice whose send records the
// bytes and whose peer answers each 6-byte frame from a script, and a tick
// clock that advances by one tick on every wait (for bytes or for room).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/link.h"
#include "serial/serial.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

struct Line {
  // What the tester did.
  Bytes sent;
  std::vector<int> wait_timeouts;  // one entry per wait for bytes
  std::vector<int> write_waits;    // one entry per wait for room to write
  std::vector<size_t> writes;      // the bytes taken by each send that took any
  std::vector<int> expects;        // each hint given to the device
  int opens = 0;
  int closes = 0;
  std::string opened_path;
  uint32_t opened_baud = 0;

  // What the peer does. After each complete frame the next entry of
  // `answers` is put on the line at once (echoes included, as the test wants
  // them); during wait k the k-th entry of `late` arrives.
  std::deque<Bytes> answers;
  // Frames sent with no answer left to give. Past kUnansweredBound the fake
  // asks for the program's end, so that a page retrying for ever (as on a
  // dead line) returns and the test fails instead of hanging.
  int unanswered = 0;
  std::deque<Bytes> late;
  std::function<void()> on_wait;  // runs inside each wait, after `late`
  std::function<void()> on_now;   // runs each time the tick is read
  int busy = 0;                   // this many sends take nothing (-1: every one)
  size_t takes = 0;               // a send takes at most this many bytes (0: all)
  size_t room = SIZE_MAX;         // bytes the device takes in all before it is full
  serial::SerialOpen open_result = serial::SerialOpen::kOk;
  std::string open_why;

  uint8_t tick = 0;
  int ms_to_tick = 37;  // to the next tick edge; the ones after it follow every kTickMs

  // The console's clock: each sleep (a delay's) is recorded and passes at once.
  uint64_t console_ns = 1'000'000'000;
  std::vector<int> sleeps;
};

Line& State();
// The link the tests run on: fresh at each Install.
tolv::link::Link& TheLink();
constexpr int kUnansweredBound = 10000;
constexpr int kTickMs = 55;          // the fake's tick edges after the next one follow this often
constexpr int kEndedByTheFake = 99;  // the status the fake asks the end with

// Installs the fake device, tick clock and console clock with a fresh state; TOLV_COM1 and
// TOLV_COM2 name paths under /dev/tolv-fake-, where the fake's probe finds a
// terminal device (at no other path), so that the COM table finds the ports.
void Install();
// Puts the real device and clock back.
void Uninstall();

// Bytes arriving on the line now.
void Feed(const Bytes& bytes);
// The frame's bytes as a string of the link, and back.
Bytes ToBytes(const std::string& s);
std::string ToString(const Bytes& b);
// An acknowledged answer: 09, checksum, data.
Bytes Answer(const Bytes& data);
// a followed by b.
Bytes Join(Bytes a, const Bytes& b);

// Row y (1-based) of the virtual screen, trailing blanks cut.
std::string ScreenRow(int y);

// For the exit paths: an exit handler that writes what the test wants to see
// (the sent bytes, closes, then each screen row that is not blank as
// "/N:text") to stderr.
void DumpToStderr();

// The link on the fake line: port 1 opened (its settling read done), the
// console blank, the record of the opening cleared.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace fake
