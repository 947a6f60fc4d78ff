// The recordings as a mechanic makes them: the line trace (TOLV_TRACE) and
// the live values (TOLV_CSV) written by the real tester against the
// simulated ECU, complete on every way out, refused at start when they cannot
// be created; a recorded run played back through the simulator; the plot.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "recordings/live_csv.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kTolvPlot = TOLV_PLOT;
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";

const Bytes kIdentFrame = {0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kLogFrame = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
const Bytes kFarewellFrame = {0x09, 0x86, 0x04, 0x00, 0x00, 0x93};

// Runs tolv-plot under a terminal, as a user does; its exit status.
int RunPlot(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            Terminal* shown = nullptr) {
  Terminal own;
  Terminal& t = shown ? *shown : own;
  std::vector<std::string> argv = {"/bin/sh", kTolvPlot};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!t.Start(argv, env)) return kNotEnded;
  return t.WaitExit(Millis(120000));
}

TEST(RecordingTest, TheLiveSecondsGoToTheTraceAndTheCsvAndThePlotNamesEveryValue) {
  TempDir dir;
  const std::string trace = dir.File("t");
  const std::string csv = dir.File("c.csv");
  // An older trace is replaced; a new file gets the user's umask.
  std::ofstream(trace) << std::string(100000, 'x') << "\n";
  Terminal t;
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", "umask 027; exec \"$@\"", "sh", kEcuSimBin, "--word",
                       "1=800", "--word", "5=0xFFEC", "--", kTolvBin},
                      {"TOLV_TRACE=" + trace, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));
  // Three seconds on the live page, and at least 250 log reads recorded.
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(PumpUntil(
      t, [] {}, [&] { return Clock::now() - start >= Millis(3000) && Lines(csv).size() > 250; },
      Millis(60000)));
  EXPECT_EQ(EndWithEsc(t), 0);

  const std::vector<TraceEvent> events = ReadTrace(trace);
  ASSERT_FALSE(events.empty());
  const auto exchanges = Exchanges(events);
  const Bytes ident_answer = {0x09, 0x24, 0x02, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x03, 0x00};
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.front().first, kIdentFrame);
  EXPECT_EQ(AfterEcho(kIdentFrame, exchanges.front().second), ident_answer);
  int log_reads = 0;
  for (const auto& [frame, back] : exchanges) {
    if (frame.size() >= 2 && frame[1] == 0x84) {
      EXPECT_EQ(frame, kLogFrame);
      ++log_reads;
    }
  }
  EXPECT_GE(log_reads, 250);
  EXPECT_EQ(exchanges.back().first, kFarewellFrame);
  EXPECT_EQ(AfterEcho(kFarewellFrame, exchanges.back().second), (Bytes{0x09, 0x09}));

  const std::vector<std::string> rows = Lines(csv);
  ASSERT_GT(rows.size(), 250u);
  const std::vector<std::string> header = FieldsOf(rows.front());
  ASSERT_EQ(header.size(), 18u) << rows.front();
  EXPECT_EQ(header[0], "wall_time");
  EXPECT_EQ(header[1], "elapsed_s");
  EXPECT_EQ(header[3], "rpm [1/мин]");
  EXPECT_EQ(header[7], "ect [°C]");
  EXPECT_EQ(header[17], "mark");
  const std::regex wall_time(std::string(kTimePattern) + R"(\.\d{3}[+-]\d\d:\d\d)");
  // The seconds since the port was opened, on the trace's clock: within the
  // trace's first and last event, never going back.
  double last_elapsed = events.front().seconds - 0.001;
  // The wall time and the seconds since the port opened are read together,
  // so they keep one distance to the millisecond: a row with the milliseconds
  // or the second of another row moves it by up to a second.
  double least_gap = 1e9;
  double most_gap = -1e9;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> row = FieldsOf(rows[i]);
    ASSERT_EQ(row.size(), 18u) << "row " << i << ": " << rows[i];
    ASSERT_TRUE(std::regex_match(row[0], wall_time)) << rows[i];
    ASSERT_TRUE(std::regex_match(row[1], std::regex(R"(\d+\.\d{3})"))) << rows[i];
    const double elapsed = std::stod(row[1]);
    const double wall = 3600 * std::stoi(row[0].substr(11, 2)) +
                        60 * std::stoi(row[0].substr(14, 2)) + std::stod(row[0].substr(17, 6));
    // Read across midnight, the day's seconds go on.
    const double gap = std::fmod(wall - elapsed + 86400, 86400);
    least_gap = std::min(least_gap, gap);
    most_gap = std::max(most_gap, gap);
    EXPECT_LE(last_elapsed, elapsed) << rows[i];
    EXPECT_LE(elapsed, events.back().seconds) << rows[i];
    last_elapsed = elapsed;
    EXPECT_EQ(row[3], "800.0") << rows[i];
    EXPECT_EQ(row[7], "-20.0") << rows[i];
    EXPECT_EQ(row[16], "77.1") << rows[i];
    EXPECT_EQ(row[17], "") << rows[i];
  }
  EXPECT_LT(most_gap - least_gap, 0.25) << "wall time against elapsed time";
  struct stat st {};
  ASSERT_EQ(stat(csv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  if (!OnPath("gnuplot")) GTEST_SKIP() << kNoGnuplot;
  const std::string svg = dir.File("out.svg");
  ASSERT_EQ(RunPlot({csv, svg}), 0);
  const std::string picture = Contents(svg);
  EXPECT_NE(picture.find("<svg"), std::string::npos);
  // Every value has its panel; the seconds, the ECU's time counter and the
  // marks are no values.
  for (size_t i = 3; i + 1 < header.size(); ++i) {
    EXPECT_NE(picture.find(header[i]), std::string::npos) << header[i];
  }
  EXPECT_EQ(picture.find(header[2]), std::string::npos) << header[2];
}

TEST(RecordingTest, WithoutGnuplotThePlotSaysWhatToInstall) {
  TempDir dir;
  Terminal t;
  EXPECT_EQ(RunPlot({dir.File("c.csv")}, {"PATH=" + dir.Path()}, &t), 1);
  EXPECT_TRUE(t.WaitForText("gnuplot is not installed; install the package gnuplot-nox"));
}

struct WayOut {
  const char* name;
  std::function<void(Terminal&)> act;
  int status;
  bool waits_for_enter;
};

void PrintTo(const WayOut& w, std::ostream* os) {
  *os << w.name;
}

const WayOut kWaysOut[] = {
    {"Esc", [](Terminal& t) { t.Press(Key::kEsc); }, 0, true},
    {"CtrlC", [](Terminal& t) { t.Type("\x03"); }, 255, true},
    {"Sigterm", [](Terminal& t) { t.Signal(SIGTERM); }, 128 + SIGTERM, false},
    {"Sighup", [](Terminal& t) { t.Signal(SIGHUP); }, 128 + SIGHUP, false},
    {"Sigquit", [](Terminal& t) { t.Signal(SIGQUIT); }, 128 + SIGQUIT, false},
};

class RecordingEndTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(RecordingEndTest, TheTraceAndTheCsvAreCompleteAfterIt) {
  const WayOut& w = GetParam();
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  const std::string trace = dir.File("t");
  const std::string csv = dir.File("c.csv");
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin},
                      {"TOLV_COM1=" + sim.LinePath(), "TOLV_TRACE=" + trace, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));
  w.act(t);
  if (w.waits_for_enter) {
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    t.Type("\r");
  }
  EXPECT_EQ(t.WaitExit(), w.status);
  EXPECT_EQ(sim.Stop(), 0);

  const auto events = ReadTrace(trace);
  const auto exchanges = Exchanges(events);
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back().first, kFarewellFrame);
  // The end comment carries the link's counts: on a clean line every frame
  // traced went out whole, and the echo of each came back whole; ESC ends
  // between exchanges, a signal or Ctrl-C may cut the last one short.
  const long frames = std::count_if(events.begin(), events.end(), [](auto& e) { return e.sent; });
  const std::string end = Lines(trace).back();
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(end, counts,
                                std::regex(R"( frames_sent=(\d+) echo_bytes=(\d+) )"
                                           R"(answers_passed=\d+ answers_no_data=\d+ )"
                                           R"(answers_failed=0 )")))
      << end;
  EXPECT_EQ(std::stol(counts[1].str()), frames) << end;
  const long echo_bytes = std::stol(counts[2].str());
  EXPECT_LE(echo_bytes, 6 * frames) << end;
  EXPECT_GE(echo_bytes, w.status == 0 ? 6 * frames : 6 * (frames - 1)) << end;
  EXPECT_EQ(AfterEcho(kFarewellFrame, exchanges.back().second), (Bytes{0x09, 0x09}));
  const std::string rows = Contents(csv);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), '\n');
  for (const std::string& row : Lines(csv)) EXPECT_EQ(FieldsOf(row).size(), 18u) << row;
  EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], 1);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, RecordingEndTest, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(RecordingTest, AFatalEndBeforeThePortOpenedStillEndsTheTrace) {
  TempDir dir;
  const std::string trace = dir.File("t");
  Terminal t;
  const std::string csv = dir.File("c.csv");
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + dir.File("no-such-adapter"),
                                   "TOLV_TRACE=" + trace, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(t.WaitForText("Port 1 not found"));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_EQ(lines.size(), 2u) << Contents(trace);
  EXPECT_TRUE(lines[0].starts_with("# tolv trace 1, no port opened, ")) << lines[0];
  EXPECT_EQ(lines[1], "# end 0.000000");
  // The CSV has its header row from its first byte, values or none.
  EXPECT_EQ(Contents(csv), recordings::LiveCsvHeader() + "\n");
}

struct BadPath {
  const char* variable;
  std::string (*path)(const TempDir& dir);
  const char* reason;
};

TEST(RecordingTest, APathThatCannotBeCreatedEndsTheProgramBeforeThePortOrTheScreen) {
  const BadPath kCases[] = {
      {"TOLV_TRACE", [](const TempDir& d) { return d.File("missing/t"); },
       "cannot create: No such file or directory"},
      {"TOLV_CSV", [](const TempDir& d) { return d.File("missing/c.csv"); },
       "cannot create: No such file or directory"},
      {"TOLV_TRACE", [](const TempDir& d) { return d.Path(); }, "cannot create: Is a directory"},
      {"TOLV_CSV", [](const TempDir& d) { return d.File("stats/c.csv"); },
       "cannot create: Not a directory"},
      // A symlink is never followed, whoever runs the tester: its target
      // stays as it was.
      {"TOLV_TRACE", [](const TempDir& d) { return d.File("victim.trace"); },
       "is a symbolic link; a recording never follows one"},
      {"TOLV_CSV", [](const TempDir&) { return std::string("/dev/null"); },
       "is a device, not a file"},
      {"TOLV_SESSIONS", [](const TempDir& d) { return d.File("target"); },
       "cannot make a session's folder: Not a directory"},
      // A FIFO nobody reads: said so, not "No such device or address".
      {"TOLV_CSV",
       [](const TempDir& d) {
         mkfifo(d.File("fifo").c_str(), 0600);
         return d.File("fifo");
       },
       "no program reads the FIFO"},
      {"TOLV_CSV_STYLE", [](const TempDir&) { return std::string("excel"); },
       "not a style of the CSV (spreadsheet, or unset for the default)"},
      {"TOLV_REPORT_LANG", [](const TempDir&) { return std::string("de"); },
       "not a language of the report (ru or en)"},
  };
  for (const BadPath& c : kCases) {
    TempDir dir;
    const std::string path = c.path(dir);
    SCOPED_TRACE(std::string(c.variable) + "=" + path);
    const std::string target = dir.File("target");
    std::ofstream(target) << "a file the user keeps\n";
    ASSERT_EQ(symlink(target.c_str(), dir.File("victim.trace").c_str()), 0);
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
    Terminal t;
    ASSERT_TRUE(t.Start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTolvBin, dir.File("err")},
                        {"TOLV_COM1=" + sim.LinePath(), std::string(c.variable) + "=" + path}));
    EXPECT_EQ(t.WaitExit(), 1);
    EXPECT_EQ(Contents(dir.File("err")),
              "tolv: " + std::string(c.variable) + "=" + path + ": " + c.reason + "\n");
    EXPECT_EQ(Contents(target), "a file the user keeps\n");
    // Nothing was drawn, and the port was never set up.
    EXPECT_FALSE(t.AltScreen());
    EXPECT_EQ(t.ScreenText().find_first_not_of(" \n"), std::string::npos) << t.Dump();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadStats(dir.File("stats"))["bytes_in"], 0);
  }
}

// The values of a CSV's rows: every field but the wall time and the seconds,
// with the decimal sign given read as a point.
std::vector<std::vector<std::string>> ValuesOf(const std::vector<std::string>& rows, char sep,
                                               char decimal) {
  std::vector<std::vector<std::string>> values;
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : rows[i] + sep) {
      if (c != sep) {
        field += c == decimal ? '.' : c;
        continue;
      }
      fields.push_back(field);
      field.clear();
    }
    values.emplace_back(fields.begin() + 2, fields.end());
  }
  return values;
}

TEST(RecordingTest, ASpreadsheetsCsvHoldsTheValuesOfTheDefaultOne) {
  TempDir dir;
  const std::string trace = dir.File("t"), sheet = dir.File("sheet.csv");
  Terminal recorded;
  ASSERT_TRUE(
      StartWithSim(recorded, dir, {}, {},
                   {"TOLV_TRACE=" + trace, "TOLV_CSV=" + sheet, "TOLV_CSV_STYLE=spreadsheet"}));
  ASSERT_TRUE(WaitForLivePage(recorded));
  EXPECT_TRUE(PumpUntil(
      recorded, [] {}, [&] { return Lines(sheet).size() > 150; }, Millis(30000)));
  EXPECT_EQ(EndWithEsc(recorded), 0);
  // The same answers again, played back from the run's trace, into the default CSV.
  const std::string plain = dir.File("plain.csv");
  Terminal replayed;
  ASSERT_TRUE(replayed.Start({kEcuSimBin, "--replay", trace, "--replay-once", "--", kTolvBin},
                             {"TOLV_CSV=" + plain}));
  ASSERT_TRUE(WaitForLivePage(replayed));
  const size_t rows = Lines(sheet).size();
  EXPECT_TRUE(PumpUntil(
      replayed, [] {}, [&] { return Lines(plain).size() >= rows - 5; }, Millis(30000)));
  EXPECT_EQ(EndWithEsc(replayed), 0);

  const std::string text = Contents(sheet);
  ASSERT_TRUE(
      text.starts_with("\xEF\xBB\xBF"
                       "wall_time;elapsed_s;Time [сек];rpm [1/мин];"))
      << text.substr(0, 80);
  const std::vector<std::string> sheet_rows = Lines(sheet);
  std::string header = Lines(plain).front();
  std::replace(header.begin(), header.end(), ',', ';');
  EXPECT_EQ(sheet_rows.front().substr(3), header);
  // Decimal commas, no point: 780,0 and 14,098 as the spreadsheet reads them.
  ASSERT_GT(sheet_rows.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      sheet_rows[1],
      std::regex(std::string(kTimePattern) + R"(\.\d{3}[+-]\d\d:\d\d;\d+,\d{3}(;-?\d+,\d+)+;;?)")))
      << sheet_rows[1];
  const auto in_sheet = ValuesOf(sheet_rows, ';', ',');
  const auto in_plain = ValuesOf(Lines(plain), ',', '.');
  ASSERT_GE(in_plain.size(), in_sheet.size() - 10);
  const size_t compared = std::min(in_sheet.size(), in_plain.size()) - 1;
  for (size_t i = 0; i < compared; ++i) {
    ASSERT_EQ(in_sheet[i], in_plain[i]) << "row " << i + 1;
  }
}

TEST(RecordingTest, AReplayOfWhatIsNoTraceFileIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, reason;
  } kCases[] = {
      {"/dev/zero", "is a device, not a trace file"},
      {fifo, "is a FIFO, not a trace file"},  // no writer: an open would wait for ever
      {dir.Path(), "is a directory, not a trace"},
  };
  for (const auto& c : kCases) {
    // Bounded far above what a refusal takes: /dev/zero read as a trace
    // would never end.
    EXPECT_EQ(RunToFiles({kEcuSimBin, "--replay", c.path, "--", "true"}, "", dir.File("err"),
                         Millis(10000)),
              1)
        << c.path;
    EXPECT_EQ(Contents(dir.File("err")), "ecu-sim: --replay: " + c.path + ": " + c.reason + "\n");
  }
}

// Waits for the fault list with the three faults and returns rows 1 to 24.
std::vector<std::string> FaultListScreen(Terminal& t) {
  EXPECT_TRUE(WaitForLivePage(t));
  t.Type("F");
  EXPECT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  EXPECT_TRUE(t.WaitForText("LoECT"));
  EXPECT_TRUE(t.WaitForText("HiMap"));
  EXPECT_TRUE(t.WaitForText("N_RFI"));
  std::vector<std::string> rows;
  for (int row = 1; row <= 24; ++row) rows.push_back(t.Row(row));
  return rows;
}

TEST(RecordingTest, AReplayedRunShowsTheRecordedValuesAndFaults) {
  TempDir dir;
  const std::string trace = dir.File("t");
  // Recorded from an ECU with its own version, stored faults, fixed values
  // and a line that garbles some answers.
  Terminal recorded;
  ASSERT_TRUE(StartWithSim(recorded, dir,
                           {"--ident", "3,4,7,3", "--faults", "0,19,33", "--word", "1=800",
                            "--word", "5=0xFFEC", "--corrupt", "0.05", "--noise", "0.05"},
                           {}, {"TOLV_TRACE=" + trace}));
  ASSERT_TRUE(WaitForLivePage(recorded));
  ASSERT_TRUE(recorded.WaitForTextAt(52, 5, "   800.0"));
  const std::vector<std::string> faults = FaultListScreen(recorded);
  recorded.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(recorded));
  EXPECT_EQ(EndWithEsc(recorded), 0);

  // Played back by a simulator whose own model has none of it.
  Terminal replayed;
  ASSERT_TRUE(replayed.Start({kEcuSimBin, "--replay", trace, "--", kTolvBin}));
  ASSERT_TRUE(replayed.WaitForText("connected to K5-TR V3.4 at 38400Bd via com1"));
  ASSERT_TRUE(WaitForLivePage(replayed));
  EXPECT_TRUE(replayed.WaitForTextAt(52, 5, "   800.0"));
  EXPECT_TRUE(replayed.WaitForTextAt(52, 9, "   -20.0"));
  EXPECT_EQ(FaultListScreen(replayed), faults);
  replayed.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(replayed));
  EXPECT_TRUE(replayed.WaitForTextAt(52, 5, "   800.0"));
  EXPECT_EQ(EndWithEsc(replayed), 0);
}

}  // namespace
}  // namespace e2e
