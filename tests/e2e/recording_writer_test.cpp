// The recordings never stop the tester, as a user meets them: a FIFO whose
// reader is stopped, a disk that fills; and the marks a mechanic makes on the
// live page, found again in the CSV, the trace and the plot.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "tests/e2e/disks.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kTolvPlot = TOLV_PLOT;

// ecu-sim OPTIONS -- tolv, with the tester's stderr (the notes after the end)
// going to err.
std::vector<std::string> TolvWithNotesTo(const std::string& err,
                                         std::vector<std::string> sim_options = {}) {
  std::vector<std::string> argv{kEcuSimBin};
  argv.insert(argv.end(), sim_options.begin(), sim_options.end());
  argv.insert(argv.end(), {"--", "/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTolvBin, err});
  return argv;
}

// Pumps the tester for ms milliseconds.
void PumpFor(Terminal& t, int ms) {
  const Clock::time_point until = Clock::now() + Millis(ms);
  PumpUntil(
      t, [] {}, [&] { return Clock::now() >= until; }, Millis(ms + 1000));
}

// The rows of a CSV whose mark column holds a number: (row index, mark).
std::vector<std::pair<size_t, int>> MarkedRows(const std::vector<std::string>& rows) {
  std::vector<std::pair<size_t, int>> marked;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = FieldsOf(rows[i]);
    if (!fields.empty() && !fields.back().empty()) marked.emplace_back(i, std::stoi(fields.back()));
  }
  return marked;
}

TEST(RecordingWriterTest, KeysOnTheLivePageAreMarksInTheCsvTheTraceAndThePlot) {
  TempDir dir;
  const std::string trace = dir.File("t");
  const std::string csv = dir.File("c.csv");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_TRACE=" + trace, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));
  // Space when the engine stumbles, a letter, a function key: each rebuilds
  // the page and is a mark.
  t.Type(" ");
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, 300);
  t.Type("x");
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, 300);
  t.Press(Key::kF1);
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, 300);
  EXPECT_EQ(EndWithEsc(t), 0);

  const std::vector<std::string> rows = Lines(csv);
  const auto marked = MarkedRows(rows);
  ASSERT_EQ(marked.size(), 3u) << Contents(csv).substr(0, 2000);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(marked[size_t(n - 1)].second, n);
  // Rows before and after each mark: the mark stands on the row after the key.
  EXPECT_GT(marked[0].first, 1u);
  EXPECT_LT(marked[2].first, rows.size() - 1);

  ReadTrace(trace);
  std::vector<std::string> marks;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with("# mark ")) marks.push_back(line);
  }
  ASSERT_EQ(marks.size(), 3u);
  const char* kKeys[] = {"SPACE", "X", "F1"};
  for (size_t i = 0; i < 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(marks[i], m, std::regex(R"(# mark (\d+\.\d{6}) (\d) (\S+))")))
        << marks[i];
    EXPECT_EQ(m[2].str(), std::to_string(i + 1));
    EXPECT_EQ(m[3].str(), kKeys[i]);
    // The mark comes before the row that carries it, on the same clock.
    EXPECT_LE(std::stod(m[1].str()), std::stod(FieldsOf(rows[marked[i].first])[1]) + 0.0005);
  }

  if (!OnPath("gnuplot")) GTEST_SKIP() << kNoGnuplot;
  const std::string svg = dir.File("marks.svg");
  Terminal plot;
  ASSERT_TRUE(plot.Start({"/bin/sh", kTolvPlot, csv, svg}));
  ASSERT_EQ(plot.WaitExit(Millis(120000)), 0);
  const std::string picture = Contents(svg);
  for (const char* label : {"mark 1", "mark 2", "mark 3"}) {
    EXPECT_NE(picture.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(picture.find("mark 4"), std::string::npos);
}

// The Time row of the live page as a number of seconds.
double ShownTime(Terminal& t) {
  const std::string text = t.Text(52, 4, 8);
  return text.find_first_not_of(' ') == std::string::npos ? -1 : std::stod(text);
}

TEST(RecordingWriterTest, AFifoWhoseReaderIsStoppedNeverHoldsTheLivePage) {
  TempDir dir;
  const std::string fifo = dir.File("values.csv");
  const std::string got = dir.File("got.csv");
  const std::string trace = dir.File("t");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open while the reader starts, so that the tester finds one.
  int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  const pid_t reader = fork();
  if (reader == 0) {
    const int in = open(fifo.c_str(), O_RDONLY);
    const int out = open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char buf[4096];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
      if (write(out, buf, static_cast<size_t>(n)) != n) _exit(1);
    }
    _exit(0);
  }
  ASSERT_GT(reader, 0);
  Terminal t;
  ASSERT_TRUE(t.Start(TolvWithNotesTo(dir.File("err"), {"--counter-start", "0"}),
                      {"TOLV_CSV=" + fifo, "TOLV_TRACE=" + trace}));
  ASSERT_TRUE(WaitForLivePage(t));
  close(keeper);
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return Lines(got).size() > 20; }, Millis(20000)));
  kill(reader, SIGSTOP);
  // The pipe fills within seconds; the page goes on all the same.
  double last = ShownTime(t);
  for (int sample = 0; sample < 4; ++sample) {
    PumpFor(t, 5000);
    const double now = ShownTime(t);
    EXPECT_GT(now, last) << "sample " << sample;
    last = now;
  }
  const size_t before = Lines(got).size();
  kill(reader, SIGCONT);
  EXPECT_TRUE(PumpUntil(
      t, [] {}, [&] { return Lines(got).size() > before + 20; }, Millis(20000)));
  EXPECT_EQ(EndWithEsc(t), 0);
  int status = -1;
  for (int i = 0; i < 500 && waitpid(reader, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (!WIFEXITED(status)) {
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
    ADD_FAILURE() << "the reader did not end";
  }

  // What the reader got is whole rows, never a row cut.
  const std::vector<std::string> rows = Lines(got);
  ASSERT_GT(rows.size(), 40u);
  EXPECT_TRUE(rows.front().starts_with("wall_time,elapsed_s,"));
  for (const std::string& row : rows) EXPECT_EQ(FieldsOf(row).size(), 18u) << row;
  // The trace counts the rows lost, and so does the note after the end.
  ReadTrace(trace);
  const std::string text = Contents(trace);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(text, m,
                        std::regex(R"(# lost in all TOLV_CSV (\d+) rows \d+ bytes from )"
                                   R"(\d+\.\d{6} to \d+\.\d{6}: the reader did not keep up)")))
      << text.substr(text.size() > 600 ? text.size() - 600 : 0);
  EXPECT_GT(std::stoul(m[1].str()), 100u);
  EXPECT_NE(text.find("\n# lost TOLV_CSV "), std::string::npos);
  const std::string err = Unwrapped(Contents(dir.File("err")));
  EXPECT_NE(err.find("tolv: TOLV_CSV=" + fifo + ": " + m[1].str() + " rows ("), std::string::npos)
      << err;
}

TEST(RecordingWriterTest, OnAFullDiskTheTraceEndsWithWhatWasLostAndTheNoteSaysSo) {
  TempDir dir;
  // 64 KiB: a few seconds of the recordings.
  TestDisk disk(dir.File("tiny"), "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string trace = dir.File("tiny/t");
  const std::string csv = dir.File("tiny/c.csv");
  const std::string report = dir.File("tiny/r.html");
  Terminal t;
  ASSERT_TRUE(t.Start(TolvWithNotesTo(dir.File("err")),
                      {"TOLV_TRACE=" + trace, "TOLV_CSV=" + csv, "TOLV_REPORT=" + report}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(PumpUntil(
      t, [] {}, [&] { return disk.FreeBytes() < 20000; }, Millis(60000)));
  // Full now: batches of the live values no longer fit.
  PumpFor(t, 3000);
  EXPECT_EQ(EndWithEsc(t), 0);

  ReadTrace(trace);
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines.back().starts_with("# end ")) << lines.back();
  bool told = false;
  for (const std::string& line : lines) {
    told = told || std::regex_match(line, std::regex(R"(# lost in all TOLV_TRACE \d+ lines \d+ )"
                                                     R"(bytes from .*: No space left on device)"));
  }
  EXPECT_TRUE(told) << lines[lines.size() - 2];
  for (const std::string& row : Lines(csv)) EXPECT_EQ(FieldsOf(row).size(), 18u) << row;
  const std::string err = Unwrapped(Contents(dir.File("err")));
  EXPECT_NE(err.find("tolv: TOLV_TRACE=" + trace + ": "), std::string::npos) << err;
  EXPECT_NE(err.find(" lines ("), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  // The report is there whole, or not at all and the note says so.
  const std::string page = Contents(report);
  if (err.find("tolv: TOLV_REPORT=" + report + ": not written: No space left on device\n") ==
      std::string::npos) {
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>") && page.ends_with("</html>\n")) << page.size();
  } else {
    EXPECT_FALSE(PathExists(report));
  }
  // So is session.json beside it: whole and valid, or absent; never cut.
  const std::string record = dir.File("tiny/session.json");
  if (PathExists(record)) {
    EXPECT_TRUE(ValidSession(record));
  } else {
    EXPECT_NE(err.find("tolv: session.json=" + record + ": not written: No space left on device\n"),
              std::string::npos)
        << err;
  }
  // And the start said that the disk had less room than an hour of them takes.
  EXPECT_NE(err.find("tolv: only 0 MB were free for the recordings beside " + trace +
                     " at the start, less than an hour of them takes (about "),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace e2e
