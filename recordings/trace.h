// The line trace, TOLV_TRACE=FILE: every byte on the line both ways, with its
// time in seconds since the port was opened, one event a line:
//
//   # tolv trace 1, /dev/ttyUSB0, 38400 8N1, 2026-12-22T14:03:11+01:00
//   0.165012 tx 09 80 00 00 00 89
//   0.166590 rx 09 80 00 00 00 89 09 31 02 00 0F 00 07 00 03 00
//   # end 12.345678
//
// tx is one frame as the tester sent it; rx the bytes of one read of the
// line, echoes included, at the time they came. Comment lines mark a device
// that went away or came back, bytes the trace had no room for, a key the
// user pressed as a mark, lines a recording could not write, and the end.
// The receive path never waits on the disk: it puts each read into a fixed
// buffer, which is written to the file once the next request has left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recordings {

// Creates the file named by TOLV_TRACE (nothing to do when it is unset or
// empty) and arranges for the end comment on every way out. False with one
// line in why (the variable, the path, the reason) when it cannot be created.
bool StartTrace(std::string* why);
bool Tracing();

// The port is open on path at baud: times count from here. Writes the header
// on the first call.
void TraceLineOpened(const std::string& path, uint32_t baud);
// Nanoseconds since the port was opened (0 before).
int64_t TraceNow();

// The receive path: the bytes of one read; the device gone, back again. When
// the buffer is full the bytes are counted, not recorded, and the receive
// path goes on.
void TraceReceived(const uint8_t* bytes, size_t n);
void TraceDeviceLost();
void TraceDeviceBack();

// A frame as sent, `taken` of its `n` bytes taken by the device,
// the first at `at` (TraceNow before it went out).
void TraceSent(const uint8_t* bytes, size_t n, size_t taken, int64_t at);
// A comment line (`# mark ...`, `# lost ...`) at this moment.
void TraceComment(const std::string& line);
// The trace's part of WriteRecordings (once a request has left):
// once the file is due for a write (see LinesDue), takes every event so far,
// in time order, and writes them; until then only keeps the buffer from
// filling (TraceKeepUp).
void TraceWritePending();
// Inside an exchange: takes the events into lines once the
// buffer is nearly full; the file is not written.
void TraceKeepUp();
// Words the end comment carries after its time (the link's counts of the
// run, "frames_sent=12 ..."), set before the end.
void SetTraceEndFields(const std::string& fields);
// Writes what is pending and the end comment, and closes. Runs on every way
// out as a step of the end (exit.h); later calls do nothing.
void EndTrace();

// The lines of the trace.
std::string TraceSeconds(int64_t ns);  // 12.345678
std::string TraceBytesLine(int64_t at, const char* direction, const uint8_t* bytes, size_t n);
// The end comment: `# end`, the seconds since the port was opened, and the
// fields, if any.
std::string TraceEndComment(int64_t at, const std::string& fields = "");

}  // namespace recordings
