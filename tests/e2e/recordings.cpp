// The recordings as a user's tool reads them.
#include "tests/e2e/recordings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

namespace e2e {
// A path that cannot be opened gives the same empty string as an empty file; a caller that must
// tell the two apart checks that the file exists.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Text(const std::string& path) {
  // zlib reads a file that is not gzip as it stands.
  gzFile file = gzopen(path.c_str(), "rb");
  // A missing file gives empty text and records no failure, so a test may poll Lines() on a file
  // that another process has yet to create.
  if (file == nullptr) return "";
  std::string text;
  char buf[65536];
  // gzread returns 0 at the end and -1 on an error, and both end the loop; gzerror below tells
  // them apart, and the text read so far is returned either way.
  for (int n; (n = gzread(file, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  int err = Z_OK;
  gzerror(file, &err);
  EXPECT_TRUE(err == Z_OK || err == Z_STREAM_END) << path << ": the compressed data is not whole";
  gzclose(file);
  return text;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(Text(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Splits at each comma, quotes or not: "a,b," gives "a", "b" and "", and an empty row gives one
// empty field. On the last field comma is npos, and substr cuts the oversized count to what is
// left.
std::vector<std::string> FieldsOf(const std::string& row) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = row.find(',', from);
    fields.push_back(row.substr(from, comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = Lines(path);
  for (size_t i = 1; i < lines.size(); ++i) rows.push_back(FieldsOf(lines[i]));
  return rows;
}

double Number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character that cannot belong to the number, so "12.5 V" gives 12.5;
  // only when it took nothing at all is the result NaN.
  return end == text.c_str() ? std::nan("") : v;
}

std::vector<std::string> CellsOf(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t from = 0;;) {
    // The spaces belong to the separator, so a bar without them stays inside its cell.
    const size_t bar = line.find(" | ", from);
    cells.push_back(line.substr(from, bar - from));
    if (bar == std::string::npos) return cells;
    from = bar + 3;
  }
}

std::vector<TraceEvent> ReadTrace(const std::string& path) {
  const std::string text = Text(path);
  // Checked on the text because getline in Lines() returns an unfinished last line just like a
  // whole one.
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the last line is not whole: " << path;
  const std::vector<std::string> lines = Lines(path);
  std::vector<TraceEvent> events;
  // front() and back() below need at least one line.
  if (lines.empty()) {
    ADD_FAILURE() << "empty trace " << path;
    return events;
  }
  EXPECT_TRUE(
      std::regex_match(lines.front(), std::regex(R"(# tolv trace 1, .+, 38400 8N1, )" +
                                                 std::string(kTimePattern) + R"([+-]\d\d:\d\d)")))
      << lines.front();
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(# end \d+\.\d{6}(?: [a-z_]+=\d+)*)")))
      << lines.back();
  const std::regex event(R"((\d+\.\d{6}) (tx|rx)((?: [0-9A-F]{2})+))");
  // The end comment is listed too, since the loop below runs through the last line as well.
  const std::regex note(
      R"(# (device lost|device back|not recorded|not sent|mark|fault reads|lost|lost in all|share|end) .*)");
  // Only tx and rx lines are held to this order, and equal times pass; the times inside notes are
  // not compared.
  double last = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, event)) {
      TraceEvent e;
      e.seconds = std::stod(m[1].str());
      e.sent = m[2] == "tx";
      std::istringstream hex(m[3].str());
      // An unsigned, not a uint8_t: the stream would read a uint8_t as a single character instead
      // of a hex number.
      unsigned b;
      while (hex >> std::hex >> b) e.bytes.push_back(static_cast<uint8_t>(b));
      EXPECT_LE(last, e.seconds) << "line " << i + 1 << ": " << lines[i];
      last = e.seconds;
      events.push_back(std::move(e));
    } else {
      EXPECT_TRUE(std::regex_match(lines[i], note)) << "line " << i + 1 << ": " << lines[i];
    }
  }
  return events;
}

// Joins all rx events up to the next tx: tx A, rx 1, rx 2, tx B gives (A, 1 2) and (B, nothing).
// Bytes received before the first tx belong to no frame and are dropped.
std::vector<std::pair<Bytes, Bytes>> Exchanges(const std::vector<TraceEvent>& events) {
  std::vector<std::pair<Bytes, Bytes>> exchanges;
  for (const TraceEvent& e : events) {
    if (e.sent) {
      exchanges.push_back({e.bytes, {}});
    } else if (!exchanges.empty()) {
      Bytes& back = exchanges.back().second;
      back.insert(back.end(), e.bytes.begin(), e.bytes.end());
    }
  }
  return exchanges;
}

// What came back after the frame's whole echo; nothing when the echo never
// came back whole. Bytes before the echo may be the rest of an answer to an
// earlier frame, cut short by the end.
std::optional<Bytes> AfterEcho(const Bytes& frame, const Bytes& back) {
  const auto echo = std::search(back.begin(), back.end(), frame.begin(), frame.end());
  if (echo == back.end()) return std::nullopt;
  // An echo with nothing after it gives empty Bytes, which is not the nullopt of a missing echo.
  return Bytes(echo + static_cast<std::ptrdiff_t>(frame.size()), back.end());
}

std::string LiveTraceStart() {
  return "# tolv trace 1, /dev/ttyUSB0, 38400 8N1, 2026-12-22T14:03:11+01:00\n"
         "0.100000 tx 09 80 00 00 00 89\n"
         "0.101000 rx 09 80 00 00 00 89 09 24 02 00 0F 00 07 00 03 00\n"
         "0.200000 tx 09 85 FF CE F6 51\n"
         "0.201000 rx 09 85 FF CE F6 51 09 09\n";
}

std::string LiveLogRead(double at, const std::vector<uint16_t>& words) {
  constexpr size_t kLiveWords = 14;
  constexpr unsigned kAck = 0x09;
  std::string data;
  // The sum covers the ack and the data bytes, modulo 256. With words {1} it is 09 + 01 = 0A, so
  // the answer after the echo starts 09 0A 01 00.
  unsigned sum = kAck;
  char hex[8];
  for (size_t k = 0; k < kLiveWords; ++k) {
    // Missing words count as 0, and words past the fourteenth are ignored.
    const unsigned word = k < words.size() ? words[k] : 0;
    for (const unsigned b : {word & 0xFF, word >> 8}) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      data += hex;
      sum += b;
    }
  }
  char head[96];
  // Formatted last, because the sum stands before the data it is taken over.
  std::snprintf(head, sizeof head, "%.6f tx 09 84 00 00 0D 9A\n%.6f rx 09 84 00 00 0D 9A 09 %02X",
                at, at + 0.001, sum & 0xFF);
  return head + data + "\n";
}

std::string Unwrapped(const std::string& notes) {
  // Only a line break followed by six spaces is joined, so a new note that starts at the margin
  // keeps its own line.
  return std::regex_replace(notes, std::regex("\n {6}"), " ");
}

::testing::AssertionResult ValidSession(const std::string& path) {
  // The checker's messages go to a file beside the one checked, so that directory must be
  // writable: otherwise the child exits with 127 before python3 starts.
  const std::string err = path + ".schema-errors";
  const int status =
      RunToFiles({"python3", TOLV_SCHEMA_CHECK, TOLV_SESSION_SCHEMA, path}, "", err, Millis(60000));
  const std::string said = Contents(err);
  unlink(err.c_str());
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " is not valid (status " << status << "):\n"
                                       << said;
}

int RunToFiles(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
               Millis timeout) {
  // A copy, because execvp wants pointers to mutable characters and argv is const.
  std::vector<std::string> args = argv;
  std::vector<char*> c_args = CStrings(args);
  const pid_t pid = fork();
  if (pid == 0) {
    ResetSignals();
    const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves out the exit handlers and buffered output that the child inherited from the
    // test process.
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    execvp(c_args[0], c_args.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << Errno("fork");
    return kNotEnded;
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The wait after SIGKILL blocks, so the killed child is reaped before the return.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << argv.front() << " did not end within " << timeout.count() << " ms";
      return kNotEnded;
    }
    std::this_thread::sleep_for(Millis(10));
  }
  // A child ended by a signal gives 128 plus its number, as a shell reports it: SIGKILL (9) gives
  // 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace e2e
