// tolv-plot as a mechanic runs it on a recording: what it draws (a break
// where nothing was recorded, the title, the time axis, no panel for the
// ECU's time counter, the legend beside the data), the picture's kind by its
// name, two recordings side by side, a long recording thinned to what a
// picture shows without losing a spike, each value's axis no narrower than
// its unit asks, and a malformed file refused with one line.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "recordings/live_csv.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kTolvPlot = TOLV_PLOT;
constexpr const char* kHeader = "wall_time,elapsed_s,Time [сек],rpm [1/мин],Раб.вр. [час.],mark";
// The colour gnuplot draws the first line of a panel with.
constexpr const char* kDataPath = "<path stroke='rgb(148,   0, 211)'  d='";

// Rows of the short header every `step` seconds from `from`, `count` of them.
std::string Rows(double from, double step, int count) {
  std::string rows;
  char row[160];
  for (int i = 0; i < count; ++i) {
    const double t = from + i * step;
    std::snprintf(row, sizeof row, "2026-12-22T14:03:11.123+01:00,%.3f,%.3f,%.1f,77.1,\n", t, t,
                  780 + 20 * std::sin(t));
    rows += row;
  }
  return rows;
}

int Plot(const TempDir& dir, const std::string& csv, const std::string& out) {
  return RunToFiles({"/bin/sh", kTolvPlot, csv, out}, dir.File("said"), dir.File("err"),
                    Millis(120000));
}

int PlotWith(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"/bin/sh", kTolvPlot});
  return RunToFiles(args, dir.File("said"), dir.File("err"), Millis(120000));
}

// What tolv-plot says on success: the picture, its size, its panels.
std::string Wrote(const std::string& out, int panels) {
  return "tolv-plot: wrote " + out + " (1000 x " + std::to_string(60 + 150 * panels) + ", " +
         std::to_string(panels) + " panels)\n";
}

long Count(const std::string& text, char c) {
  return std::count(text.begin(), text.end(), c);
}

// The data lines of an SVG: each panel's path, as its moves and lines, the
// legend's sample line (a stroke right of the data, which ends at x 740)
// taken out.
std::vector<std::string> DataPaths(const std::string& svg) {
  std::vector<std::string> paths;
  for (size_t at = svg.find(kDataPath); at != std::string::npos; at = svg.find(kDataPath, at + 1)) {
    const size_t from = at + std::string(kDataPath).size();
    std::string path = svg.substr(from, svg.find('\'', from) - from);
    if (path.starts_with("M") && std::stod(path.substr(1)) > 740) {
      const size_t next = path.find('M', 1);
      path = next == std::string::npos ? "" : path.substr(next);
    }
    if (Count(path, 'L') > 1) paths.push_back(path);
  }
  return paths;
}

TEST(PlotTest, AGapInTheRecordingBreaksEveryLineAndThePictureIsTitled) {
  TempDir dir;
  const std::string csv = dir.File("drive.csv");
  // Two seconds, five on the fault pages with nothing recorded, two more.
  std::ofstream(csv) << kHeader << "\n" << Rows(1.0, 0.01, 200) << Rows(8.0, 0.01, 200);
  // The ECU from the session's record beside the CSV, as the tester writes it.
  std::ofstream(dir.File("session.json"))
      << "{\n  \"schema\": 1,\n  \"tester\": {\n    \"name\": \"TOLV\",\n    \"version\": "
         "\"V0.7r\",\n  },\n  \"ecu\": {\n    \"ident\": [\n      2\n    ],\n    \"version\": "
         "\"K5-TR V2.15\",\n    \"full_version\": \"K5-TR V3/2.7.15\"\n  }\n}\n";
  const std::string svg = dir.File("drive.svg");
  ASSERT_EQ(Plot(dir, csv, svg), 0) << Contents(dir.File("err"));
  EXPECT_EQ(Contents(dir.File("said")), Wrote(svg, 2));
  const std::string picture = Contents(svg);
  const std::vector<std::string> paths = DataPaths(picture);
  // rpm and the operating time: no panel for the ECU's time counter.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(picture.find("Time [сек]"), std::string::npos);
  for (const std::string& path : paths) EXPECT_EQ(Count(path, 'M'), 2) << path.substr(0, 200);
  EXPECT_NE(picture.find("drive.csv, K5-TR V2.15, 2026-12-22"), std::string::npos);
  EXPECT_NE(picture.find("seconds since the port was opened"), std::string::npos);

  // Without the gap, one line each; compressed, the same.
  std::ofstream(csv) << kHeader << "\n" << Rows(1.0, 0.01, 400);
  ASSERT_EQ(Plot(dir, csv, svg), 0) << Contents(dir.File("err"));
  const std::string plain = Contents(svg);
  for (const std::string& path : DataPaths(plain)) EXPECT_EQ(Count(path, 'M'), 1);
  ASSERT_EQ(RunToFiles({"gzip", csv}, "", "", Millis(30000)), 0);
  ASSERT_EQ(Plot(dir, csv + ".gz", svg), 0) << Contents(dir.File("err"));
  EXPECT_EQ(DataPaths(Contents(svg)), DataPaths(plain));
}

TEST(PlotTest, ThePicturesKindFollowsItsName) {
  TempDir dir;
  const std::string csv = dir.File("c.csv");
  std::ofstream(csv) << kHeader << "\n" << Rows(1.0, 0.01, 50);
  ASSERT_EQ(Plot(dir, csv, dir.File("out.png")), 0) << Contents(dir.File("err"));
  EXPECT_TRUE(Contents(dir.File("out.png")).starts_with("\x89PNG\r\n"));
  ASSERT_EQ(Plot(dir, csv, dir.File("out.svg")), 0) << Contents(dir.File("err"));
  EXPECT_NE(Contents(dir.File("out.svg")).find("<svg"), std::string::npos);
  for (const char* name : {"out.pdf", "out", "out.svg.txt"}) {
    EXPECT_EQ(PlotWith(dir, {csv, "-o", dir.File(name)}), 2) << name;
    EXPECT_EQ(Contents(dir.File("err")),
              "tolv-plot: " + dir.File(name) +
                  ": the picture's name must end in .svg or .png\nTry 'tolv-plot --help' for "
                  "more information.\n");
    EXPECT_FALSE(PathExists(dir.File(name)));
  }
}

TEST(PlotTest, FollowsTheGnuConventions) {
  TempDir dir;
  ASSERT_EQ(PlotWith(dir, {"--help"}), 0);
  EXPECT_TRUE(Contents(dir.File("said")).starts_with("Usage: tolv-plot FILE.csv"));
  ASSERT_EQ(PlotWith(dir, {"--version"}), 0);
  EXPECT_TRUE(std::regex_match(Contents(dir.File("said")),
                               std::regex(R"(tolv-plot \(TOLV\) \d+\.\d+\.\d+\n)")))
      << Contents(dir.File("said"));
  const struct {
    std::vector<std::string> args;
    std::string line;
  } kCases[] = {
      {{}, "no recording given"},
      {{"--frobnicate", "a.csv"}, "unknown option --frobnicate"},
      {{"a.csv", "-o"}, "-o: needs a value"},
      {{"a.csv", "b.csv", "c.csv"}, "unexpected argument \"c.csv\""},
      {{"a.csv", "--align-mark", "1"}, "--align-mark aligns two recordings"},
      {{"a.csv", "b.csv", "--align-mark", "x"}, "--align-mark x: a mark's number (1, 2, ...)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PlotWith(dir, c.args), 2) << c.line;
    EXPECT_EQ(Contents(dir.File("err")),
              "tolv-plot: " + c.line + "\nTry 'tolv-plot --help' for more information.\n");
  }
}

TEST(PlotTest, AMalformedRecordingGetsOneLineNamingTheFileAndTheRow) {
  const struct {
    std::string text;
    std::string line;  // after "tolv-plot: FILE"
  } kCases[] = {
      {"a,b\n1,2\n", ":1: not a TOLV_CSV header (wall_time,elapsed_s,...,mark)"},
      {std::string(kHeader) + "\n" + Rows(1, 0.1, 3) + "2026-12-22T14:03:11.123+01:00,1.5,1.5\n",
       ":5: has 3 fields, the header 6"},
      {std::string(kHeader) + "\n2026-12-22T14:03:11.123+01:00,1.000,1.0,abc,77.1,\n",
       ":2: value 2 is not a number"},
      {std::string(kHeader) + "\nnot a time,1.000,1.0,800.0,77.1,\n",
       ":2: the wall time is not a date and time"},
      {std::string(kHeader) + "\n2026-12-22T14:03:11.123+01:00,x,1.0,800.0,77.1,\n",
       ":2: the seconds are not a number"},
      {std::string(kHeader) + "\n2026-12-22T14:03:11.123+01:00,1.0,1.0,800.0,77.1,one\n",
       ":2: the mark is not a number"},
      {std::string(kHeader) + "\n", " holds no recorded values (a header and at least one row)"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string csv = dir.File("bad.csv");
    std::ofstream(csv) << c.text;
    EXPECT_EQ(Plot(dir, csv, dir.File("bad.svg")), 1) << c.line;
    EXPECT_EQ(Contents(dir.File("err")), "tolv-plot: " + csv + c.line + "\n");
  }
}

TEST(PlotTest, AnHourOfRecordingIsThinnedToWhatThePictureShows) {
  TempDir dir;
  const std::string csv = dir.File("hour.csv");
  {
    std::ofstream out(csv);
    out << kHeader << "\n" << Rows(0.5, 1.0 / 95, 95 * 3600);
  }
  const std::string svg = dir.File("hour.svg");
  ASSERT_EQ(Plot(dir, csv, svg), 0) << Contents(dir.File("err"));
  struct stat st {};
  ASSERT_EQ(stat(svg.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 5 * 1024 * 1024);
  for (const std::string& path : DataPaths(Contents(svg))) {
    EXPECT_LE(Count(path, 'L'), 4100);
    EXPECT_GE(Count(path, 'L'), 1000);
  }
}

// Rows of the tester's own header every `step` seconds from `from`: rpm
// about 780, the supply wobbling by 0.1 V about 14 V, a mark at each second
// given in `marks`.
std::string FullRows(double from, double step, int count, std::vector<double> marks = {}) {
  std::string rows;
  char row[400];
  int mark = 0;
  for (int i = 0; i < count; ++i) {
    const double t = from + i * step;
    std::string marked;
    if (!marks.empty() && t >= marks.front()) {
      marks.erase(marks.begin());
      marked = std::to_string(++mark);
    }
    std::snprintf(row, sizeof row,
                  "2026-12-22T14:03:11.123+01:00,%.3f,%.3f,%.1f,1.000,9.000,1012.0,80.0,22.0,"
                  "%.3f,0.8428,5.781,5.801,9.000,8.500,62.000,77.1,%s\n",
                  t, t, 780 + 20 * std::sin(t), 14.0 + 0.05 * std::sin(7 * t), marked.c_str());
    rows += row;
  }
  return rows;
}

// The number after `name = ` in a gnuplot setup, or NaN.
double SetupNumber(const std::string& setup, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(setup, m, std::regex("\\n" + name + R"( = (-?[0-9.]+)\n)"))) return NAN;
  return std::stod(m[1].str());
}

TEST(PlotTest, TwoRecordingsSideBySideMakeAPictureOfTheDocumentedSize) {
  TempDir dir;
  const std::string before = dir.File("before.csv"), after = dir.File("after.csv");
  std::ofstream(before) << recordings::LiveCsvHeader() << "\n"
                        << FullRows(0.4, 0.01, 600, {1.0, 3.0});
  std::ofstream(after) << recordings::LiveCsvHeader() << "\n"
                       << FullRows(0.2, 0.01, 900, {2.0, 5.0});
  const std::string png = dir.File("compare.png");
  ASSERT_EQ(PlotWith(dir, {before, after, "-o", png, "--align-mark", "2", "--keep", dir.Path()}), 0)
      << Contents(dir.File("err"));
  // 13 values and the operating time, each a panel.
  EXPECT_EQ(Contents(dir.File("said")), Wrote(png, 14));
  ASSERT_EQ(RunToFiles({"file", "-b", png}, dir.File("kind"), "", Millis(30000)), 0);
  EXPECT_TRUE(Contents(dir.File("kind")).starts_with("PNG image data, 1000 x 2160,"))
      << Contents(dir.File("kind"));
  // Each one's mark 2 stands at 0 of the one axis.
  const std::string setup = Contents(dir.File("setup.gp"));
  EXPECT_DOUBLE_EQ(SetupNumber(setup, "offset1"), 3.0);
  EXPECT_DOUBLE_EQ(SetupNumber(setup, "offset2"), 5.0);
  EXPECT_NE(setup.find("set label \"mark 2\" at 0.000000, graph"), std::string::npos) << setup;
  // A mark neither has is refused.
  EXPECT_EQ(PlotWith(dir, {before, after, "-o", png, "--align-mark", "3"}), 1);
  EXPECT_EQ(Contents(dir.File("err")), "tolv-plot: " + before + " has no mark 3\n");
}

TEST(PlotTest, TheLegendStandsBesideTheDataAndTheSupplysAxisSpansHalfAVolt) {
  TempDir dir;
  const std::string csv = dir.File("wobble.csv");
  std::ofstream(csv) << recordings::LiveCsvHeader() << "\n" << FullRows(0.5, 0.01, 500);
  const std::string svg = dir.File("wobble.svg");
  ASSERT_EQ(PlotWith(dir, {csv, "-o", svg, "--keep", dir.Path()}), 0) << Contents(dir.File("err"));
  // The program: the data's right edge and the legend beyond it.
  const std::string program = Contents(dir.File("plot.gp"));
  std::smatch right, key;
  ASSERT_TRUE(std::regex_search(program, right, std::regex(R"(set rmargin at screen ([0-9.]+))")));
  ASSERT_TRUE(std::regex_search(
      program, key, std::regex(R"(set key outside at screen ([0-9.]+), graph 1 left top)")));
  EXPECT_GT(std::stod(key[1].str()), std::stod(right[1].str()));
  // The supply wobbles by 0.1 V: its axis spans at least its unit's 0.5 V.
  const int vpwr = 7;  // rpm is the first panel
  const std::string setup = Contents(dir.File("setup.gp"));
  const double low = SetupNumber(setup, "low\\[" + std::to_string(vpwr) + "\\]");
  const double high = SetupNumber(setup, "high\\[" + std::to_string(vpwr) + "\\]");
  EXPECT_GE(high - low, 0.5) << setup;
  EXPECT_LE(low, 13.95);
  EXPECT_GE(high, 14.05);
  // In the picture: every legend's text right of every panel's data.
  const std::string picture = Contents(svg);
  double data_right = 0;
  const std::regex gridline(R"(class="gridline"  d='M[0-9.]+,[0-9.]+ L([0-9.]+),)");
  for (std::sregex_iterator it(picture.begin(), picture.end(), gridline);
       it != std::sregex_iterator(); ++it) {
    data_right = std::max(data_right, std::stod((*it)[1].str()));
  }
  ASSERT_GT(data_right, 0);
  int legends = 0;
  const std::regex legend(
      R"(translate\(([0-9.]+),[0-9.]+\)[^>]*text-anchor="start">\s*<text>[a-z]+ \[)");
  for (std::sregex_iterator it(picture.begin(), picture.end(), legend);
       it != std::sregex_iterator(); ++it) {
    EXPECT_GT(std::stod((*it)[1].str()), data_right) << (*it)[0].str();
    ++legends;
  }
  EXPECT_EQ(legends, 13);
}

TEST(PlotTest, ALongRecordingIsThinnedWithEverySpikesHighestReadingKept) {
  TempDir dir;
  const std::string csv = dir.File("spikes.csv");
  // An hour at the live page's rate; twenty one-second rpm spikes, each to
  // a height of its own.
  const int kRate = 95;
  {
    std::ofstream out(csv);
    out << kHeader << "\n";
    char row[160];
    for (int i = 0; i < kRate * 3600; ++i) {
      const double t = 0.5 + static_cast<double>(i) / kRate;
      const int second = static_cast<int>(t);
      const bool spike = second % 180 == 90;
      const double rpm = spike ? 3000 + second / 180 + 0.5 * std::sin(t * 40) : 780;
      std::snprintf(row, sizeof row, "2026-12-22T14:03:11.123+01:00,%.3f,%.3f,%.1f,77.1,\n", t, t,
                    rpm);
      out << row;
    }
  }
  const std::string svg = dir.File("spikes.svg");
  ASSERT_EQ(PlotWith(dir, {csv, "-o", svg, "--keep", dir.Path()}), 0) << Contents(dir.File("err"));
  // The highest reading of each spike, from the recording itself.
  std::map<int, double> highest;
  for (const std::string& row : Lines(csv)) {
    const std::vector<std::string> f = FieldsOf(row);
    if (f.size() < 4 || f[0] == "wall_time") continue;
    const int second = static_cast<int>(std::stod(f[1]));
    const double rpm = std::stod(f[3]);
    if (rpm > 1000) highest[second] = std::max(highest[second], rpm);
  }
  ASSERT_EQ(highest.size(), 20u);
  // The points the plot draws: rpm's seconds and readings, first of each row.
  std::map<int, double> drawn;
  size_t points = 0;
  for (const std::string& row : Lines(dir.File("data-1.csv"))) {
    const std::vector<std::string> f = FieldsOf(row);
    if (f.size() < 2 || f[1].empty()) continue;
    ++points;
    const int second = static_cast<int>(std::stod(f[0]));
    drawn[second] = std::max(drawn[second], std::stod(f[1]));
  }
  EXPECT_LE(points, 4100u);
  for (const auto& [second, rpm] : highest) EXPECT_EQ(drawn[second], rpm) << "spike at " << second;
}

}  // namespace
}  // namespace e2e
