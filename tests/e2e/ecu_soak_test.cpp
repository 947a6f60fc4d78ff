// Soak: what an ECU and its line do besides altering bytes. Fault reads
// answered 09 09 alone, without data; a fault whose cause comes and goes;
// old answers sent again and a tester held up for 10 s; two flipped bits
// that cancel in the byte sum; a byte put into the fault bitmap behind a
// converter whose timer the tester cannot read; an adapter gone for 12 s.
// Each run is bounded by exchanges, and its results are checked against
// what the ECU sent: its fault memory, its time counter, its rows' ranges.
#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>

#include "app/param_catalogue.h"
#include "link/lifecycle.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "text/cp866.h"
#include "ui/text.h"

namespace e2e {
namespace {

// The link this program runs its requests on.
tolv::link::Link TheLink;

constexpr const char* kListTitle = "Выборка ошибок";
constexpr const char* kNoFaults = "Ошибки отсутствуют";
constexpr const char* kDetailLabel = "Текущая ошибка";
constexpr const char* kClearAllQuestion = "Вы действительно хотите стереть все ошибки?";
// Every soak of this file has the same seed, so that a failing run repeats
// as far as the tester's timing lets it.
constexpr const char* kSeed = "20261222";

bool ListStands(const Terminal& t) {
  return t.Find(kListTitle).has_value() && !t.Find(kDetailLabel).has_value() &&
         !t.Find(kClearAllQuestion).has_value();
}

// Waits until the simulator (the terminal's program under StartWithSim, or
// one of its own) has read `exchanges` more frames from the line than the
// `from` bytes it had read (by default: now). A wait for the exchanges a key
// brings takes `from` before the key is typed: on a loaded machine the
// tester may be done with them before the test looks again.
::testing::AssertionResult WaitForExchanges(
    Terminal& t, pid_t sim, long long exchanges, const std::function<void()>& look = [] {},
    Millis timeout = Millis(120000), long long from = -1) {
  const long long until = (from < 0 ? BytesRead(sim) : from) + 6 * exchanges;
  if (PumpUntil(
          t, look, [&] { return BytesRead(sim) >= until; }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << exchanges << " exchanges\n" << t.Dump();
}

// The mark of the entry whose name is `name` in the list: two columns ahead
// of the name ("178 * MR_o").
std::string MarkOf(const Terminal& t, const std::string& name) {
  const auto at = t.Find(name);
  if (!at) return "?";
  return t.Text(at->col - 2, at->row, 1);
}

// 30% of the fault reads answered 09 09 alone: never the no-faults box (the
// tester once took such a read for the bits it had zeroed before a clear of
// all), and after every clear of all the list holds MR_o (114), whose cause
// stays, and nothing else.
TEST(EcuSoakTest, AClearOfAllOnFaultReadsOftenWithoutDataListsWhatTheEcuKeeps) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(
      t, dir,
      {"--seed", kSeed, "--faults", "0,19,33", "--sticky", "114", "--empty-answer", "faults,0.3"}));
  ASSERT_TRUE(WaitForLivePage(t));
  bool box = false;
  const auto look = [&] { box = box || t.Find(kNoFaults).has_value(); };
  t.Type("f");
  ASSERT_TRUE(PumpUntil(
      t, look, [&] { return ListStands(t) && t.Find("LoECT") && t.Find("MR_o"); }, kTimeout));
  constexpr int kClears = 20;
  for (int i = 0; i < kClears && !box; ++i) {
    SCOPED_TRACE(i);
    t.Press(Key::kF8);
    ASSERT_TRUE(PumpUntil(
        t, look, [&] { return t.Find(kClearAllQuestion).has_value(); }, kTimeout));
    const long long from = BytesRead(t.Pid());
    t.Type("J");
    // The clear request and the two fault reads with data that agree.
    ASSERT_TRUE(WaitForExchanges(t, t.Pid(), 3, look, Millis(120000), from));
    ASSERT_TRUE(PumpUntil(
        t, look, [&] { return ListStands(t) && !t.Find("LoECT") && t.Find("MR_o"); }, kTimeout));
  }
  EXPECT_FALSE(box) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  auto stats = SimStats(dir);
  EXPECT_EQ(stats["fault_clear_all"], kClears);
  EXPECT_GT(stats["empty_answer"], 3);
}

// MR_o's cause stays, but comes and goes: its bit reads clear in 30% of the
// fault reads, and 30% of the reads come without data (09 09). Over 30
// watches it never gets the `*` (which once needed two clear reads in a
// row, and took a read without data for the bits before), and the report
// names it intermittent (непостоянная).
TEST(EcuSoakTest, AFaultThatComesAndGoesIsNeverMarkedCleared) {
  TempDir dir;
  const std::string report = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir,
                           {"--seed", kSeed, "--faults", "0", "--sticky", "114", "--flicker",
                            "114,0.3", "--empty-answer", "faults,0.3"},
                           {}, {"TOLV_REPORT=" + report}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("f");
  // The list holds MR_o once two reads agree on it set (most often at once).
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 20) << t.Dump();
    ASSERT_TRUE(t.WaitUntil([&] { return ListStands(t) || t.Find(kNoFaults); }, "the list"));
    if (ListStands(t) && t.Find("MR_o")) break;
    const long long from = BytesRead(t.Pid());
    t.Press(Key::kF5);  // read the fault memory again
    ASSERT_TRUE(WaitForExchanges(
        t, t.Pid(), 2, [] {}, Millis(120000), from));
  }
  t.Press(Key::kEnd);  // MR_o, the last entry
  constexpr int kWatches = 30;
  int marked = 0;
  for (int i = 0; i < kWatches; ++i) {
    SCOPED_TRACE(i);
    t.Press(Key::kEnter);
    ASSERT_TRUE(t.WaitForText("(Бит#114)"));
    // Six passes of the watch: its read, its clear request, its read again.
    ASSERT_TRUE(WaitForExchanges(t, t.Pid(), 6 * 3));
    t.Press(Key::kEnter);
    ASSERT_TRUE(t.WaitUntil([&] { return ListStands(t) && !t.Find("(Бит#114)"); }, "the list"));
    if (MarkOf(t, "MR_o") != " ") ++marked;
  }
  EXPECT_EQ(marked, 0) << t.Dump();
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  auto stats = SimStats(dir);
  EXPECT_GT(stats["flickered"], 30);
  EXPECT_GT(stats["empty_answer"], 30);
  EXPECT_NE(Contents(report).find("непостоянная"), std::string::npos);
}

// A byte (most often 00) put into one fault read in five, behind a
// converter of a 16 ms latency timer on a pseudo-terminal, whose timer the
// tester cannot read: a 00 put in ahead of MR_o's byte shifts it to bit 122
// and keeps the sum, and its last byte may come a burst later. The wait
// behind a fault read is then that of the longest common timer and 1 ms
// more: in 500 reads no bitmap passes that is not the ECU's.
TEST(EcuSoakTest, AByteInTheBitmapBehindAConverterOfUnknownTimerNeverPasses) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--seed", kSeed, "--faults", "114", "--insert-byte", "0.2", "--inject-on",
                         "faults", "--adapter-latency", "16", "--stats", dir.File("stats")}));
  setenv("TOLV_COM1", sim.LinePath().c_str(), 1);
  tolv::link::LinkInit(TheLink);
  tolv::link::OpenPort(TheLink);
  ASSERT_TRUE(tolv::link::PortOpen(TheLink));
  tolv::link::FaultBitmap truth{};
  truth[14] = 0x04;  // fault 114
  int passed = 0;
  int shifted = 0;
  constexpr int kReads = 500;
  for (int i = 0; i < kReads; ++i) {
    tolv::link::FaultBitmap bits{};
    if (!tolv::link::FNRq131(TheLink, bits)) continue;
    ++passed;
    if (bits != truth) ++shifted;
  }
  tolv::link::ClosePort(TheLink);
  unsetenv("TOLV_COM1");
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(shifted, 0);
  auto stats = ReadStats(dir.File("stats"));
  EXPECT_EQ(stats["fault_read"], kReads);
  EXPECT_GT(stats["inserted"], kReads / 10);
  // The reads without a byte put in pass.
  EXPECT_GE(passed, kReads - stats["inserted"] - kReads / 20);
}

// Old answers sent again (the one before, or one of a few before), and the
// tester stopped for 10 s: no CSV row repeats the time counter or goes back
// (nor does the live page take an old counter for its restart and read the
// status again), and no row is older than its time: the counter stands as
// far from the row's time as it did at the first row.
TEST(EcuSoakTest, OldAnswersAreNeitherShownNorRecorded) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(
      sim.Start({"--seed", kSeed, "--repeat-answer", "0.05", "--stats", dir.File("stats")}));
  const std::string csv = dir.File("v.csv");
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(WaitForExchanges(t, sim.Pid(), 1000));
  ASSERT_TRUE(t.Signal(SIGSTOP));
  const Clock::time_point until = Clock::now() + Millis(10000);
  PumpUntil(
      t, [] {}, [&] { return Clock::now() >= until; }, Millis(20000));
  ASSERT_TRUE(t.Signal(SIGCONT));
  ASSERT_TRUE(WaitForExchanges(t, sim.Pid(), 300));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  auto stats = ReadStats(dir.File("stats"));
  EXPECT_GT(stats["repeated"], 30);
  EXPECT_EQ(stats["status"], 1);  // the connection's; the counter never restarted

  const auto rows = CsvRows(csv);
  ASSERT_GT(rows.size(), 1000u);
  const double period = 45018 * 0.005;
  const double offset = Number(rows[0][kElapsedColumn]) - Number(rows[0][kTimeColumn]);
  int repeats = 0;
  int older = 0;
  std::string first_wrong;
  for (size_t i = 0; i < rows.size(); ++i) {
    const double time = Number(rows[i][kTimeColumn]);
    const double elapsed = Number(rows[i][kElapsedColumn]);
    const double off = std::remainder(elapsed - time - offset, period);
    if (std::fabs(off) > 0.25) {
      if (++older == 1)
        first_wrong =
            "row " + std::to_string(i + 2) + " is " + std::to_string(off) + " s off its time";
    }
    if (i == 0) continue;
    const double before = Number(rows[i - 1][kTimeColumn]);
    const bool wrapped = before > time + period / 2;
    if (time <= before && !wrapped && ++repeats == 1) {
      first_wrong += " row " + std::to_string(i + 2) + " repeats or goes back";
    }
  }
  EXPECT_EQ(repeats, 0) << first_wrong;
  EXPECT_EQ(older, 0) << first_wrong;
}

// Whether a value text of row k lies in the row's range; a blank field
// (no answer for a second) holds no value.
bool InRange(int k, const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return true;
  const double v = Number(text);
  const app::ParamEntry& row = app::ParamRow(k);
  return !std::isnan(v) && v >= row.Lowest && v <= row.Highest;
}

// Two bits flipped in one answer in twenty: two that cancel in the byte sum
// pass it (a high bit set in one byte, cleared in another), and once put
// rpm 33548 and a coolant of -32735 °C on the screen and into the CSV and
// the report. Every value shown or recorded lies in its row's range.
TEST(EcuSoakTest, FlippedBitsNeverShowAValueOutsideItsRowsRange) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--seed", kSeed, "--bitflip", "0.05,2", "--stats", dir.File("stats")}));
  const std::string csv = dir.File("v.csv");
  const std::string report = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin},
                      {"TOLV_COM1=" + sim.LinePath(), "TOLV_CSV=" + csv, "TOLV_REPORT=" + report}));
  ASSERT_TRUE(WaitForLivePage(t));
  int wrong = 0;
  std::string first_wrong;
  const auto look = [&] {
    for (int k = 1; k <= 14; ++k) {
      const std::string text = t.Text(52, k + 3, 8);
      if (!InRange(k, text) && ++wrong == 1) {
        first_wrong = "row " + std::to_string(k) + " shows " + text + "\n" + t.Dump();
      }
    }
  };
  ASSERT_TRUE(WaitForExchanges(t, sim.Pid(), 3000, look, Millis(240000)));
  EXPECT_EQ(wrong, 0) << first_wrong;
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_GT(ReadStats(dir.File("stats"))["bitflipped"], 100);

  int wrong_rows = 0;
  for (const auto& row : CsvRows(csv)) {
    for (int k = 1; k <= 14 && kTimeColumn + static_cast<size_t>(k - 1) < row.size(); ++k) {
      if (!InRange(k, row[kTimeColumn + static_cast<size_t>(k - 1)]) && ++wrong_rows == 1) {
        ADD_FAILURE() << "a CSV row with row " << k << " out of its range";
      }
    }
  }
  EXPECT_EQ(wrong_rows, 0);
  // The report's lowest, highest and last of rows 2-14, read by an HTML
  // parser: "rpm | Частота вращения | 779.0 | 2402.0 | 781.0 | 1/мин".
  const std::string parsed = dir.File("parsed");
  ASSERT_EQ(RunToFiles({"python3", TOLV_HTML_CHECK, report}, parsed, "", Millis(30000)), 0);
  int rows_seen = 0;
  for (const std::string& line : Lines(parsed)) {
    const std::vector<std::string> cells = CellsOf(line);
    for (int k = 2; k <= 14; ++k) {
      const std::string name = text::Cp866ToUtf8(ui::TrimText(app::ParamRow(k).Name));
      if (cells.size() != 6 || cells[0] != name) continue;
      ++rows_seen;
      for (size_t c = 2; c <= 4; ++c) EXPECT_TRUE(InRange(k, cells[c])) << line;
    }
  }
  EXPECT_EQ(rows_seen, 13);
}

// Text with every run of spaces one space: a note broken at a space, its
// next line indented, reads on unbroken.
std::string OneSpaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

// The adapter pulled out 4 s into a clean run and plugged back in 12 s
// later: nothing is sent meanwhile, so nothing is traced as sent or counted
// as failed; the notes name the absence, never a noisy line.
TEST(EcuSoakTest, AnAdapterGoneFor12SecondsIsNamedAndIsNoNoise) {
  TempDir dir;
  const std::string link = dir.File("adapter");
  const std::string trace = dir.File("t");
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--link", link, "--vanish-after", "4", "--return-after", "12"}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + link, "TOLV_TRACE=" + trace}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return !PathExists(link); }, kTimeout))
      << "the adapter was not pulled out";
  // Gone: the values go blank (seen while the adapter is away, since they
  // may be back by the time a loaded machine looks again).
  const std::string blank(8, ' ');
  bool blanked = false;
  ASSERT_TRUE(PumpUntil(
      t, [&] { blanked = blanked || t.Text(52, 5, 8) == blank; }, [&] { return PathExists(link); },
      Millis(30000)))
      << "the adapter was not plugged back";
  EXPECT_TRUE(blanked) << t.Dump();
  // Back: the values come again.
  ASSERT_TRUE(t.WaitUntil([&] { return t.Text(52, 5, 8) != blank; }, "the values back"));
  ASSERT_TRUE(WaitForExchanges(t, sim.Pid(), 100));
  EXPECT_EQ(EndWithEsc(t), 0);
  ASSERT_TRUE(t.WaitForText("the adapter was gone"));
  std::string screen;
  for (int row = 1; row <= t.GetSize().rows; ++row) screen += t.Row(row);
  screen = OneSpaced(screen);
  EXPECT_EQ(screen.find("failed their checks"), std::string::npos) << t.Dump();
  EXPECT_NE(screen.find(OneSpaced("tolv: the adapter was gone for 1")), std::string::npos)
      << t.Dump();
  EXPECT_NE(screen.find(OneSpaced(", once (pulled out, a loose cable or a power dip): nothing "
                                  "was sent meanwhile")),
            std::string::npos)
      << t.Dump();
  EXPECT_EQ(sim.Stop(), 0);
  // No frame traced as sent while the adapter was gone.
  bool gone = false;
  int sent_while_gone = 0;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with("# device lost")) gone = true;
    if (line.starts_with("# device back")) gone = false;
    if (gone && line.find(" tx ") != std::string::npos) ++sent_while_gone;
  }
  EXPECT_EQ(sent_while_gone, 0);
  EXPECT_NE(Contents(trace).find("# device back"), std::string::npos);
}

}  // namespace
}  // namespace e2e
