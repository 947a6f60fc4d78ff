// The session's stream (TOLV_SHARE) as other programs read it while a
// mechanic works: every values object is the CSV row of the same answer,
// the fault pages' steps follow as they happen, a stopped reader holds
// neither the tester nor the other readers and is closed, one reader too
// many is told why; a path that is no socket ends the tester before the
// port, a dead tester's socket is replaced.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/recordings.h"
#include "tests/e2e/stream.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
const std::vector<std::string> kSimOptions = {"--faults", "0,19,33", "--sticky", "114"};
const Bytes kLogFrame = {0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};

// Pumps the tester's screen for `ms`.
void PumpFor(Terminal& t, int ms) {
  const Clock::time_point until = Clock::now() + Millis(ms);
  EXPECT_TRUE(PumpUntil(
      t, [] {}, [&] { return Clock::now() >= until; }, Millis(ms + 10000)));
}

// The seconds of the last whole values line in a reader's file so far.
double LastValuesSeconds(const std::string& path) {
  std::string text = Contents(path);
  text.erase(text.rfind('\n') + 1);
  const size_t at = text.rfind("{\"class\":\"values\"");
  return at == std::string::npos ? -1 : std::stod(RawMember(text.substr(at), "elapsed_s"));
}

// The lines a reader got first: hello, the last values, the last fault list.
size_t GreetingLength(const std::vector<StreamLine>& lines) {
  size_t n = 1;
  if (n < lines.size() && lines[n].object.value("class", "") == "values") ++n;
  if (n < lines.size() && lines[n].object.value("class", "") == "faults") ++n;
  return n;
}

// The CSV's rows by their seconds, each as its fields.
std::map<std::string, std::vector<std::string>> CsvRows(const std::string& path,
                                                        std::vector<std::string>* names) {
  const std::vector<std::string> rows = Lines(path);
  std::map<std::string, std::vector<std::string>> by_seconds;
  if (rows.empty()) return by_seconds;
  for (const std::string& column : FieldsOf(rows[0]))
    names->push_back(column.substr(0, column.find(" [")));
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = FieldsOf(rows[i]);
    by_seconds[fields.at(1)] = fields;
  }
  return by_seconds;
}

// Every values line is the CSV row of the same seconds, field by field as
// the row has it; returns the seconds of the lines.
std::set<std::string> ExpectValuesAreCsvRows(
    const std::vector<StreamLine>& lines,
    const std::map<std::string, std::vector<std::string>>& rows,
    const std::vector<std::string>& names) {
  std::set<std::string> seconds;
  for (const StreamLine& l : OfClass(lines, "values")) {
    const std::string at = RawMember(l.text, "elapsed_s");
    seconds.insert(at);
    const auto row = rows.find(at);
    if (row == rows.end()) {
      ADD_FAILURE() << "no CSV row at " << at << ": " << l.text;
      continue;
    }
    const std::vector<std::string>& f = row->second;
    if (f.size() != names.size()) {
      ADD_FAILURE() << "row " << at << " has " << f.size() << " fields";
      continue;
    }
    EXPECT_EQ(l.object["wall_time"], f[0]) << l.text;
    // The live page's values, then the operating time and the mark.
    for (size_t k = 2; k + 2 < f.size(); ++k) {
      EXPECT_EQ(RawMember(l.text, names[k]), f[k].empty() ? "null" : f[k])
          << names[k] << ": " << l.text;
    }
    EXPECT_EQ(RawMember(l.text, "operating_time_h"),
              f[f.size() - 2].empty() ? "null" : f[f.size() - 2]);
    EXPECT_EQ(RawMember(l.text, "mark"), f.back().empty() ? "null" : f.back());
  }
  return seconds;
}

// The steps of the pages a reader saw: each line but the values, the
// line's counts and the hellos, as "class" or "class:what".
std::vector<std::string> Steps(const std::vector<StreamLine>& lines) {
  std::vector<std::string> steps;
  for (const StreamLine& l : lines) {
    const std::string kind = l.object.value("class", "");
    if (kind == "values" || kind == "line" || kind == "hello") continue;
    std::string step = kind;
    if (kind == "page") step += ":" + l.object["page"].get<std::string>();
    if (kind == "faults") {
      for (const auto& f : l.object["faults"]) step += ":" + std::to_string(f["code"].get<int>());
    }
    if (kind == "watch") {
      step += ":" + std::to_string(l.object["fault"]["code"].get<int>()) +
              (l.object["cleared"].get<bool>() ? ":cleared" : ":back");
    }
    if (kind == "clear") {
      for (const auto& f : l.object["faults"]) {
        step += ":" + std::to_string(f["code"].get<int>()) + (f["cleared"].get<bool>() ? "c" : "b");
      }
    }
    if (kind == "end") step += ":" + std::to_string(l.object["status"].get<int>());
    steps.push_back(step);
  }
  return steps;
}

// Pumps the tester's screen until done holds of what a reader got: a page
// that waits for a key writes nothing, so it is looked at in short slices.
::testing::AssertionResult WaitForStream(Terminal& t, const std::function<bool()>& done,
                                         const std::string& what) {
  if (PumpUntil(
          t, [] {}, done, kTimeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no " << what << " within " << kTimeout.count() << " ms";
}

// Waits until done holds, for timeout at most, looking every 10 ms.
bool WaitFor(const std::function<bool()>& done, Millis timeout) {
  const Clock::time_point until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= until) return false;
    usleep(10000);
  }
  return true;
}

// Log frames a second in the trace between two moments.
double LogRate(const std::vector<TraceEvent>& events, double from, double to) {
  const auto n = std::count_if(events.begin(), events.end(), [&](const TraceEvent& e) {
    return e.sent && e.bytes == kLogFrame && e.seconds >= from && e.seconds < to;
  });
  return static_cast<double>(n) / (to - from);
}

TEST(ShareTest, ReadersGetTheCsvRowsAndTheFaultStepsAndAStoppedOneHoldsNobody) {
  TempDir dir;
  const std::string socket = dir.File("s");
  const std::string csv = dir.File("c.csv");
  const std::string trace = dir.File("t");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kSimOptions, {},
                           {"TOLV_SHARE=" + socket, "TOLV_CSV=" + csv, "TOLV_TRACE=" + trace}));
  StreamReader readers[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(readers[i].Start(socket, dir.File("r" + std::to_string(i)), kTimeout));
  }
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, 3000);
  // The third stops for 10 s: the tester and the others go on as before.
  readers[2].Pause();
  const double stopped_at = LastValuesSeconds(dir.File("r0"));
  ASSERT_GT(stopped_at, 0);
  PumpFor(t, 10000);
  readers[2].Resume();
  // The fault pages: a watch of 114, which comes back, then a clear of all.
  t.Type("F");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForText("MR_o"));
  t.Press(Key::kEnd);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#114)"));
  PumpFor(t, 2000);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitUntil([&] { return !t.Find("(Бит#114)"); }, "the list again"));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("**ВНИМАНИЕ**"));
  t.Type("J");
  ASSERT_TRUE(t.WaitUntil([&] { return !t.Find("LoECT") && t.Find("MR_o"); }, "only 114 left"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  PumpFor(t, 500);
  EXPECT_EQ(EndWithEsc(t), 0);
  for (StreamReader& r : readers) EXPECT_EQ(r.WaitEnd(kTimeout), 0);

  const std::vector<StreamLine> first = ReadStreamFile(dir.File("r0"));
  const std::vector<StreamLine> second = ReadStreamFile(dir.File("r1"));
  const std::vector<StreamLine> stopped = ReadStreamFile(dir.File("r2"));
  for (const auto* lines : {&first, &second, &stopped}) {
    ASSERT_FALSE(lines->empty());
    EXPECT_EQ(lines->front().object["class"], "hello");
    EXPECT_EQ(lines->front().object["schema"], 1);
  }
  // The two that read on got the same lines from the moment both read, the
  // last the end: neither lost one while the third stood still.
  EXPECT_EQ(first.back().object["class"], "end");
  const size_t greeting = GreetingLength(second);
  ASSERT_LE(second.size() - greeting, first.size());
  for (size_t i = greeting; i < second.size(); ++i) {
    EXPECT_EQ(second[i].text, first[first.size() - second.size() + i].text) << i;
  }
  // Every values line is the CSV row at the same seconds, and every row of
  // the live page while it read is one of its lines.
  std::vector<std::string> names;
  const auto rows = CsvRows(csv, &names);
  ASSERT_GT(rows.size(), 1000u);
  const std::set<std::string> seen = ExpectValuesAreCsvRows(first, rows, names);
  ExpectValuesAreCsvRows(second, rows, names);
  ExpectValuesAreCsvRows(stopped, rows, names);
  const double from = std::stod(*std::min_element(
      seen.begin(), seen.end(), [](auto& a, auto& b) { return std::stod(a) < std::stod(b); }));
  for (const auto& [seconds, row] : rows) {
    if (std::stod(seconds) < from) continue;
    EXPECT_TRUE(seen.count(seconds)) << "row " << seconds << " not sent";
  }
  // The fault pages' steps, as they happened.
  std::vector<std::string> steps = Steps(first);
  const auto faults = std::find(steps.begin(), steps.end(), "page:faults");
  ASSERT_NE(faults, steps.end());
  steps.erase(steps.begin(), faults);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"page:faults", "faults:21:14:53:178", "page:watch",
                                      "watch:178:back", "page:faults", "clear:21c:14c:53c:178b",
                                      "faults:178", "page:live", "end:0"}));
  // The stopped reader: closed when it had taken nothing for 5 s, its lines
  // whole up to then; the tester's rate the same meanwhile.
  const std::vector<TraceEvent> events = ReadTrace(trace);
  std::smatch m;
  const std::string text = Contents(trace);
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex(R"(# share reader 3 closed (\d+\.\d+) \(took nothing for 5 s\): )")))
      << text.substr(text.find("# share"), 2000);
  const double closed_at = std::stod(m[1].str());
  EXPECT_GE(closed_at, stopped_at + 4.9);
  EXPECT_LE(closed_at, stopped_at + 7.5);
  EXPECT_LT(LastValuesSeconds(dir.File("r2")), closed_at);
  EXPECT_NE(stopped.back().object["class"], "end");
  const double before = LogRate(events, stopped_at - 2.5, stopped_at);
  const double during = LogRate(events, stopped_at + 0.5, stopped_at + 9.5);
  EXPECT_GT(before, 80);
  EXPECT_GE(during, 0.9 * before) << before << " log reads a second before, " << during
                                  << " during";
}

TEST(ShareTest, OneReaderPastTheSixteenthGetsItsLineAndIsClosed) {
  TempDir dir;
  const std::string socket = dir.File("s");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_SHARE=" + socket}));
  ASSERT_TRUE(WaitForLivePage(t));
  std::vector<StreamWatcher> readers(16);
  for (StreamWatcher& r : readers) ASSERT_TRUE(r.Start(socket, kTimeout));
  for (StreamWatcher& r : readers) {
    ASSERT_TRUE(WaitForStream(
        t, [&] { return !r.Lines().empty(); }, "its hello"));
    EXPECT_EQ(r.Lines().front().object["class"], "hello");
  }
  StreamWatcher one_more;
  ASSERT_TRUE(one_more.Start(socket, kTimeout));
  ASSERT_TRUE(WaitForStream(
      t, [&] { return one_more.Closed(); }, "the 17th closed"));
  const std::vector<StreamLine> told = one_more.Lines();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(
      told[0].text,
      R"({"class":"error","message":"16 readers read this stream already; try again when one has left"})");
  // The sixteen read on.
  const size_t had = readers[0].Lines().size();
  ASSERT_TRUE(WaitForStream(
      t, [&] { return readers[0].Lines().size() > had + 50; }, "more values"));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(ShareTest, AReaderThatJoinsWhileTheTesterWaitsForAKeyIsGreetedAtOnce) {
  TempDir dir;
  const std::string socket = dir.File("s");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kSimOptions, {}, {"TOLV_SHARE=" + socket}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForText("MR_o"));
  // The list waits for a key, and the line is quiet: the join is seen all the same.
  StreamWatcher reader;
  ASSERT_TRUE(reader.Start(socket, kTimeout));
  ASSERT_TRUE(WaitForStream(
      t, [&] { return reader.Lines().size() >= 2; }, "the greeting"));
  const std::vector<StreamLine> lines = reader.Lines();
  EXPECT_EQ(lines[0].object["class"], "hello");
  EXPECT_EQ(lines[0].object["page"], "faults");
  EXPECT_EQ(lines[0].object["ecu"]["version"], "K5-TR V2.15");
  // No values: the live page has shown none for more than a second.
  EXPECT_EQ(lines[1].object["class"], "faults");
  EXPECT_EQ(lines[1].object["faults"].size(), 4u);
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  EXPECT_EQ(EndWithEsc(t), 0);
}

struct BadSocket {
  const char* what;
  std::string (*path)(const TempDir& dir);
  const char* reason;
};

TEST(ShareTest, APathThatIsNoSocketEndsTheTesterBeforeThePortOrTheScreen) {
  const BadSocket kCases[] = {
      {"a file", [](const TempDir& d) { return d.File("kept"); }, "is a file, not a socket"},
      {"a directory", [](const TempDir& d) { return d.Path(); }, "is a directory, not a socket"},
      {"a missing directory", [](const TempDir& d) { return d.File("missing/s"); },
       "cannot create: No such file or directory"},
  };
  for (const BadSocket& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir.File("kept")) << "a file the user keeps\n";
    const std::string path = c.path(dir);
    Simulator sim;
    ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
    Terminal t;
    ASSERT_TRUE(t.Start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTolvBin, dir.File("err")},
                        {"TOLV_COM1=" + sim.LinePath(), "TOLV_SHARE=" + path}));
    EXPECT_EQ(t.WaitExit(), 1);
    EXPECT_EQ(Contents(dir.File("err")), "tolv: TOLV_SHARE=" + path + ": " + c.reason + "\n");
    EXPECT_EQ(Contents(dir.File("kept")), "a file the user keeps\n");
    EXPECT_FALSE(t.AltScreen());
    EXPECT_EQ(t.ScreenText().find_first_not_of(" \n"), std::string::npos) << t.Dump();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadStats(dir.File("stats"))["bytes_in"], 0);
  }
}

TEST(ShareTest, TheSocketOfATesterKilledIsReplacedAndARunningOnesIsNot) {
  TempDir dir;
  const std::string socket = dir.File("s");
  Simulator sim;
  ASSERT_TRUE(sim.Start({}));
  Terminal killed;
  ASSERT_TRUE(killed.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), "TOLV_SHARE=" + socket}));
  ASSERT_TRUE(WaitForLivePage(killed));
  // While it runs, a second tester is refused the socket.
  Simulator other;
  ASSERT_TRUE(other.Start({}));
  Terminal second;
  ASSERT_TRUE(second.Start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTolvBin, dir.File("err")},
                           {"TOLV_COM1=" + other.LinePath(), "TOLV_SHARE=" + socket}));
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_EQ(
      Contents(dir.File("err")),
      "tolv: TOLV_SHARE=" + socket + ": another program listens on it (a tester still running?)\n");
  // Killed outright, it leaves its socket behind; the next tester takes the path.
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.WaitExit(), 128 + SIGKILL);
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);
  ASSERT_TRUE(S_ISSOCK(st.st_mode));
  Terminal next;
  ASSERT_TRUE(next.Start({kTolvBin}, {"TOLV_COM1=" + other.LinePath(), "TOLV_SHARE=" + socket}));
  ASSERT_TRUE(WaitForLivePage(next));
  StreamWatcher reader;
  ASSERT_TRUE(reader.Start(socket, kTimeout));
  ASSERT_TRUE(WaitForStream(
      next, [&] { return reader.Lines().size() > 3; }, "the stream"));
  EXPECT_EQ(reader.Lines().front().object["page"], "live");
  EXPECT_EQ(EndWithEsc(next), 0);
  // Ended, it takes its socket away.
  EXPECT_FALSE(PathExists(socket));
  ASSERT_TRUE(WaitFor([&] { return reader.Closed(); }, kTimeout)) << "the stream stays open";
  EXPECT_EQ(reader.Lines().back().object["class"], "end");
}

}  // namespace
}  // namespace e2e
