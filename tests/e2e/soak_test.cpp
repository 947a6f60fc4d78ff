// Soak: the tester against a simulated ECU whose answers are often corrupted,
// dropped, preceded by a stray byte, short of an echo or not acknowledged,
// and whose echoes come with a stray byte ahead or one byte altered.
// Every log word but the time counter, and every status word, is held at a
// fixed raw value, so there is exactly one right text for each value field;
// the screen is looked at after every piece of output the tester writes, and
// a field that ever shows anything else is a value the ECU did not send.
// The rack and fault page soaks name the fault each was written for; with
// it back in the link, each shows a wrong value within seconds.
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// The faults a soak's line injects, each with its probability per exchange,
// and the names under which the simulator counts them. Every soak has the
// same fixed seed, so that a failing run repeats.
struct LineFaults {
  std::vector<std::string> options;
  std::vector<const char*> kinds;
};

// Faults of the echoes, and of the answers that come fast.
const LineFaults kEchoFaults = {
    {"--echo-noise", "0.1", "--alter-echo", "0.05", "--noise", "0.05", "--corrupt", "0.05"},
    {"echo_noise", "altered_echo", "noise", "corrupted"},
};
// Every kind.
const LineFaults kEveryFault = {
    {"--echo-noise", "0.05", "--alter-echo", "0.02", "--noise", "0.02", "--corrupt", "0.05",
     "--drop", "0.05", "--lose-echo", "0.02", "--nak", "0.02"},
    {"echo_noise", "altered_echo", "noise", "corrupted", "dropped", "lost_echo", "nak"},
};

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
// Words 14 and 15 are never asked for on the live page; held all the same
// (the rack page shows word 15 as IRPOS).
const char* const kHiddenWords[] = {"14=0x1234", "15=0x4321"};

const std::string kBlankValue(8, ' ');

std::vector<std::string> SoakOptions(const TempDir& dir, const LineFaults& faults,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> o = {"--stats", dir.File("stats"), "--seed", "20261222"};
  o.insert(o.end(), faults.options.begin(), faults.options.end());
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
  explicit LiveWatch(Terminal& terminal) : t(terminal), frame(Frame()) {
    for (const FixedWord& w : kShownWords) want.push_back(w.shown);
  }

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
      if (text == kBlankValue && (!shown[k] || blanks_allowed)) continue;
      shown[k] = true;
      if (check_values && text != want[static_cast<size_t>(k - 2)]) {
        Wrong("row " + std::to_string(k + 3) + " shows \"" + text + "\"");
      }
    }
  }

  void CheckTime() {
    const std::string text = t.Text(52, 4, 8);
    if (text == last_time) return;
    int millis = 0;
    if (!ParseTime(text, &millis)) {
      if (text != kBlankValue || (!last_time.empty() && !blanks_allowed)) {
        Wrong("the time shows \"" + text + "\"");
      }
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

  // Looks after every output until the simulator has read `exchanges` more
  // requests (six bytes each) from the line, or until a look finds a wrong
  // value; fails when that takes longer than timeout or the tester ends.
  ::testing::AssertionResult WatchExchanges(pid_t sim, long long exchanges, Millis timeout) {
    const long long until = BytesRead(sim) + 6 * exchanges;
    return t.WaitUntil(
        [&] {
          Look();
          return wrong > 0 || BytesRead(sim) >= until;
        },
        std::to_string(exchanges) + " exchanges", timeout);
  }

  // Looks after every output until the time has moved `moves` more times, or
  // until a look finds a wrong value; fails when that takes longer than
  // timeout or the tester ends.
  ::testing::AssertionResult WatchTimeMoves(int moves, Millis timeout) {
    const int until = time_moves + moves;
    return t.WaitUntil(
        [&] {
          Look();
          return wrong > 0 || time_moves >= until;
        },
        std::to_string(moves) + " moves of the time", timeout);
  }

  Terminal& t;
  const std::string frame;
  std::vector<std::string> want;  // the text of rows 2-14
  bool check_values = true;       // false where the line can pass a wrong value
  bool blanks_allowed = false;    // a line so bad that a second may pass without an answer
  bool shown[15] = {};
  std::string last_time;
  int last_millis = -1;
  int time_moves = 0;
  int wrong = 0;
  std::string first_wrong;
};

void ExpectEveryFaultKindInjected(const LineFaults& faults,
                                  const std::map<std::string, double>& stats) {
  for (const char* kind : faults.kinds) {
    EXPECT_GT(stats.count(kind) ? stats.at(kind) : 0, 0) << "no " << kind << " injected";
  }
}

// Under AddressSanitizer the tester's freed blocks wait in a quarantine of up
// to 256 MB before they are reused, so its memory would grow with every
// allocation however little it keeps. Without the quarantine the memory check
// means what it says: what the tester holds (the other sanitizer runs keep it
// to catch a use after free). A tester built without the sanitizer ignores
// the variable.
std::string TesterAsanOptions() {
  const char* inherited = getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? inherited : "";
  if (!options.empty()) options += ':';
  return "ASAN_OPTIONS=" + options + "quarantine_size_mb=0";
}

// Starts the simulator, paced at the line's baud, with the soak's options and
// the tester itself on the terminal, so that t.Pid() is the tester's. Fails
// when either cannot be started.
::testing::AssertionResult StartSoak(Simulator& sim, Terminal& t, const TempDir& dir,
                                     const LineFaults& faults,
                                     const std::vector<std::string>& extra = {}) {
  auto started = sim.Start(SoakOptions(dir, faults, extra));
  if (!started) return started;
  return t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), TesterAsanOptions()});
}

// Room for the heap's own growth (allocator caches, the sanitizers' quarantine
// of freed blocks) that does not depend on how long the tester has run.
constexpr long kMemorySlackKb = 2048;

// The live page over 2,000 exchanges of a line with echo faults, and its
// memory: the heap stays as it was. Here the time word makes an answer
// misread behind a stray 09 pass the checksum only now and then (2 times in
// 256); the rack page below holds words that make it pass every time.
constexpr long long kEchoSoakExchanges = 2000;

TEST(SoakTest, LivePageShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, kEchoFaults));
  ASSERT_TRUE(WaitForLivePage(t));
  LiveWatch watch(t);
  // A first stretch lets the heap settle before memory is measured.
  ASSERT_TRUE(watch.WatchTimeMoves(20, Millis(60000)));
  const long rss_start = MemoryKb(t.Pid(), "VmRSS");
  ASSERT_GT(rss_start, 0) << "no VmRSS for " << t.Pid();
  ASSERT_TRUE(watch.WatchExchanges(sim.Pid(), kEchoSoakExchanges, Millis(300000)));
  const long rss_end = MemoryKb(t.Pid(), "VmRSS");
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_LE(rss_end, rss_start + kMemorySlackKb) << "VmRSS " << rss_start << " kB at the start";
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  auto stats = ReadStats(dir.File("stats"));
  EXPECT_GE(stats["log_read"], kEchoSoakExchanges);
  // Each move of the time is a redraw after at least one good answer.
  EXPECT_GE(stats["log_read"], watch.time_moves);
  ExpectEveryFaultKindInjected(kEchoFaults, stats);
}

// The rack position page asks for the status words and the log block in
// turn. With status words that add up as here (6E 00, then zeros), an answer
// misread behind one 09 too many passes the additive checksum every time,
// however long it came out: so an echo cancelled by value showed the echoes
// as values (time 0.00 hr) the first time a stray 09 stood ahead of a status
// request's echo, and as often after a log answer whose last byte, 09 here,
// came after a read that a stray byte ahead of it had ended.
const std::vector<std::string> kRackWords = {
    "--status-word", "0=0x006E", "--status-word", "1=0", "--status-word", "2=0",
    "--status-word", "3=0",      "--status-word", "4=0", "--word",        "15=0x0940"};
const char* const kRackRows[] = {
    "Time  =        6.88 hr",    // row 8: 110 / 16
    "SRPOS =        0.00 cnts",  // row 10
    "IRPOS =      148.00 cnts",  // row 11: 0x0940 / 16
    "RPOS  =        8.50 mm",    // row 12: word 9, 0x0880 / 256
};
constexpr int kRackRowOf[] = {8, 10, 11, 12};
constexpr long long kRackSoakExchanges = 1200;

// Watches the rack position page: each of its four value rows, once drawn,
// shows the one text it may show. Each row is rewritten whole before the
// next wait on the line, so no half-written row ever reaches the terminal.
struct RackWatch {
  explicit RackWatch(Terminal& terminal)
      : t(terminal), rows(std::begin(kRackRows), std::end(kRackRows)) {}

  // The row with its number blank, as a field no answer has filled.
  static std::string Blanked(std::string row) {
    for (char& c : row) {
      if ((c >= '0' && c <= '9') || c == '.' || c == '-') c = ' ';
    }
    return row;
  }

  void Look() {
    for (size_t i = 0; i < std::size(kRackRows); ++i) {
      const std::string& want = rows[i];
      const std::string shown = t.Text(20, kRackRowOf[i], static_cast<int>(want.size()));
      // Blank: not yet filled, or a second without data; empty: not yet drawn.
      if (blanks_allowed && (shown == Blanked(want) || shown == std::string(want.size(), ' '))) {
        continue;
      }
      if (check_values && shown != want && ++wrong == 1)
        first_wrong =
            "row " + std::to_string(kRackRowOf[i]) + " shows \"" + shown + "\"\n" + t.Dump();
    }
  }

  // Looks after every output, and in short slices since a page that
  // rewrites the same values sends nothing, until the simulator has read
  // `exchanges` more requests or a look finds a wrong value. False when that
  // takes longer than timeout or the tester ends.
  bool WatchExchanges(pid_t sim, long long exchanges, Millis timeout) {
    const long long until = BytesRead(sim) + 6 * exchanges;
    return PumpUntil(
        t, [&] { Look(); }, [&] { return wrong > 0 || BytesRead(sim) >= until; }, timeout);
  }

  Terminal& t;
  std::vector<std::string> rows;
  bool check_values = true;
  bool blanks_allowed = false;
  int wrong = 0;
  std::string first_wrong;
};

TEST(SoakTest, RackPageShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, kEchoFaults, kRackWords));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("D");
  for (size_t i = 0; i < std::size(kRackRows); ++i) {
    ASSERT_TRUE(t.WaitForTextAt(20, kRackRowOf[i], kRackRows[i]));
  }
  RackWatch watch(t);
  ASSERT_TRUE(watch.WatchExchanges(sim.Pid(), kRackSoakExchanges, Millis(300000)));
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(sim.Stop(), 0);
  ExpectEveryFaultKindInjected(kEchoFaults, ReadStats(dir.File("stats")));
}

// Behind a USB converter at an FTDI's default latency timer of 16 ms, echoes
// and answers come in bursts that split them anywhere, and a faulty answer's
// rest may come a burst later; the page still shows only what the ECU sent.
TEST(SoakTest, BurstyAdapterShowsOnlyTheValuesTheEcuSent) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, kEveryFault, {"--adapter-latency", "16"}));
  ASSERT_TRUE(WaitForLivePage(t));
  LiveWatch watch(t);
  ASSERT_TRUE(watch.WatchTimeMoves(100, Millis(120000)));
  EXPECT_EQ(watch.wrong, 0) << watch.first_wrong;
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
  ExpectEveryFaultKindInjected(kEveryFault, ReadStats(dir.File("stats")));
}

// The fault page: the list at column 6, row 7 on, and in the detail window
// the state field at column 52, row 17.
constexpr int kListCol = 6;
constexpr int kListRow = 7;
constexpr int kStateCol = 52;
constexpr int kStateRow = 17;
const std::string kActiveState = " актив         ";
const std::string kBlankState(15, ' ');
constexpr const char* kDetailLabel = "Текущая ошибка";
constexpr const char* kClearAllQuestion = "Вы действительно хотите стереть все ошибки?";

// The faults the ECU holds: 1, 2, 3, 5 and 6 always (set again after every
// clear), 20 until the first clear of all. Fault memory of this ECU with
// only the first five is 6E 00 00 ...: an answer misread behind one 09 left
// over from ResFail's 09 09 passes the additive checksum exactly then, with
// echoes and the bitmap shifted into sixteen faults the ECU never held.
const std::vector<std::string> kStoredFaults = {"--sticky", "1,2,3,5,6",     "--faults",
                                                "20",       "--resfail-ack", "2"};
const std::vector<std::string> kListBefore = {" 17   LoACT ", "  0   LoFT  ", " 13   LoMap ",
                                              " 33   LoPed2", " 35   LoRPos", " 24   HiPed1"};
const std::vector<std::string> kListAfter(kListBefore.begin(), kListBefore.end() - 1);

// The first `count` entries of the list as they stand: two columns of 12, 20
// columns apart, filled column by column.
std::vector<std::string> ListShown(const Terminal& t, size_t count) {
  const size_t rows = (count + 1) / 2;
  std::vector<std::string> entries;
  for (size_t i = 0; i < count; ++i) {
    entries.push_back(t.Text(kListCol + 20 * static_cast<int>(i / rows),
                             kListRow + static_cast<int>(i % rows), 12));
  }
  return entries;
}

// How long a list must stand unchanged before it is judged.
constexpr Millis kListSettles{300};

// The list is drawn: its heading and footer stand, and no window over it.
bool ListStands(const Terminal& t) {
  return t.Find("Выборка ошибок").has_value() && !t.Find(kDetailLabel).has_value() &&
         !t.Find(kClearAllQuestion).has_value();
}

// Watches the fault page: whenever the list stands it holds exactly the
// faults the ECU holds, and the detail window's state field shows nothing or
// " актив ".
struct FaultWatch {
  explicit FaultWatch(Terminal& terminal) : t(terminal) {}

  void Wrong(const std::string& what) {
    if (++wrong == 1) first_wrong = what + "\n" + t.Dump();
  }

  // The list holds these entries and ends with its frame below them.
  bool ListIs(const std::vector<std::string>& entries) const {
    const int rows = static_cast<int>(entries.size() + 1) / 2;
    return ListShown(t, entries.size()) == entries &&
           t.Text(kListCol - 2, kListRow + rows, 4) == "╚═══";
  }

  // A list is judged once it has stood unchanged for a while: the terminal
  // may show it half drawn, or half hidden by a box being drawn over it, for
  // a moment on a busy machine, while a list of the wrong faults stays.
  void LookAtTheList() {
    if (!ListStands(t)) {
      list_shown.clear();
      return;
    }
    std::string shown;
    for (int row = kListRow - 1; row <= kListRow + 9; ++row) shown += t.Row(row);
    if (shown != list_shown) {
      list_shown = shown;
      list_since = Clock::now();
      return;
    }
    if (Clock::now() - list_since < kListSettles) return;
    // While all faults are cleared the list from before may stand until the
    // new one is drawn.
    const bool right = ListIs(expected) || (clearing && ListIs(kListBefore));
    if (!right) Wrong("the list shows faults the ECU does not hold");
  }

  void Look() {
    LookAtTheList();
    if (!t.Find(kDetailLabel)) return;
    const std::string state = t.Text(kStateCol, kStateRow, 15);
    if (state != kBlankState && state != kActiveState) Wrong("the state shows \"" + state + "\"");
  }

  // Waits until done holds, looking after every output and in short slices;
  // stops at the first wrong look.
  void Until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(PumpUntil(
        t, [&] { Look(); }, [&] { return wrong > 0 || done(); }, kTimeout))
        << "waiting for " << what << "\n"
        << t.Dump();
  }

  // One visit of the first entry's detail window: open it, see the fault
  // active, close it.
  void Visit() {
    t.Press(Key::kEnter);
    ASSERT_NO_FATAL_FAILURE(Until(
        [&] {
          return t.Find(kDetailLabel).has_value() &&
                 t.Text(kStateCol, kStateRow, 15) == kActiveState;
        },
        "the fault active"));
    t.Press(Key::kEnter);
    ASSERT_NO_FATAL_FAILURE(Until([&] { return ListStands(t); }, "the list again"));
    ++visits;
  }

  // Clears all faults (F8, then J) and waits for the list to be built again.
  void ClearAll() {
    t.Press(Key::kF8);
    ASSERT_NO_FATAL_FAILURE(
        Until([&] { return t.Find(kClearAllQuestion).has_value(); }, "the question"));
    t.Type("J");
    clearing = true;
    expected = after_clear;
    ASSERT_NO_FATAL_FAILURE(
        Until([&] { return ListStands(t) && ListIs(after_clear); }, "the list built again"));
    clearing = false;
    ++clears;
  }

  Terminal& t;
  std::vector<std::string> expected = kListBefore;
  std::vector<std::string> after_clear = kListAfter;  // the list once all are cleared
  bool clearing = false;
  std::string list_shown;  // the list's rows as last seen
  Clock::time_point list_since;
  int visits = 0;
  int clears = 0;
  int wrong = 0;
  std::string first_wrong;
};

// The fault watch and the clear of all faults on a line with every kind of
// fault, and an ECU that answers each clear with 09 09: the second 09 comes
// after the tester has stopped reading, ahead of the next request's echo.
TEST(SoakTest, FaultPagesShowOnlyTheFaultsTheEcuHolds) {
  TempDir dir;
  Simulator sim;
  Terminal t;
  ASSERT_TRUE(StartSoak(sim, t, dir, kEveryFault, kStoredFaults));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("f");
  ASSERT_TRUE(t.WaitUntil([&] { return ListStands(t); }, "the fault list"));
  FaultWatch watch(t);
  ASSERT_NO_FATAL_FAILURE(watch.Until([] { return true; }, "a first look"));
  for (int i = 0; i < 3 && watch.wrong == 0; ++i) ASSERT_NO_FATAL_FAILURE(watch.Visit());
  const long rss_start = MemoryKb(t.Pid(), "VmRSS");
  ASSERT_GT(rss_start, 0) << "no VmRSS for " << t.Pid();
  for (int i = 0; i < 12 && watch.wrong == 0; ++i) {
    ASSERT_NO_FATAL_FAILURE(watch.ClearAll());
    for (int j = 0; j < 2 && watch.wrong == 0; ++j) ASSERT_NO_FATAL_FAILURE(watch.Visit());
  }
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
  EXPECT_GE(stats["fault_clear_all"], watch.clears);
  ExpectEveryFaultKindInjected(kEveryFault, stats);
}

// Answers that only their length, the line behind them or a second read can
// catch, each run over at least 300 exchanges across the live page, the rack
// page, the fault list, a watch and a clear-all, with log answers that end in
// 00 (words 13 and 15 held at 0), so that a 00 put in passes the sum over the
// first n + 2 bytes. No value on screen or in the CSV is one the ECU did not
// hold, no fault is listed that it does not hold, and no fault it refused to
// clear is marked cleared.
struct AnswerRun {
  const char* name;
  std::vector<std::string> options;
  std::vector<const char*> kinds;
  // False where two flipped bits can pass the sum: a property of the
  // protocol, so only the faults (read twice) are judged.
  bool values_known;
  bool refuses_clear;
};

void PrintTo(const AnswerRun& r, std::ostream* os) {
  *os << r.name;
}

const AnswerRun kAnswerRuns[] = {
    {"a byte put in", {"--insert-byte", "0.2"}, {"inserted"}, true, false},
    {"late answers", {"--late-answer", "0.3,200"}, {"late"}, true, false},
    {"other requests' answers", {"--other-answer", "0.3"}, {"other_answer"}, true, false},
    {"a byte put in, behind a converter",
     {"--insert-byte", "0.2", "--adapter-latency", "16"},
     {"inserted"},
     true,
     false},
    {"clears refused, two bits flipped",
     {"--refuse-clear", "--bitflip", "0.3,2"},
     {"refused_clear", "bitflipped"},
     false,
     true},
};

constexpr long long kAnswerLiveExchanges = 250;
constexpr long long kAnswerRackExchanges = 80;
constexpr long long kAnswerRunExchanges = 300;

// The CSV's rows 2-14 (rpm to betamax) against the texts they may hold.
int WrongCsvValues(const std::string& path, const std::vector<std::string>& want,
                   std::string* first) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return -1;
  const auto fields = [](const std::string& row) {
    std::vector<std::string> f;
    std::stringstream ss(row);
    std::string field;
    while (std::getline(ss, field, ',')) f.push_back(field);
    return f;
  };
  const std::vector<std::string> header = fields(line);
  const auto rpm = std::find_if(header.begin(), header.end(),
                                [](const std::string& h) { return h.starts_with("rpm ["); });
  if (rpm == header.end()) return -1;
  const auto at = static_cast<size_t>(rpm - header.begin());
  int wrong = 0;
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    const std::vector<std::string> f = fields(line);
    for (size_t i = 0; i < want.size(); ++i) {
      std::string text = want[i];
      text.erase(0, text.find_first_not_of(' '));
      if (at + i < f.size() && f[at + i] == text) continue;
      if (++wrong == 1) *first = line;
    }
  }
  return rows == 0 ? -1 : wrong;
}

class AnswerSoakTest : public ::testing::TestWithParam<AnswerRun> {};

TEST_P(AnswerSoakTest, ShowsAndRecordsOnlyWhatTheEcuHeld) {
  const AnswerRun& run = GetParam();
  TempDir dir;
  Simulator sim;
  Terminal t;
  std::vector<std::string> extra = run.options;
  extra.insert(extra.end(), kStoredFaults.begin(), kStoredFaults.end());
  extra.insert(extra.end(), kRackWords.begin(), kRackWords.end());
  extra.insert(extra.end(), {"--word", "13=0", "--word", "15=0"});
  ASSERT_TRUE(sim.Start(SoakOptions(dir, LineFaults{}, extra)));
  const std::string csv = dir.File("values.csv");
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath(), "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));

  // The live page.
  LiveWatch live(t);
  live.want[12] = "   0.000";  // betamax, word 13
  live.check_values = run.values_known;
  live.blanks_allowed = true;
  ASSERT_TRUE(live.WatchExchanges(sim.Pid(), kAnswerLiveExchanges, Millis(300000)));
  EXPECT_EQ(live.wrong, 0) << live.first_wrong;

  // The rack position page, and back.
  t.Type("D");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, " Команды: P=Параметры, ESC=Выход "));
  RackWatch rack(t);
  rack.rows[2] = "IRPOS =        0.00 cnts";
  rack.check_values = run.values_known;
  rack.blanks_allowed = true;
  ASSERT_TRUE(rack.WatchExchanges(sim.Pid(), kAnswerRackExchanges, Millis(300000)));
  EXPECT_EQ(rack.wrong, 0) << rack.first_wrong;
  t.Type("p");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));

  // The fault list, a watch and a clear-all. An ECU that refuses the clears
  // keeps fault 20 (the last entry), which is watched: it never gets a mark.
  t.Type("f");
  ASSERT_TRUE(t.WaitUntil([&] { return ListStands(t); }, "the fault list"));
  FaultWatch faults(t);
  if (run.refuses_clear) faults.after_clear = kListBefore;
  ASSERT_NO_FATAL_FAILURE(faults.Until([] { return true; }, "a first look"));
  if (run.refuses_clear) t.Press(Key::kEnd);
  ASSERT_NO_FATAL_FAILURE(faults.Visit());
  ASSERT_NO_FATAL_FAILURE(faults.ClearAll());
  if (run.refuses_clear) t.Press(Key::kEnd);
  ASSERT_NO_FATAL_FAILURE(faults.Visit());
  EXPECT_EQ(faults.wrong, 0) << faults.first_wrong;
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);

  auto stats = ReadStats(dir.File("stats"));
  const double exchanges = stats["ident"] + stats["status"] + stats["fault_read"] +
                           stats["fault_clear"] + stats["fault_clear_all"] + stats["log_read"] +
                           stats["log_start"];
  EXPECT_GE(exchanges, kAnswerRunExchanges);
  for (const char* kind : run.kinds) EXPECT_GT(stats[kind], 0) << "no " << kind << " injected";
  if (run.values_known) {
    std::string first;
    EXPECT_EQ(WrongCsvValues(csv, live.want, &first), 0) << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerSoakTest, ::testing::ValuesIn(kAnswerRuns));

}  // namespace
}  // namespace e2e
