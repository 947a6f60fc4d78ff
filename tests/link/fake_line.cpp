/*
 * Plays both the serial device and the peer at its far end, so the link code runs without hardware
 * or real delays. Three tables of functions stand in for the device, the tick clock and the
 * console clock, and all of them work on the one global Line. Bytes handed to Send are recorded
 * and may trigger a scripted answer, which Feed pushes into the link through its receive
 * interrupt. The fake moves the tick only inside waits. Install must run before the port is
 * opened.
 */
#include "tests/link/fake_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "link/requests.h"
#include "link/serial_line.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"

namespace fake {
namespace {

Line line;
tolv::link::Link link;

serial::SerialOpen Open(const std::string& path, uint32_t baud, serial::RxHandler,
                        std::string* why) {
  ++line.opens;
  line.opened_path = path;
  line.opened_baud = baud;
  *why = line.open_why;
  return line.open_result;
}

size_t Send(const uint8_t* bytes, size_t n) {
  // A positive count wears off by one per refused send, while -1 is never decremented and so
  // refuses for good.
  if (line.busy != 0) {
    if (line.busy > 0) --line.busy;
    return 0;
  }
  const size_t taken = std::min(line.takes > 0 ? std::min(n, line.takes) : n, line.room);
  if (taken == 0) return 0;
  line.room -= taken;
  line.writes.push_back(taken);
  for (size_t i = 0; i < taken; ++i) {
    line.sent.push_back(bytes[i]);
    // Frames are counted over all bytes sent so far, not per call, so a frame split into sends of
    // 4 and 2 bytes is answered at its sixth byte. The answer is in the link before Send returns.
    if (line.sent.size() % 6 != 0) continue;
    if (line.answers.empty()) {
      if (++line.unanswered > kUnansweredBound) runtime::RequestEnd(kEndedByTheFake);
      continue;
    }
    Bytes answer = line.answers.front();
    line.answers.pop_front();
    Feed(answer);
  }
  return taken;
}

// Time passes: one tick, and what the peer sends meanwhile arrives.
void PassATick() {
  ++line.tick;
  // One chunk goes per tick, not per wait: an empty chunk is a silent tick, after which Wait goes
  // on to its next edge.
  if (!line.late.empty()) {
    Bytes chunk = line.late.front();
    line.late.pop_front();
    Feed(chunk);
  }
  if (line.on_wait) line.on_wait();
}

// A wait ends once bytes have come, or at its timeout: on a quiet line it
// passes every tick edge the timeout reaches.
void Wait(int timeout_ms) {
  line.wait_timeouts.push_back(timeout_ms);
  // With 37 ms to the next edge and 55 ms between edges, a timeout of 91 passes one edge, 92 two
  // and 147 three. Even a timeout of 0 passes one, so a polling loop still moves time on.
  const int edges =
      timeout_ms <= line.ms_to_tick ? 1 : 1 + (timeout_ms - line.ms_to_tick) / kTickMs;
  const int before = tolv::link::RxCount(link);
  for (int i = 0; i < edges && tolv::link::RxCount(link) == before; ++i) PassATick();
}

void WaitWritable(int timeout_ms) {
  line.write_waits.push_back(timeout_ms);
  PassATick();
}

void Expect(int bytes) {
  line.expects.push_back(bytes);
}
void Close() {
  ++line.closes;
}

uint8_t Now() {
  if (line.on_now) line.on_now();
  return line.tick;
}
int MsToEdge(int edges) {
  return line.ms_to_tick + (edges - 1) * kTickMs;
}

// The COM table's test finds a terminal device at every path under
// kFakeDevices, and nothing anywhere else.
constexpr const char* kFakeDevices = "/dev/tolv-fake-";
constexpr const char* kCom1Path = "/dev/tolv-fake-com1";
constexpr const char* kCom2Path = "/dev/tolv-fake-com2";

int Probe(const std::string& path) {
  return path.rfind(kFakeDevices, 0) == 0 ? 0 : ENOENT;
}

const serial::SerialDevice kDevice{Open, Send, Wait, WaitWritable, Expect, Close, Probe};
const runtime::TickClock kClock{Now, MsToEdge};

uint64_t ConsoleNow() {
  return line.console_ns;
}
void ConsoleSleep(int ms) {
  line.sleeps.push_back(ms);
  line.console_ns += static_cast<uint64_t>(ms) * 1'000'000;
}
const runtime::ConsoleClock kConsoleClock{ConsoleNow, ConsoleSleep};

}  // namespace

Line& State() {
  return line;
}

tolv::link::Link& TheLink() {
  return link;
}

void Install() {
  // Assigned in place, so references from State() and TheLink() stay valid across tests.
  line = Line{};
  link = tolv::link::Link{};
  runtime::ForgetEndRequest();
  setenv("TOLV_COM1", kCom1Path, 1);
  setenv("TOLV_COM2", kCom2Path, 1);
  serial::SetSerialDevice(&kDevice);
  runtime::SetTickClock(&kClock);
  runtime::SetConsoleClock(&kConsoleClock);
}

void Uninstall() {
  serial::SetSerialDevice(nullptr);
  runtime::SetTickClock(nullptr);
  runtime::SetConsoleClock(nullptr);
}

void Feed(const Bytes& bytes) {
  for (uint8_t b : bytes) tolv::link::RxInterrupt(link, b);
}

Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
std::string ToString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

Bytes Answer(const Bytes& data) {
  // The sum starts from the leading 09 and wraps at 256: data 02 0F gives 1A, and empty data gives
  // 09 09.
  uint8_t sum = 0x09;
  for (uint8_t d : data) sum = static_cast<uint8_t>(sum + d);
  return Join({0x09, sum}, data);
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ScreenRow(int y) {
  // Each cell takes two bytes with the character first, hence the doubled offsets here and below.
  const uint8_t* row = tolv::term::VideoMemory() + (y - 1) * tolv::term::kScreenColumns * 2;
  std::string text;
  for (int x = 0; x < tolv::term::kScreenColumns; ++x)
    text.push_back(static_cast<char>(row[x * 2]));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace fake

namespace fake {

void DumpToStderr() {
  std::string text =
      "sent=" + std::to_string(line.sent.size()) + " closes=" + std::to_string(line.closes);
  for (int y = 1; y <= tolv::term::kScreenRows; ++y) {
    if (!ScreenRow(y).empty()) text += "/" + std::to_string(y) + ":" + ScreenRow(y);
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

void LinkTest::SetUp() {
  Install();
  tolv::term::InitConsole();
  tolv::term::ResetKeyboard();
  link.ShowLinkErrors = false;
  link.ComPort = 1;
  link.BaudDivisor = 3;
  tolv::link::OpenPort(link);
  // Opening the port leaves entries in these records; a test should find only its own. The open
  // count, path and baud rate are kept.
  line.wait_timeouts.clear();
  line.expects.clear();
  line.writes.clear();
}

void LinkTest::TearDown() {
  // Closed while the fake is still installed, so that closing does not reach the real device.
  tolv::link::ClosePort(link);
  link.ShowLinkErrors = false;
  Uninstall();
}

}  // namespace fake
