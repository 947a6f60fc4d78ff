// The serial line driver: receive ring, echo removal, read windows on the
// BIOS tick, opening and closing the port.
#include "link/serial_line.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "link/lifecycle.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/serial.h"
#include "platform/wake.h"

namespace comlink {

int16_t ComPort = 1;
uint16_t BaudDivisor = 3;
uint8_t LineControl = 3;

namespace {

// The receive ring, shared with the receiver thread: it alone writes the slots
// and RxHead, the foreground alone writes RxTail.
uint8_t RxRing[kRxRingSize];
std::atomic<uint16_t> RxHead{0};
std::atomic<uint16_t> RxTail{0};

// How many unread bytes the current read waits for before it wants to look.
std::atomic<int> WakeThreshold{1};

// Every byte sent whose echo has not yet been taken out of the ring, in the
// order sent. Foreground only.
uint8_t EchoList[kEchoListSize];
int EchoEntries = 0;

bool Opened = false;

// ReadReply has no count to wait for; it looks at each tick edge, or earlier
// once half the ring is taken, so that a long burst cannot fill it meanwhile.
constexpr int kReadReplyWake = kRxRingSize / 2;

// A reply keeps at most 255 bytes, as a short string does; the rest is dropped.
constexpr size_t kReplyCapacity = 255;

enum class Take { kEmpty, kEcho, kData };

int Unread(uint16_t head, uint16_t tail) {
  return (head + kRxRingSize - tail) % kRxRingSize;
}

// Appends b to the echo list; a full list gives up its oldest entry, whose
// echo is long overdue.
void AddEcho(uint8_t b) {
  if (EchoEntries == kEchoListSize) {
    std::memmove(EchoList, EchoList + 1, kEchoListSize - 1);
    --EchoEntries;
  }
  EchoList[EchoEntries++] = b;
}

// Takes the oldest pending echo equal to b out of the list; false when none is.
bool CancelEcho(uint8_t b) {
  uint8_t* end = EchoList + EchoEntries;
  uint8_t* hit = std::find(EchoList, end, b);
  if (hit == end) return false;
  std::memmove(hit, hit + 1, static_cast<size_t>(end - hit - 1));
  --EchoEntries;
  return true;
}

// GetByte with the reason when nothing is delivered: the ring was empty, or
// the byte taken was an echo.
Take TakeByte(uint8_t* b) {
  *b = 0;
  platform::PollBreak();
  const uint16_t tail = RxTail.load(std::memory_order_relaxed);
  if (RxHead.load(std::memory_order_acquire) == tail) {
    platform::PollBreak();
    return Take::kEmpty;
  }
  *b = RxRing[tail];
  RxTail.store(static_cast<uint16_t>((tail + 1) % kRxRingSize), std::memory_order_release);
  if (CancelEcho(*b)) return Take::kEcho;
  // On the single wire every echo of a frame comes back before the ECU's
  // first answer byte, so an echo still pending now was lost on the line.
  // Left in the list it would swallow a later data byte of the same value,
  // and the additive checksum would not notice.
  EchoEntries = 0;
  return Take::kData;
}

// Sleeps until the ring holds `wanted` unread bytes or the next tick edge,
// whichever comes first.
void WaitForBytes(int wanted) {
  wanted = std::clamp(wanted, 1, kRxRingSize - 1);
  WakeThreshold.store(wanted);
  platform::Serial().expect(wanted);
  // The threshold is published before the ring is looked at again, so a byte
  // stored meanwhile either is seen here or sees the new threshold.
  if (RxCount() >= wanted) return;
  platform::Serial().wait(platform::MsUntilNextTick());
}

// One read window. With n >= 0 the read also stops once it holds n bytes.
// Both stop tests are made only in a pass that delivered no byte, so bytes
// already waiting are always taken first.
std::string ReadWindow(int n) {
  const uint8_t start = platform::BiosTick();
  std::string s;
  for (;;) {
    uint8_t b = 0;
    const Take took = TakeByte(&b);
    if (took == Take::kData) {
      if (s.size() < kReplyCapacity) s.push_back(static_cast<char>(b));
      continue;
    }
    if (n >= 0 && static_cast<int>(s.size()) >= n) break;
    const uint8_t elapsed = static_cast<uint8_t>(platform::BiosTick() - start);
    if (elapsed > kReadWindowTicks) break;
    if (took == Take::kEmpty) {
      WaitForBytes(n >= 0 ? n - static_cast<int>(s.size()) + EchoEntries : kReadReplyWake);
    }
  }
  return s;
}

}  // namespace

void RxInterrupt(uint8_t byte) {
  const uint16_t head = RxHead.load(std::memory_order_relaxed);
  const uint16_t next = static_cast<uint16_t>((head + 1) % kRxRingSize);
  const uint16_t tail = RxTail.load(std::memory_order_acquire);
  if (next == tail) {
    // Full: the new byte is dropped, never an unread one. The foreground is
    // overdue, so it is woken.
    platform::Wake();
    return;
  }
  RxRing[head] = byte;
  RxHead.store(next);
  if (Unread(next, tail) >= WakeThreshold.load()) platform::Wake();
}

int RxCount() {
  // Sequentially consistent, to pair with the threshold store in WaitForBytes.
  return Unread(RxHead.load(), RxTail.load(std::memory_order_relaxed));
}

int EchoCount() {
  return EchoEntries;
}

bool SendByte(uint8_t b) {
  platform::PollBreak();
  if (!platform::Serial().send(b)) {
    platform::PollBreak();
    return false;
  }
  AddEcho(b);
  return true;
}

void SendFrame(const std::string& s) {
  for (char c : s) {
    while (!SendByte(static_cast<uint8_t>(c))) {
    }
  }
}

bool GetByte(uint8_t* b) {
  return TakeByte(b) == Take::kData;
}

std::string ReadReply() {
  return ReadWindow(-1);
}

std::string ReadReplyN(int n) {
  return ReadWindow(std::max(n, 0));
}

void LinkFatal(const std::string& message, int code) {
  platform::Write("\r\n");
  platform::WriteLn(message);
  platform::SetFinalMessage(MessageForTerminal(message));
  platform::Halt(code);
}

void OpenPort() {
  // 1. The port's number as text, for the messages.
  const std::string number = platform::FormatInt(ComPort);
  // 2-4. The port must be in the COM table with a base of at least 2F8.
  const int16_t base = static_cast<int16_t>(platform::ComPortBase(ComPort));
  if (base < 0x2F8) {
    std::string message = "Port " + number + " not found";
    const std::string why = platform::ComPortProblem(ComPort);
    if (!why.empty()) message += "\r\n" + platform::Utf8ToCp866(why);
    LinkFatal(message, 1);
  }
  // A second open keeps the settings found by the first: close, then reopen.
  if (Opened) ClosePort();
  // 7. Ring and echo list emptied before the receiver starts filling them.
  RxHead.store(0);
  RxTail.store(0);
  EchoEntries = 0;
  WakeThreshold.store(1);
  // 5-14. The device in place of vector, interrupt controller and UART.
  std::string why;
  const uint32_t baud = 115200u / BaudDivisor;
  switch (platform::Serial().open(platform::ComPortPath(ComPort), baud, RxInterrupt, &why)) {
    case platform::SerialOpen::kOk:
      break;
    case platform::SerialOpen::kInUse:
      LinkFatal("Port " + number + " is in use by another program" +
                    (why.empty() ? "" : "\r\n" + platform::Utf8ToCp866(why)),
                1);
    case platform::SerialOpen::kNotFound:
      LinkFatal("Port " + number + " not found" +
                    (why.empty() ? "" : "\r\n" + platform::Utf8ToCp866(why)),
                1);
  }
  Opened = true;
  // 15. One read window for the line to settle; whatever came is thrown away.
  ReadReply();
}

bool PortOpen() {
  return Opened;
}

void ClosePort() {
  if (!Opened) return;
  Opened = false;
  platform::Serial().close();
}

}  // namespace comlink
