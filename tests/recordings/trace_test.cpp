// The line trace: its lines, the order of frames sent and bytes received, the
// buffer of the reads when it fills, and the end on every way out.
#include "recordings/trace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/exit.h"
#include "tests/scratch/test_files.h"

namespace {

using scratch::Contents;
using scratch::Lines;

const std::vector<uint8_t> kIdentFrame = {0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const std::vector<uint8_t> kLogFrame = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};

bool Matches(const std::string& line, const char* pattern) {
  return std::regex_match(line, std::regex(pattern));
}

// The forms of the lines, compiled once: a trace of thousands of lines is
// matched against them line by line.
const std::regex kRxLine(R"(\d+\.\d{6} rx((?: [0-9A-F]{2})+))");
const std::regex kTxLine(R"(\d+\.\d{6} tx( [0-9A-F]{2})+)");
const std::regex kNotRecorded(R"(# not recorded (\d+) bytes before \d+\.\d{6} .*)");
const std::regex kEnd(R"(# end \d+\.\d{6})");

// Ends the trace however the test is left, an assertion that fails included,
// so that the next test starts without it and the scratch directory goes with
// a closed file.
struct TraceEndedOnLeaving {
  TraceEndedOnLeaving() = default;
  TraceEndedOnLeaving(const TraceEndedOnLeaving&) = delete;
  TraceEndedOnLeaving& operator=(const TraceEndedOnLeaving&) = delete;
  ~TraceEndedOnLeaving() { recordings::EndTrace(); }
};

// A trace into dir/name, started as the tester starts it.
std::string StartTraceIn(const scratch::ScratchDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  setenv("TOLV_TRACE", path.c_str(), 1);
  std::string why;
  EXPECT_TRUE(recordings::StartTrace(&why)) << why;
  unsetenv("TOLV_TRACE");
  EXPECT_TRUE(recordings::Tracing());
  return path;
}

TEST(TraceTest, LinesHaveMicrosecondTimesAndUpperCaseHex) {
  const struct {
    int64_t ns;
    const char* text;
  } kTimes[] = {
      {0, "0.000000"},
      {999, "0.000000"},
      {165012345, "0.165012"},
      {12345678901, "12.345678"},
      {3600000000000, "3600.000000"},
  };
  for (const auto& c : kTimes) EXPECT_EQ(recordings::TraceSeconds(c.ns), c.text) << c.ns;
  EXPECT_EQ(recordings::TraceBytesLine(165012000, "tx", kIdentFrame.data(), kIdentFrame.size()),
            "0.165012 tx 09 80 00 00 00 89");
  const uint8_t odd[] = {0xAB, 0xFF, 0x0A};
  EXPECT_EQ(recordings::TraceBytesLine(1000, "rx", odd, 3), "0.000001 rx AB FF 0A");
  EXPECT_EQ(recordings::TraceEndComment(12345678000), "# end 12.345678");
  EXPECT_EQ(recordings::TraceEndComment(1000, "frames_sent=2 echo_bytes=12"),
            "# end 0.000001 frames_sent=2 echo_bytes=12");
}

TEST(TraceTest, FramesStandBeforeTheBytesThatCameAfterThemAndNotesKeepTheirPlace) {
  scratch::ScratchDir dir;
  const std::string path = StartTraceIn(dir, "trace");
  const TraceEndedOnLeaving ended;
  recordings::TraceLineOpened("/dev/ttyUSB0", 38400);
  const uint8_t stray = 0x55;
  recordings::TraceReceived(&stray, 1);  // before the frame went out
  recordings::TraceSent(kIdentFrame.data(), kIdentFrame.size(), kIdentFrame.size(),
                        recordings::TraceNow());
  const std::vector<uint8_t> back = {0x09, 0x80, 0x00, 0x00, 0x00, 0x89, 0x09, 0x09};
  recordings::TraceReceived(back.data(), back.size());
  recordings::TraceWritePending();
  // What is written so far is whole lines.
  EXPECT_EQ(Contents(path).back(), '\n');
  recordings::TraceDeviceLost();
  recordings::TraceDeviceBack();
  // The device took two bytes of this frame, sent (so it says) after the
  // notes and before the bytes that follow.
  const int64_t sent_at = recordings::TraceNow();
  const uint8_t late = 0x0D;
  recordings::TraceReceived(&late, 1);
  recordings::TraceSent(kLogFrame.data(), kLogFrame.size(), 2, sent_at);
  recordings::EndTrace();
  recordings::EndTrace();  // a second end changes nothing

  const std::vector<std::string> lines = Lines(path);
  const char* const kExpected[] = {
      R"(# tolv trace 1, /dev/ttyUSB0, 38400 8N1, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)",
      R"(\d+\.\d{6} rx 55)",
      R"(\d+\.\d{6} tx 09 80 00 00 00 89)",
      R"(\d+\.\d{6} rx 09 80 00 00 00 89 09 09)",
      R"(# device lost \d+\.\d{6})",
      R"(# device back \d+\.\d{6})",
      R"(\d+\.\d{6} tx 09 84)",
      R"(# not sent 00 00 0D 9A at \d+\.\d{6} \(the device took no more\))",
      R"(\d+\.\d{6} rx 0D)",
      R"(# end \d+\.\d{6})",
  };
  ASSERT_EQ(lines.size(), std::size(kExpected)) << Contents(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(Matches(lines[i], kExpected[i])) << i << ": " << lines[i];
  }
  // Times never go back within what the reads recorded.
  EXPECT_LE(std::stod(lines[1]), std::stod(lines[2]));
  EXPECT_LE(std::stod(lines[2]), std::stod(lines[3]));
}

TEST(TraceTest, WithoutTheVariableNothingIsRecorded) {
  unsetenv("TOLV_TRACE");
  std::string why;
  ASSERT_TRUE(recordings::StartTrace(&why));
  EXPECT_FALSE(recordings::Tracing());
  recordings::TraceLineOpened("/dev/ttyUSB0", 38400);
  recordings::TraceReceived(kIdentFrame.data(), kIdentFrame.size());
  recordings::TraceSent(kIdentFrame.data(), kIdentFrame.size(), kIdentFrame.size(), 0);
  recordings::TraceWritePending();
  recordings::EndTrace();
}

// Bytes numbered in order, one number a read: what the trace kept of them,
// and what it says it did not keep.
struct Kept {
  std::vector<uint32_t> numbers;  // of the reads recorded, in file order
  uint64_t recorded_bytes = 0;
  uint64_t not_recorded = 0;  // summed over the comments
  size_t frames = 0;          // tx lines
  bool in_time_order = true;  // the rx and tx lines, each time at or after the last
  bool ended = false;
};

Kept ReadNumbered(const std::string& path) {
  Kept k;
  double last = 0;
  for (const std::string& line : Lines(path)) {
    std::smatch m;
    const bool rx = std::regex_match(line, m, kRxLine);
    if (rx) {
      std::istringstream hex(m[1].str());
      std::vector<uint32_t> bytes;
      unsigned b;
      while (hex >> std::hex >> b) bytes.push_back(b);
      EXPECT_EQ(bytes.size(), 4u) << line;
      if (bytes.size() == 4) {
        k.numbers.push_back(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
      }
      k.recorded_bytes += bytes.size();
    } else if (std::regex_match(line, m, kNotRecorded)) {
      k.not_recorded += std::stoull(m[1].str());
    } else if (std::regex_match(line, kEnd)) {
      k.ended = true;
    } else if (std::regex_match(line, kTxLine)) {
      ++k.frames;
    } else {
      EXPECT_TRUE(line.starts_with("# ")) << line;
    }
    if (rx || line.find(" tx ") != std::string::npos) {
      const double at = std::stod(line);
      if (at < last) {
        ADD_FAILURE() << "back in time: " << line;
        k.in_time_order = false;
      }
      last = at;
    }
  }
  return k;
}

void ReceiveNumbered(uint32_t first, uint32_t count) {
  for (uint32_t n = first; n < first + count; ++n) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    recordings::TraceReceived(bytes, sizeof bytes);
  }
}

TEST(TraceTest, AFullBufferCountsWhatItCouldNotKeepAndStillTakesTheDeviceNotes) {
  scratch::ScratchDir dir;
  const std::string path = StartTraceIn(dir, "trace");
  const TraceEndedOnLeaving ended;
  recordings::TraceLineOpened("/dev/ttyUSB0", 38400);
  constexpr uint32_t kReads = 3000;  // far more than the buffer holds
  ReceiveNumbered(0, kReads);
  recordings::TraceDeviceLost();
  recordings::TraceWritePending();
  ReceiveNumbered(kReads, 10);
  ReceiveNumbered(kReads + 10, kReads);  // full again, lost up to the end
  recordings::EndTrace();

  const Kept k = ReadNumbered(path);
  EXPECT_TRUE(k.ended);
  EXPECT_EQ(k.recorded_bytes + k.not_recorded, (2 * kReads + 10) * 4u);
  EXPECT_GT(k.not_recorded, 0u);
  // The first reads are kept, in order, and those after the write as well.
  ASSERT_GT(k.numbers.size(), 10u);
  for (size_t i = 1; i < k.numbers.size(); ++i) EXPECT_LT(k.numbers[i - 1], k.numbers[i]);
  EXPECT_EQ(k.numbers.front(), 0u);
  EXPECT_NE(std::find(k.numbers.begin(), k.numbers.end(), kReads), k.numbers.end());
  const std::string text = Contents(path);
  EXPECT_NE(text.find("# device lost "), std::string::npos);
  // What was lost before the note is said before it.
  EXPECT_LT(text.find("# not recorded "), text.find("# device lost "));
}

// Runs an end in a child process and returns its exit status.
int EndInChild(const std::string& path, bool port_opened) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TOLV_TRACE", path.c_str(), 1);
    std::string why;
    if (!recordings::StartTrace(&why)) _exit(99);
    if (port_opened) {
      // A path with a line end in it still gives one header line.
      recordings::TraceLineOpened("/dev/ttyUSB0\n0.1 tx 09", 38400);
      recordings::TraceSent(kIdentFrame.data(), kIdentFrame.size(), kIdentFrame.size(),
                            recordings::TraceNow());
    }
    runtime::Halt(7);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TraceTest, EveryEndThroughTheExitChainWritesTheEnd) {
  scratch::ScratchDir dir;
  for (const bool port_opened : {true, false}) {
    const std::string path = dir.File(port_opened ? "opened" : "never");
    EXPECT_EQ(EndInChild(path, port_opened), 7);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(Matches(lines.front(), port_opened
                                           ? R"(# tolv trace 1, /dev/ttyUSB0\\x0A0\.1 tx 09, .*)"
                                           : R"(# tolv trace 1, no port opened, .*)"))
        << lines.front();
    EXPECT_EQ(lines.size(), port_opened ? 3u : 2u);
    EXPECT_TRUE(Matches(lines.back(), port_opened ? R"(# end \d+\.\d{6})" : R"(# end 0\.000000)"))
        << lines.back();
  }
}

}  // namespace
