// The recordings as a user's tool reads them: files, CSV rows, the line
// trace's events and what came back after each frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;

// A wall time as the recordings write it, without its fraction and offset.
inline constexpr const char* kTimePattern = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)";

// A file's bytes as they are.
std::string Contents(const std::string& path);
// Its text: uncompressed where it is gzip (a session's line.trace.gz), as it
// is otherwise; the lines of that text.
std::string Text(const std::string& path);
std::vector<std::string> Lines(const std::string& path);
// The fields of a CSV row without quotes; an empty last field counts.
std::vector<std::string> FieldsOf(const std::string& row);
// The CSV's rows without its header, as fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& path);
// The CSV's columns: wall_time, elapsed_s, then the live page's rows 1-14.
inline constexpr size_t kElapsedColumn = 1;
inline constexpr size_t kTimeColumn = 2;
// The value of a CSV field, a report's cell or a screen field, or NaN when
// it is no number.
double Number(const std::string& text);
// The cells of a table row as the HTML check prints it ("a | b | c").
std::vector<std::string> CellsOf(const std::string& line);

// One event line of a trace.
struct TraceEvent {
  double seconds = 0;
  bool sent = false;
  Bytes bytes;
};

// The trace (plain or gzip) read as a user's tool would read it: every line whole and of a
// known form, the header first and the end comment last, times never going
// back. Records a failure for each line that is not so.
std::vector<TraceEvent> ReadTrace(const std::string& path);
// What came back after each frame sent, up to the next: echo and answer.
std::vector<std::pair<Bytes, Bytes>> Exchanges(const std::vector<TraceEvent>& events);
// What came back after the frame's whole echo; nothing when the echo never
// came back whole.
std::optional<Bytes> AfterEcho(const Bytes& frame, const Bytes& back);

// A trace for the simulator to play back (ecu-sim --replay), written as the
// tester writes one: its first lines, the header, the identification (K5-TR
// V2.15) and the live page's StLOG, each answered 1 ms after its frame;
std::string LiveTraceStart();
// then one log read of the live page per call, sent at `at` seconds and
// answered 1 ms later with `words` (the time counter first, each word low
// byte first), the rest of its 14 words 0.
std::string LiveLogRead(double at, const std::vector<uint16_t>& words);

// The notes after the end (stderr) with each note on one line: the lines a
// long note is wrapped into, indented under its text, joined again.
std::string Unwrapped(const std::string& notes);

// Success when the file at path is a session.json that Debian's
// python3-jsonschema finds valid against the schema in the repository.
::testing::AssertionResult ValidSession(const std::string& path);

// Runs argv with its output to the files out and err (empty: /dev/null);
// its exit status, or kNotEnded (and killed) when it did not end in time.
int RunToFiles(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
               Millis timeout);

}  // namespace e2e
