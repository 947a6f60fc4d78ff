// The serial line driver: receive ring, echo removal, read windows on the
// BIOS tick, sending, opening and closing the port.
#include "link/serial_line.h"

#include <algorithm>

#include "link/echo_match.h"
#include "link/final_message.h"
#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/reply_check.h"
#include "recordings/recording.h"
#include "recordings/trace.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "serial/latency_timer.h"
#include "serial/serial.h"
#include "term/console.h"
#include "text/cp866.h"
#include "text/line_breaks.h"
#include "text/real_format.h"

namespace tolv::link {

namespace {

// A reason line fits the 80 columns of the screen with one to spare, so that
// it never runs into the next row.
constexpr size_t kMessageWidth = 79;

// ReadReply has no count to wait for; it sleeps to the window's end, or less
// once half the ring is taken, so that a long burst cannot fill it meanwhile.
constexpr int kReadReplyWake = kRxRingSize / 2;

// The device the line runs on.
const serial::SerialDevice& Device(const Link& link) {
  return serial::DeviceFor(link.port);
}

int Unread(uint16_t head, uint16_t tail) {
  return (head + kRxRingSize - tail) % kRxRingSize;
}

// Takes the next byte from the ring and judges it against the echo. False
// when the ring was empty (`*b` is then 0).
bool TakeByte(Link& link, uint8_t* b, EchoVerdict* verdict) {
  *b = 0;
  if (link.RxHead == link.RxTail) return false;
  *b = link.RxRing[link.RxTail];
  link.RxTail = static_cast<uint16_t>((link.RxTail + 1) % kRxRingSize);
  int matched = 0;
  const bool owed = EchoLeft(link.echo) > 0;
  *verdict = TakeEchoByte(link.echo, *b, &matched);
  if (matched > 0) CountEchoBytes(matched);
  if (owed && EchoLeft(link.echo) == 0) link.echo_back_at = runtime::MonotonicNs();
  return true;
}

// Throws away every byte waiting in the ring.
void DropWaiting(Link& link) {
  link.RxTail = link.RxHead;
}

// Ticks that have passed since `start`, as the window counts them.
uint8_t TicksSince(uint8_t start) {
  return static_cast<uint8_t>(runtime::BiosTick() - start);
}

// Sleeps until the `wanted` bytes are due or the read window opened at
// `start` closes, whichever comes first, and takes what the line has brought
// into the ring. The tick edges before the closing one change nothing for
// the read, so they wake nobody. Ctrl-C and the signals are looked at before
// the wait, and the screen is presented when its time has come (the wait's
// own party shows a change that waits too long).
void WaitForBytes(Link& link, int wanted, uint8_t start) {
  wanted = std::clamp(wanted, 1, kRxRingSize - 1);
  if (RxCount(link) >= wanted) return;
  tolv::term::PollBreak();
  // The request has left: the recordings take what the last exchange left
  // them (its trace, its CSV row) to their files now, once an exchange.
  if (link.frame_left) {
    link.frame_left = false;
    recordings::WriteRecordings();
  }
  Device(link).expect(wanted);
  Device(link).wait(runtime::MsUntilTickEdge(kReadWindowTicks + 1 - TicksSince(start)));
}

// The bytes a read of n still waits for behind the echo: up to n in all,
// and once that many are in without a whole answer among them (a late copy
// of the echo at their start), up to n behind every copy. A read of no
// count sleeps to its window's end, or less once half the ring is taken.
int BytesWanted(const BehindEcho& s, int n) {
  if (n < 0) return kReadReplyWake;
  const int all = static_cast<int>(s.bytes.size());
  if (all < n) return n - all;
  return n - static_cast<int>(s.bytes.size() - s.copies_end);
}

bool WindowClosed(uint8_t start) {
  return TicksSince(start) > kReadWindowTicks;
}

// Sleeps until one more byte is in the ring or quiet_ms have passed: no
// count is awaited, so the wait ends on the line's next byte.
void WaitQuiet(Link& link, int quiet_ms) {
  if (RxCount(link) > 0) return;
  Device(link).expect(0);
  Device(link).wait(quiet_ms);
}

// One read window. With n >= 0 the read also stops once it holds its
// answer of n bytes (HoldsAnswer), and with quiet_ms > 0 only after the line
// has then been quiet for that long, so that a byte right behind the answer
// is in it. Both stop tests are made only in a pass that delivered no byte,
// so bytes already waiting are taken first; but once the window has closed,
// only the bytes waiting at that moment are, and a read never holds more
// than a short string. A line that floods the tester thus cannot hold a read
// for ever: what it sends past the end is thrown away. The answer is then
// chosen among the readings of what came behind the echo (ChooseAnswer).
std::string ReadWindow(Link& link, int n, int quiet_ms) {
  const uint8_t start = runtime::BiosTick();
  BehindEcho s;
  int left_after_window = -1;  // bytes still to take once the window has closed
  bool quiet_waited = quiet_ms <= 0;
  // The ring fills only at the waits: the window is looked at once after
  // each, not for every byte taken.
  bool look_at_window = true;
  // An end asked for (a Ctrl-C seen at a byte) ends the read at its next step.
  while (!runtime::EndRequested()) {
    if (left_after_window < 0 && look_at_window && WindowClosed(start)) {
      left_after_window = RxCount(link);
    }
    look_at_window = false;
    if (left_after_window == 0 && RxCount(link) > 0) {
      DropWaiting(link);
      break;
    }
    uint8_t b = 0;
    EchoVerdict verdict = EchoVerdict::kNotData;
    if (TakeByte(link, &b, &verdict)) {
      if (left_after_window > 0) --left_after_window;
      if (!CollectAnswer(s, verdict, b)) continue;
      DropWaiting(link);
      break;
    }
    if (HoldsAnswer(s, n)) {
      if (quiet_waited) break;
      quiet_waited = true;
      WaitQuiet(link, quiet_ms);
      look_at_window = true;
      // What came meanwhile is taken, even past the window: it makes the
      // answer longer than asked.
      if (left_after_window >= 0) left_after_window = RxCount(link);
      continue;
    }
    if (left_after_window >= 0) break;
    // An answer held later waits for the quiet behind it again.
    quiet_waited = quiet_ms <= 0;
    recordings::TraceKeepUp();
    WaitForBytes(link, BytesWanted(s, n) + (n >= 0 ? EchoCount(link) : 0), start);
    look_at_window = true;
  }
  return ChooseAnswer(s, n);
}

// Writes what the device takes of bytes[0..n) and adds it to the echo
// expected back; when it takes none, waits until it may (at most to the next
// tick edge). Returns how many were written.
size_t SendSome(Link& link, const uint8_t* bytes, size_t n) {
  // Ctrl-C and the signals first; the screen is presented at the wait that
  // follows, once the bytes are on their way.
  runtime::ActOnSignals(tolv::term::CheckBreak());
  const size_t taken = Device(link).send(bytes, n);
  for (size_t i = 0; i < taken; ++i) AddEcho(link.echo, bytes[i]);
  if (taken == 0 && n > 0) {
    Device(link).wait_writable(runtime::MsUntilTickEdge(1));
    tolv::term::PollBreak();
  }
  return taken;
}

}  // namespace

void RxInterrupt(Link& link, uint8_t byte) {
  const auto next = static_cast<uint16_t>((link.RxHead + 1) % kRxRingSize);
  // Full: the new byte is dropped, never an unread one.
  if (next == link.RxTail) return;
  link.RxRing[link.RxHead] = byte;
  link.RxHead = next;
}

int RxCount(const Link& link) {
  return Unread(link.RxHead, link.RxTail);
}

int EchoCount(const Link& link) {
  return EchoLeft(link.echo);
}

bool SendByte(Link& link, uint8_t b) {
  // A byte sent after the last echo came back whole begins a new one.
  const int64_t at = recordings::TraceNow();
  const size_t taken = runtime::EndRequested() ? 0 : SendSome(link, &b, 1);
  if (taken == 1) recordings::TraceSent(&b, 1, 1, at);
  return taken == 1;
}

bool SendFrame(Link& link, const std::string& s) {
  if (runtime::EndRequested()) return false;
  // The echo of this frame is what is expected back; what an earlier frame
  // still owes is no longer waited for.
  ForgetEcho(link.echo);
  link.echo_back_at = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t start = runtime::BiosTick();
  const int64_t at = recordings::TraceNow();
  // A device that is gone takes every byte and sends none: the frame is
  // neither traced nor counted, as it never went out.
  link.device_there = !serial::DeviceGone();
  size_t sent = 0;
  // With the end asked for nothing more goes out.
  while (sent < s.size() && !runtime::EndRequested()) {
    sent += SendSome(link, bytes + sent, s.size() - sent);
    if (sent < s.size() && WindowClosed(start)) break;
  }
  link.device_there = link.device_there && !serial::DeviceGone();
  if (link.device_there) recordings::TraceSent(bytes, s.size(), sent, at);
  link.frame_left = true;
  if (sent < s.size()) return false;
  if (link.device_there) CountFrameSent();
  return true;
}

bool GetByte(Link& link, uint8_t* b) {
  EchoVerdict verdict = EchoVerdict::kNotData;
  return TakeByte(link, b, &verdict) && verdict == EchoVerdict::kData;
}

std::string ReadReply(Link& link) {
  return ReadWindow(link, -1, 0);
}

std::string ReadReplyN(Link& link, int n) {
  return ReadWindow(link, std::max(n, 0), 0);
}

std::string ReadReplyQuiet(Link& link, int n, bool unknown_as_longest) {
  const uint32_t baud = 115200u / link.BaudDivisor;
  const serial::LatencyTimer& timer = serial::AdapterLatencyTimer();
  const int timer_ms =
      unknown_as_longest && timer.ms < 0 && !timer.uart ? kLongestCommonTimerMs : timer.ms;
  return ReadWindow(link, std::max(n, 0), QuietMs(baud, timer_ms));
}

int QuietMs(uint32_t baud, int latency_timer_ms) {
  // Two byte times of 10 bits, in whole milliseconds rounded up.
  const uint32_t two_bytes = baud > 0 ? (20'000u + baud - 1) / baud : 1;
  const int quiet = std::max(1, static_cast<int>(two_bytes));
  return latency_timer_ms >= 0 ? std::max(quiet, latency_timer_ms + 1) : quiet;
}

bool EchoCameClean(const Link& link) {
  return EchoClean(link.echo);
}

bool DeviceWasThere(const Link& link) {
  return link.device_there;
}

uint64_t EchoCameBackNs(const Link& link) {
  return link.echo_back_at;
}

void LinkFatal(const std::string& message, int code) {
  ShowFinalMessage(message);
  runtime::Halt(code);
}

std::string PortMessage(int16_t port, const std::string& what, const std::string& why) {
  std::string message = "Port " + text::FormatInt(port) + " " + what;
  // The reason breaks at its spaces, never inside a word, on the screen.
  if (!why.empty()) {
    message += "\r\n" + text::Utf8ToCp866(text::BreakAtSpaces(why, kMessageWidth));
  }
  return message;
}

void OpenPort(Link& link) {
  // The port must be in the COM table with a base of at least 2F8.
  const int16_t base = static_cast<int16_t>(serial::ComPortBase(link.ComPort));
  if (base < 0x2F8) {
    NotePortNotOpened();
    LinkFatal(PortMessage(link.ComPort, "not found", serial::ComPortProblem(link.ComPort)), 1);
  }
  // A second open keeps the settings found by the first: close, then reopen.
  if (link.opened) ClosePort(link);
  // Ring and echo list emptied before the device starts filling them.
  link.RxHead = 0;
  link.RxTail = 0;
  ForgetEcho(link.echo);
  ResetLineCounts();
  // The device set to the line's speed, its waits feeding the ring.
  std::string why;
  const uint32_t baud = 115200u / link.BaudDivisor;
  const serial::SerialOpen opened = Device(link).open(
      serial::ComPortPath(link.ComPort), baud, [&link](uint8_t byte) { RxInterrupt(link, byte); },
      &why);
  if (opened != serial::SerialOpen::kOk) NotePortNotOpened();
  switch (opened) {
    case serial::SerialOpen::kOk:
      break;
    case serial::SerialOpen::kInUse:
      LinkFatal(PortMessage(link.ComPort, "is in use by another program", why), 1);
    case serial::SerialOpen::kNotFound:
      LinkFatal(PortMessage(link.ComPort, "not found", why), 1);
  }
  link.opened = true;
  // One read window for the line to settle; whatever came is thrown away.
  ReadReply(link);
}

bool PortOpen(const Link& link) {
  return link.opened;
}

void ClosePort(Link& link) {
  if (!link.opened) return;
  link.opened = false;
  Device(link).close();
}

}  // namespace tolv::link
