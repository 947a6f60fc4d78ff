// A recorded run played back: the simulator answers from the line trace that
// the tester writes with TOLV_TRACE instead of from its model. Each request
// frame gets the answer recorded after the same frame's echo, in recorded
// order per frame; an answer goes out no earlier than the recorded time since
// the answer before it, so the tester runs at the recorded pace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct RecordedAnswer {
  // What came after the frame's echo, up to the next frame; empty where the
  // echo never came back whole or nothing followed it (silence).
  std::vector<uint8_t> bytes;
  // Seconds from the answer before it (of any frame) to this one; 0 for the
  // first and for silence.
  double delay = 0.0;
};

// Every frame the tester sent, with its answers in the order recorded.
struct ReplayTrace {
  std::map<std::vector<uint8_t>, std::vector<RecordedAnswer>> answers;
};

// The longest line a trace can hold (a header with a long device path), and
// the largest trace: anything longer or larger is no trace.
inline constexpr size_t kMaxTraceLine = 8192;
inline constexpr long long kMaxTraceBytes = 2LL << 30;

// Reads a trace: the header line `# tolv trace 1, ...`, comment lines, and
// event lines `SECONDS tx|rx HH HH ...` (seconds with six decimals, bytes in
// upper-case hex), each ended by a line end. False with `NAME:LINE: what is
// wrong` in *why at the first line that is not so; *out is then incomplete.
bool ParseTrace(std::istream& in, const std::string& name, ReplayTrace* out, std::string* why);
// ParseTrace of the file at path, plain or gzip-compressed (a session's
// line.trace.gz); also false, at once, when it cannot be read, is not a
// regular file (a FIFO, a device, a directory) or is larger than
// kMaxTraceBytes, and at its end when the compressed data is cut short. Memory grows with the
// answers recorded, never with a line: a line longer than kMaxTraceLine is refused with its number.
bool LoadTrace(const std::string& path, ReplayTrace* out, std::string* why);

// Answers from trace from now on, in place of the model. A frame whose
// answers are used up gets its last one again, or silence when once is set;
// a frame never recorded gets silence. Undone by StartEcuProtocol.
void StartReplay(ReplayTrace trace, bool once);

}  // namespace sim
