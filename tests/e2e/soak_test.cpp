// Soak: the tester against a simulated ECU whose answers are often corrupted,
// dropped, preceded by a stray byte, short of an echo or not acknowledged.
// Every log word but the time counter is held at a fixed raw value, so there
// is exactly one right text for each value field; the screen is looked at
// after every piece of output the tester writes, and a field that ever shows
// anything else is a value the ECU did not send.
#include <charconv>
#include <fstream>
#include <sstream>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// Line faults per answer, from a fixed seed so that a failing run repeats.
const std::vector<std::string> kLineFaults = {
    "--corrupt",   "0.05", "--drop", "0.05", "--noise", "0.02",
    "--lose-echo", "0.02", "--nak",  "0.02", "--seed",  "20261222",
};
const char* const kFaultKinds[] = {"corrupted", "dropped", "noise", "lost_echo", "nak"};

struct FixedWord {
  const char* setting;  // --word K=V
  const char* shown;    // the value text in columns 52-59 of row K + 4
};

// Log words 1-13 (rows 2-14 of the page), worked out by hand from each row's
// sign and scale: shift 0 shows 1 decimal, shift 8 three, shift 10 four.
const FixedWord kShownWords[] = {
    {"1=780", "   780.0"},      // rpm
    {"2=0x0140", "   1.250"},   // cmd: 320 / 256
    {"3=0x0C80", "  12.500"},   // beta: 3200 / 256
    {"4=1013", "  1013.0"},     // map
    {"5=85", "    85.0"},       // ect
    {"6=0xFFF6", "   -10.0"},   // act: signed
    {"7=0x0E40", "  14.250"},   // vpwr: 3648 / 256
    {"8=2560", "  2.5000"},     // fuel: 2560 / 1024
    {"9=0x0880", "   8.500"},   // rpos: 2176 / 256
    {"10=0xFE80", "  -1.500"},  // rcom: -384 / 256
    {"11=0x1400", "  20.000"},  // betacom: 5120 / 256
    {"12=0x1340", "  19.250"},  // betacal: 4928 / 256
    {"13=0x09C0", "   9.750"},  // betamax: 2496 / 256; its high byte, 09, ends the answer
};
// Words 14 and 15 are never asked for on the live page; held all the same.
const char* const kHiddenWords[] = {"14=0x1234", "15=0x4321"};

const std::string kBlankValue(8, ' ');

std::vector<std::string> SoakOptions(const TempDir& dir, bool paced,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> o = {"--stats", dir.File("stats")};
  if (!paced) o.push_back("--no-pacing");
  o.insert(o.end(), kLineFaults.begin(), kLineFaults.end());
  for (const FixedWord& w : kShownWords) o.insert(o.end(), {"--word", w.setting});
  for (const char* w : kHiddenWords) o.insert(o.end(), {"--word", w});
  o.insert(o.end(), extra.begin(), extra.end());
  return o;
}

// The time field: the counter in seconds, 8 columns, 3 decimals, a multiple
// of 5 ms between 0 and 225.085 s. False when the text is anything else.
bool ParseTime(const std::string& text, int* millis) {
  const size_t first = text.find_first_not_of(' ');
  if (text.size() != 8 || first == std::string::npos || text.size() - first < 5) return false;
  const std::string number = text.substr(first);
  const size_t dot = number.size() - 4;
  if (number[dot] != '.') return false;
  int whole = 0;
  int frac = 0;
  const char* begin = number.data();
  auto [end_whole, e1] = std::from_chars(begin, begin + dot, whole);
  auto [end_frac, e2] = std::from_chars(begin + dot + 1, begin + number.size(), frac);
  if (e1 != std::errc{} || e2 != std::errc{} || end_whole != begin + dot ||
      end_frac != begin + number.size()) {
    return false;
  }
  *millis = whole * 1000 + frac;
  return *millis % 5 == 0 && *millis <= 225085;
}

// Watches the live page: each look compares every value field with the one
// text it may show (blank only until its first redraw), the time with the
// time before it, and the rest of the screen with how it stood at the start.
struct LiveWatch {
  explicit LiveWatch(Terminal& terminal) : t(terminal), frame(Frame()) {}

  // The screen with the value fields of rows 4-17 blotted out.
  std::string Frame() const {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
      if (row >= 4 && row <= 17) {
        out += t.Text(1, row, 51) + "########" + t.Text(60, row, 21);
      } else {
        out += t.Row(row);
      }
      out += '\n';
    }
    return out;
  }

  void Wrong(const std::string& what) {
    if (++wrong == 1) first_wrong = what + "\n" + t.Dump();
  }

  void CheckValues() {
    for (int k = 2; k <= 14; ++k) {
      const std::string text = t.Text(52, k + 3, 8);
      if (text == kBlankValue && !shown[k]) continue;
      shown[k] = true;
      if (text != kShownWords[k - 2].shown) {
        Wrong("row " + std::to_string(k + 3) + " shows \"" + text + "\"");
      }
    }
  }

  void CheckTime() {
    const std::string text = t.Text(52, 4, 8);
    if (text == last_time) return;
    int millis = 0;
    if (!ParseTime(text, &millis)) {
      if (text != kBlankValue || !last_time.empty()) Wrong("the time shows \"" + text + "\"");
      return;
    }
    if (millis < last_millis) Wrong("the time went back to \"" + text + "\"");
    last_millis = millis;
    last_time = text;
    ++time_moves;
  }

  // One look at the screen as it stands.
  void Look() {
    CheckValues();
    CheckTime();
    if (Frame() != frame) Wrong("the screen around the values changed");
  }

  // Looks after every output until the time has moved `moves` more times;
  // fails when that takes longer than timeout or the tester ends.
  ::testing::AssertionResult WatchTimeMoves(int moves, Millis timeout) {
    const int until = time_moves + moves;
    return t.WaitUntil(
        [&] {
          Look();
          return time_moves >= until;
        },
        std::to_string(moves) + " moves of the time", timeout);
  }

  Terminal& t;
  const std::string frame;
  bool shown[15] = {};
  std::string last_time;
  int last_millis = -1;
  int time_moves = 0;
  int wrong = 0;
  std::string first_wrong;
};

void ExpectEveryFaultKindInjected(const std::map<std::string, double>& stats) {
  for (const char* kind : kFaultKinds) {
    EXPECT_GT(stats.count(kind) ? stats.at(kind) : 0, 0) << "no " << kind << " answer injected";
  }
}

// Starts the simulator with the soak's options and the tester itself on the
// terminal, so that t.Pid() is the tester's. Fails when either cannot be
// started.
::testing::AssertionResult StartSoak(Simulator& sim, Terminal& t, const TempDir& dir,
                                     const std::vector<std::string>& extra, bool paced = false) {
  auto started = sim.Start(SoakOptions(dir, paced, extra));
  if (!started) return started;
  return t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath()});
}

// Room for the heap's own growth (allocator caches, the sanitizers' quarantine
// of freed blocks) that does not depend on how long the tester has run.
constexpr long kMemorySlackKb = 2048;

TEST(SoakTest, LivePageShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  LiveWatch watch(t);
  // A first stretch lets the heap settle before memory is measured.
  ASSERT_TRUE(watch.WatchTimeMoves(20, Millis(60000)));
  const long rss_start = MemoryKb(t.Pid(), "VmRSS");
  ASSERT_GT(rss_start, 0) << "no VmRSS for " << t.Pid();
  ASSERT_TRUE(watch.WatchTimeMoves(120, Millis(120000)));
  const long rss_end = MemoryKb(t.Pid(), "VmRSS");
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_LE(rss_end, rss_start + kMemorySlackKb) << "VmRSS " << rss_start << " kB at the start";
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  auto stats = ReadStats(dir.File("stats"));
  // Each move of the time is a redraw after at least one good answer.
  EXPECT_GE(stats["log_read"], watch.time_moves);
  ExpectEveryFaultKindInjected(stats);
}

// On a line paced at its baud, a stray byte ahead of an answer makes it one
// byte longer than the read waits for: the read ends with its count and the
// answer's last byte (09 here) comes after it. Left ahead of the next
// request's echoes, it cancelled the echo of that request's lead byte by
// value; the real echo then passed for a first answer byte, the other echoes
// became answer bytes, and now and then the additive checksum matched, so the
// page showed the echoes as values (time 0.000 and rpm 39437.0, the echoes
// 0D 9A) within about 600 redraws. The link now throws a rejected answer's
// rest away before the next request.
TEST(SoakTest, PacedLineShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, {}, true));
  ASSERT_TRUE(WaitForLivePage(t));
  LiveWatch watch(t);
  ASSERT_TRUE(watch.WatchTimeMoves(300, Millis(300000)));
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
}

// Behind a USB converter at an FTDI's default latency timer of 16 ms, echoes
// and answers come in bursts that split them anywhere, and a faulty answer's
// rest may come a burst later; the page still shows only what the ECU sent.
TEST(SoakTest, BurstyAdapterShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, SoakOptions(dir, true, {"--adapter-latency", "16"})));
  ASSERT_TRUE(WaitForLivePage(t));
  LiveWatch watch(t);
  ASSERT_TRUE(watch.WatchTimeMoves(100, Millis(120000)));
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_EQ(EndWithEsc(t), 0);
  ExpectEveryFaultKindInjected(SimStats(dir));
}

// The detail window of the fault page: screen column 52, row 17 holds the
// state field, and the watched fault's list entry stands at column 6, row 7.
constexpr int kStateCol = 52;
constexpr int kStateRow = 17;
const std::string kActiveState = " актив         ";
const std::string kBlankState(15, ' ');
constexpr const char* kStickyEntry = " 13   LoMap ";

// Watches the fault page: the state field shows nothing or " актив ", and the
// list entry keeps its blank mark.
struct FaultWatch {
  explicit FaultWatch(Terminal& terminal) : t(terminal) {}

  void Wrong(const std::string& what) {
    if (++wrong == 1) first_wrong = what + "\n" + t.Dump();
  }

  void Look(bool detail_open) {
    if (t.Text(6, 7, 12) != kStickyEntry) Wrong("the list entry changed");
    if (!detail_open) return;
    const std::string state = t.Text(kStateCol, kStateRow, 15);
    if (state != kBlankState && state != kActiveState) Wrong("the state shows \"" + state + "\"");
  }

  // One visit of the detail window: open it, see the fault active, close it.
  void Visit() {
    t.Press(Key::kEnter);
    ASSERT_TRUE(t.WaitUntil(
        [&] {
          const bool open = t.Find("Текущая ошибка").has_value();
          Look(open);
          return open && t.Text(kStateCol, kStateRow, 15) == kActiveState;
        },
        "the fault active"));
    t.Press(Key::kEnter);
    ASSERT_TRUE(t.WaitUntil(
        [&] {
          const bool open = t.Find("Текущая ошибка").has_value();
          Look(open);
          return !open;
        },
        "the detail window to close"));
    ++visits;
  }

  Terminal& t;
  int visits = 0;
  int wrong = 0;
  std::string first_wrong;
};

TEST(SoakTest, FaultWatchShowsTheStickyFaultActive) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, {"--sticky", "3"}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("f");
  ASSERT_TRUE(t.WaitForTextAt(6, 7, kStickyEntry));
  FaultWatch watch(t);
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(watch.Visit());
  const long rss_start = MemoryKb(t.Pid(), "VmRSS");
  ASSERT_GT(rss_start, 0) << "no VmRSS for " << t.Pid();
  for (int i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(watch.Visit());
  const long rss_end = MemoryKb(t.Pid(), "VmRSS");
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_LE(rss_end, rss_start + kMemorySlackKb) << "VmRSS " << rss_start << " kB at the start";
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  auto stats = ReadStats(dir.File("stats"));
  // Every visit asks at least once for the fault to be cleared.
  EXPECT_GE(stats["fault_clear"], watch.visits);
  ExpectEveryFaultKindInjected(stats);
}

}  // namespace
}  // namespace e2e
