// tolv-plot as a mechanic runs it on a recording: what it draws (a break
// where nothing was recorded, the title, the time axis), the picture's kind
// by its name, a long recording thinned to what a picture shows, and a
// malformed file refused with one line.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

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
  return RunToFiles({"/bin/sh", kTolvPlot, csv, out}, "", dir.File("err"), Millis(120000));
}

long Count(const std::string& text, char c) {
  return std::count(text.begin(), text.end(), c);
}

// The data lines of an SVG: each panel's path, as its moves and lines (the
// key's sample line, one stroke, aside).
std::vector<std::string> DataPaths(const std::string& svg) {
  std::vector<std::string> paths;
  for (size_t at = svg.find(kDataPath); at != std::string::npos; at = svg.find(kDataPath, at + 1)) {
    const size_t from = at + std::string(kDataPath).size();
    const std::string path = svg.substr(from, svg.find('\'', from) - from);
    if (Count(path, 'L') > 1) paths.push_back(path);
  }
  return paths;
}

TEST(PlotTest, AGapInTheRecordingBreaksEveryLineAndThePictureIsTitled) {
  TempDir dir;
  const std::string csv = dir.File("drive.csv");
  // Two seconds, five on the fault pages with nothing recorded, two more.
  std::ofstream(csv) << kHeader << "\n" << Rows(1.0, 0.01, 200) << Rows(8.0, 0.01, 200);
  std::ofstream(dir.File("session.txt")) << "tester: TOLV V0.7r\necu: K5-TR V2.15\n";
  const std::string svg = dir.File("drive.svg");
  ASSERT_EQ(Plot(dir, csv, svg), 0) << Contents(dir.File("err"));
  const std::string picture = Contents(svg);
  const std::vector<std::string> paths = DataPaths(picture);
  ASSERT_EQ(paths.size(), 3u);
  for (const std::string& path : paths) EXPECT_EQ(Count(path, 'M'), 2) << path.substr(0, 200);
  EXPECT_NE(picture.find("drive.csv, K5-TR V2.15, 2026-12-22"), std::string::npos);
  EXPECT_NE(picture.find("seconds since the port was opened"), std::string::npos);

  // Without the gap, one line each.
  std::ofstream(csv) << kHeader << "\n" << Rows(1.0, 0.01, 400);
  ASSERT_EQ(Plot(dir, csv, svg), 0) << Contents(dir.File("err"));
  for (const std::string& path : DataPaths(Contents(svg))) EXPECT_EQ(Count(path, 'M'), 1);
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
    EXPECT_EQ(Plot(dir, csv, dir.File(name)), 2) << name;
    EXPECT_EQ(Contents(dir.File("err")),
              "tolv-plot: " + dir.File(name) + ": the picture's name must end in .svg or .png\n");
    EXPECT_FALSE(PathExists(dir.File(name)));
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

}  // namespace
}  // namespace e2e
