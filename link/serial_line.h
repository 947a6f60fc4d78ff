// The serial line driver: one COM port wired to the ECU's single-wire line.
// Everything sent comes back as an echo; the driver removes the echoes so that
// its readers see only the ECU's bytes. The echo of what was sent is the sent
// bytes themselves, back whole and in order; what comes before it belongs to
// nobody and is thrown away, what follows it is the ECU's. Reads and sends
// are bounded by a window on the BIOS tick.
#pragma once

#include <cstdint>
#include <string>

#include "link/echo_match.h"
#include "link/link.h"

namespace tolv::link {

constexpr int kReadWindowTicks = 2;  // a read ends once more than 2 ticks have passed

// Opens the port named by link.ComPort; ends the program with a message when it
// does not exist or another program holds it, and then does not return.
void OpenPort(Link& link);
// The message that ends the program when port `port` cannot be used:
// "Port N " and what is wrong, then below it the system's reason (UTF-8,
// written in code page 866) when there is one, broken at its spaces into
// lines that fit the screen.
std::string PortMessage(int16_t port, const std::string& what, const std::string& why);
// Whether OpenPort has opened the port (the exit handler's test).
bool PortOpen(const Link& link);
// Closes the port: stops reception and gives the device back as it was found.
void ClosePort(Link& link);

// Writes b if the device takes it and adds it to the echo expected back;
// when it does not, waits until it may (at most to the next tick edge) and
// returns false with nothing written.
bool SendByte(Link& link, uint8_t b);
// Sends the bytes of s in one write where the device takes them whole, the
// rest as it takes them; the echo expected back is then s. False when the
// line has not taken all of s within one read window, as a line that does
// not take bytes is a dead one, or once the end is asked for (exit.h). None
// of the sends and reads ends the program: a Ctrl-C seen at a byte is a
// request, and the send or read stops at its next step.
bool SendFrame(Link& link, const std::string& s);
// True when b is a byte from the ECU; false when the ring was empty, or the
// byte taken was part of the echo or came before it.
bool GetByte(Link& link, uint8_t* b);
// The ECU's bytes of one read window.
std::string ReadReply(Link& link);
// The ECU's bytes until at least n are held or the read window closes.
// Either read takes at most 255 bytes and, once its window has closed, only
// the bytes waiting then; what keeps coming past that is thrown away. Either
// read stops early, with what it holds, once the end is asked for.
std::string ReadReplyN(Link& link, int n);
// ReadReplyN, and then until the line has been quiet for QuietMs after the
// answer's last byte: a byte that comes with or right after the answer is
// in it, which makes it longer than asked. With `unknown_as_longest`, a
// device whose latency timer cannot be read and that is no plain UART is
// taken to hold bytes back for the longest common timer
// (kLongestCommonTimerMs): a byte put into the answer may come a burst
// behind it.
std::string ReadReplyQuiet(Link& link, int n, bool unknown_as_longest = false);
// An FTDI converter's timer unless set lower, the longest in common use.
constexpr int kLongestCommonTimerMs = 16;
// How long the line must be quiet behind an answer: two byte times at baud
// (at least 1 ms), or the adapter's latency timer and 1 ms more where it is
// known (latency_timer_ms >= 0) and longer, since a USB converter hands bytes
// over in bursts.
int QuietMs(uint32_t baud, int latency_timer_ms);
// Whether the echo of the frame sent last came back whole with nothing
// ahead of it: the line was quiet behind the answer before, which confirms
// that answer.
bool EchoCameClean(const Link& link);
// When the read took the last byte of that echo (monotonic time); 0 when
// it has not come back whole.
uint64_t EchoCameBackNs(const Link& link);
// Whether the device was there for the frame sent last: while the adapter
// is gone, what is sent goes nowhere, and nothing comes back that is an
// answer of the line's (the request's reply then counts for nothing).
bool DeviceWasThere(const Link& link);

// The receive path: stores one byte in the ring (called by the device's wait).
void RxInterrupt(Link& link, uint8_t byte);

// Writes CR LF, the message and a line end, then ends the program with code.
// Does not return; called from the connection's start, never from a read.
[[noreturn]] void LinkFatal(const std::string& message, int code);

// Inspection for tests.
int RxCount(const Link& link);    // unread bytes in the ring
int EchoCount(const Link& link);  // bytes of the expected echo not yet seen back

}  // namespace tolv::link
