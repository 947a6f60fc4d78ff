// The notes on the line after the end: the diagnosis decided from a run's
// counts, and the note on an adapter's latency timer read from a scratch
// sysfs tree.
#include "link/line_report.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tolv::link::LineCountsRecord;
using Lines = std::vector<std::string>;

// The namespace-scope strings below are built at run time in the order they stand here:
// kNothingBack splices in kPath and the case table copies both, so each must stay above what uses
// it.
const std::string kPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const std::string kNothingBack =
    "nothing came back on " + kPath +
    ", not even the echo of what was sent: is the adapter connected to the diagnostic line and "
    "powered? (an adapter without echo is not a single-wire K-line adapter)";
const std::string kEchoesOnly =
    "the line echoed every frame but the ECU never answered: is the ignition on, and is the "
    "diagnostic wire on the right pin?";

// `counts` comes with its bracket still open, as in "6 of 100 answers failed their checks (6%",
// and the text added here closes it.
std::string Failed(const std::string& counts) {
  return counts + "): the line is noisy or the adapter drops bytes";
}

// Counts of a run: frames, echo bytes, passed, failed, empty, losses.
LineCountsRecord Run(uint64_t frames, uint64_t echo, uint64_t passed, uint64_t failed,
                     uint64_t empty, uint64_t losses) {
  // All six arguments have the same type, so the compiler does not notice two that are swapped;
  // the order is the one named above.
  LineCountsRecord c;
  c.frames_sent = frames;
  c.echo_bytes = echo;
  c.answers_passed = passed;
  c.answers_failed = failed;
  c.answers_empty = empty;
  c.device_losses = losses;
  return c;
}

// The same with `no_data` of the answers without data (09 09), of the
// identification or of the log reads (of `log_reads`), and `stale` old log
// answers; and an adapter gone for `absent_ms`.
LineCountsRecord WithIdentNoData(LineCountsRecord c, uint64_t no_data) {
  // Added to the total, not assigned, so that this can be combined with WithLog: answers_no_data
  // covers both kinds, while ident_no_data and log_no_data hold each kind's share.
  c.answers_no_data += no_data;
  c.ident_no_data += no_data;
  return c;
}
LineCountsRecord WithLog(LineCountsRecord c, uint64_t log_reads, uint64_t no_data, uint64_t stale) {
  c.log_reads = log_reads;
  c.answers_no_data += no_data;
  c.log_no_data = no_data;
  c.answers_stale = stale;
  return c;
}
LineCountsRecord Absent(LineCountsRecord c, uint64_t absent_ms) {
  // The number of losses is not set here: a case needs it as Run's last argument too.
  c.device_absent_ms = absent_ms;
  return c;
}

// Serves both 12000 ms and 11600 ms, as the note gives the absence to the nearest second.
const std::string kGoneOnce =
    "the adapter was gone for 12 s, once (pulled out, a loose cable or a power dip): nothing was "
    "sent meanwhile";

struct DiagnosisCase {
  const char* name;
  LineCountsRecord counts;
  bool identified;
  // The whole list expected, in order; empty means that the run gets no note.
  Lines lines;
};

// The cases sit on both sides of each limit. The failed share is taken of passed plus failed
// answers: 5 of 100 is still clean, 6 of 100 is named, and 7 of 113 is 6.19%, written 6.2%. With
// 40 failed of 90 nothing is said, as the run is too short, yet 20 of 20 is named when the ECU was
// never identified. When all 20 failed answers were also empty, the echo count decides: 0 bytes
// means nothing came back, 120 (20 frames of 6) means echoes only. Log reads without data pass
// unnamed at 40 of 1000.
const DiagnosisCase kDiagnosisCases[] = {
    {"a clean run", Run(1000, 6000, 990, 10, 4, 0), true, {}},
    {"5% failed is still clean", Run(100, 600, 95, 5, 0, 0), true, {}},
    {"over 5% of 100",
     Run(100, 600, 94, 6, 0, 0),
     true,
     {Failed("6 of 100 answers failed their checks (6%")}},
    {"a share with a decimal",
     Run(113, 678, 106, 7, 2, 0),
     true,
     {Failed("7 of 113 answers failed their checks (6.2%")}},
    {"many failed, but under 100 requests", Run(90, 540, 50, 40, 0, 0), true, {}},
    {"nothing back, not even the echo", Run(20, 0, 0, 20, 20, 0), false, {kNothingBack}},
    {"echoes, but no answer", Run(20, 120, 0, 20, 20, 0), false, {kEchoesOnly}},
    {"answers that all failed",
     Run(20, 120, 0, 20, 5, 0),
     false,
     {Failed("20 of 20 answers failed their checks (100%")}},
    // An absent adapter is named as such, never as a noisy line: nothing
    // was sent while it was gone, so nothing failed.
    {"a noisy line and an adapter that went away",
     Absent(Run(1000, 6000, 800, 200, 150, 2), 42400),
     true,
     {Failed("200 of 1000 answers failed their checks (20%"),
      "the adapter was gone for 42 s in all, 2 times (pulled out, a loose cable or a power "
      "dip): nothing was sent meanwhile"}},
    {"echoes only and one loss",
     Absent(Run(30, 150, 0, 30, 30, 1), 12000),
     false,
     {kEchoesOnly, kGoneOnce}},
    {"a loss in a clean run is named",
     Absent(Run(1000, 6000, 990, 10, 10, 1), 11600),
     true,
     {kGoneOnce}},
    {"a loss of under a second",
     Absent(Run(1000, 6000, 990, 10, 10, 1), 300),
     true,
     {"the adapter was gone for under a second, once (pulled out, a loose cable or a power dip): "
      "nothing was sent meanwhile"}},
    {"ended before any answer was weighed", Run(1, 6, 0, 0, 0, 0), false, {}},
    {"the port opened, nothing sent", {}, false, {}},
    // An ECU that answers without data is named so.
    {"the identification answered 09 09 only",
     WithIdentNoData(Run(40, 240, 0, 0, 0, 0), 40),
     false,
     {"the ECU answered its identification 40 times, never with its version: only 09 09, an "
      "answer without data"}},
    {"every log read answered 09 09",
     WithLog(Run(953, 5718, 1, 0, 0, 0), 952, 952, 0),
     true,
     {"the ECU answered 952 of 952 log reads without data (09 09 alone): their values stood "
      "blank"}},
    {"a few log reads answered 09 09",
     WithLog(Run(1000, 6000, 960, 0, 0, 0), 1000, 40, 0),
     true,
     {}},
    {"many old log answers",
     WithLog(Run(1000, 6000, 900, 0, 0, 0), 1000, 0, 100),
     true,
     {"100 of 1000 log answers were old ones (the ECU's time counter had not moved on, or the "
      "tester was held up): they were not shown"}},
};

TEST(LineReportTest, TheDiagnosisFollowsFromTheCounts) {
  for (const DiagnosisCase& c : kDiagnosisCases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists, so an extra line or a changed order fails too: the noisy line comes
    // ahead of the lost adapter.
    EXPECT_EQ(tolv::link::LineDiagnosis(c.counts, c.identified, kPath), c.lines);
  }
}

namespace fs = std::filesystem;

// A scratch sysfs tree and a device reached through a by-id symlink.
class ScratchSysfs {
 public:
  explicit ScratchSysfs(const char* timer) {
    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char pattern[] = "/tmp/line_report_test_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    fs::create_directories(root_ + "/dev/serial/by-id");
    std::ofstream(root_ + "/dev/ttyUSB0") << "";
    // A relative target is resolved from the link's own directory: two steps up from
    // dev/serial/by-id is dev, where ttyUSB0 lies.
    fs::create_symlink("../../ttyUSB0", root_ + "/dev/serial/by-id/usb-FTDI-if00-port0");
    // With a null `timer` the device and its link exist but the latency_timer file does not.
    if (timer == nullptr) return;
    fs::create_directories(Timer().parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before Read looks for it.
    std::ofstream(Timer()) << timer;
  }
  ~ScratchSysfs() {
    std::error_code ignored;
    // root_ is empty when mkdtemp failed, and then there is nothing to remove. The overload with
    // an error code keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  serial::LatencyTimer Read() const {
    return serial::ReadLatencyTimer(root_ + "/dev/serial/by-id/usb-FTDI-if00-port0",
                                    root_ + "/sys");
  }
  fs::path Timer() const { return root_ + "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"; }

 private:
  std::string root_;
};

TEST(LineReportTest, ALatencyTimerOver2MsGetsTheNoteWithTheCommandThatSetsIt) {
  const ScratchSysfs sixteen("16\n");
  // The command in the note must name the very file the value was read from, so the expected text
  // takes its path from the scratch tree.
  EXPECT_EQ(tolv::link::LatencyNote(sixteen.Read()),
            "the latency timer of ttyUSB0 is 16 ms: the live page gets about 63 readings a "
            "second with it, 65% of what the line carries (about 89 at 1 ms); set it to 1 ms "
            "with: echo 1 | sudo tee " +
                sixteen.Timer().string() +
                " (until the adapter is plugged in again; the udev rule 60-tolv.rules sets it at "
                "every plug)");

  // 2 ms is the largest timer that gets no note. The cast gives all three elements one type; a
  // bare nullptr would leave the list's type undeducible.
  for (const char* timer : {"1\n", "2\n", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(timer ? timer : "no timer");
    const ScratchSysfs tree(timer);
    EXPECT_EQ(tolv::link::LatencyNote(tree.Read()), "");
  }
}

// The rate the note names: the measured figure at 16 ms, and never more for
// a slower timer.
long ReadingsInNote(int ms) {
  // The timer is filled in by hand, so no scratch tree is needed for each value.
  const std::string note = tolv::link::LatencyNote({ms, "ttyUSB0", "/sys/x/latency_timer"});
  const size_t at = note.find("gets about ");
  long readings = -1;
  // Either a missing phrase or a missing number gives -1, which no real rate can be.
  if (at == std::string::npos || std::sscanf(note.c_str() + at, "gets about %ld", &readings) != 1)
    return -1;
  return readings;
}

TEST(LineReportTest, TheRateInTheNoteFallsAsTheTimerGrows) {
  // 3 ms is the first whole value over the limit, so the first with a note to read.
  long before = ReadingsInNote(3);
  // Stops the test here: with -1 in `before`, every comparison in the loop would fail as well.
  ASSERT_GT(before, 0);
  for (int ms = 4; ms <= 255; ++ms) {
    SCOPED_TRACE(ms);
    const long readings = ReadingsInNote(ms);
    // Needed beside the next check, which a missing note's -1 would pass.
    EXPECT_GT(readings, 0);
    // Equal is allowed because the note gives whole numbers, and neighbouring timers can round to
    // the same one.
    EXPECT_LE(readings, before);
    before = readings;
  }
  // Past the figures measured, a read waits out the whole timer.
  EXPECT_EQ(ReadingsInNote(250), 4);
}

}  // namespace
