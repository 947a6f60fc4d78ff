// The pick list on the virtual screen: layout, bar, scroll marks, movement,
// exit keys, every search mode, and what it leaves behind.
#include "ui/pick_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "tests/ui/screen_cells.h"
#include "text/cp866.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace {

namespace scan = tolv::term::scan;
using screen_cells::AttrIn;
using screen_cells::CharIn;
using screen_cells::RowText;
using screen_cells::Snapshot;
using screen_cells::TakeSnapshot;
using tolv::term::kEsc;
using tolv::term::KeyEvent;

constexpr uint8_t kEnter = 0x0D;

KeyEvent Ext(uint8_t sc) {
  return {0, sc};
}
KeyEvent Char(char ch) {
  return {static_cast<uint8_t>(ch), 0x1E};  // the scan code does not matter to the list
}
const KeyEvent kEscKey{kEsc, scan::kEscape};
const KeyEvent kEnterKey{kEnter, scan::kEnter};
const KeyEvent kBackspaceKey{0x08, scan::kBackspace};

void FillPattern() {
  uint8_t* v = tolv::term::VideoMemory();
  for (int i = 0; i < tolv::term::kScreenColumns * tolv::term::kScreenRows; ++i) {
    v[2 * i] = static_cast<uint8_t>('a' + i % 26);
    v[2 * i + 1] = static_cast<uint8_t>(i % 7 + 1);
  }
}

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> items;
  for (int i = 1; i <= n; ++i) items.push_back((i < 10 ? "Item0" : "Item") + std::to_string(i));
  return items;
}

// One call of the list; items 1..n lie in a vector.
struct Call {
  int x = 10, y = 5, width = 6, rows = 5, columns = 2;
  std::vector<std::string> items = Numbered(12);
  int mode = ui::kKeepOnScreen;
  int top = 1, current = 1;
  std::string title, footer;
  int Wd() const { return columns * (width + 2) - 1; }
  int Rows() const { return std::min(rows, static_cast<int>(items.size())); }
};

struct Result {
  int top, current;
  uint8_t exit_key;
  uint8_t exit_scan;
};

Result RunList(const Call& c) {
  ui::ListPosition at{static_cast<int16_t>(c.top), static_cast<int16_t>(c.current)};
  const ui::ListGeometry geometry{static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y),
                                  static_cast<uint8_t>(c.width), static_cast<uint8_t>(c.rows),
                                  static_cast<uint8_t>(c.columns)};
  const KeyEvent key = ui::PickList(geometry, {ui::kFrameDouble, c.title, c.footer}, c.items, at,
                                    static_cast<uint8_t>(c.mode));
  return {at.top, at.current, key.ch, key.scan};
}

void Push(std::initializer_list<KeyEvent> keys) {
  for (const KeyEvent& k : keys) ASSERT_TRUE(tolv::term::PushKey(k));
}

// Every cell of the list area is in ListAttr but for item i's bar (the
// ItemWidth + 1 cells from its first column), which is in BarAttr, and the
// bar's text is item i's; i = 0: no bar at all.
void ExpectBarOn(const Snapshot& s, const Call& c, int top, int i) {
  int bar_col = 0, bar_row = 0;
  if (i > 0) {
    bar_col = c.x + (i - top) / c.Rows() * (c.width + 2);
    bar_row = c.y + (i - top) % c.Rows();
    const std::string shown = c.items[static_cast<size_t>(i - 1)].substr(0, c.width);
    std::string bytes;
    for (size_t k = 0; k < shown.size(); ++k) {
      bytes += static_cast<char>(CharIn(s, bar_col + 1 + static_cast<int>(k), bar_row));
    }
    EXPECT_EQ(bytes, shown);
  }
  for (int row = c.y; row < c.y + c.Rows(); ++row) {
    for (int col = c.x; col < c.x + c.Wd(); ++col) {
      const bool on_bar = row == bar_row && col >= bar_col && col <= bar_col + c.width;
      ASSERT_EQ(AttrIn(s, col, row),
                on_bar ? ui::ColourScheme().BarAttr : ui::ColourScheme().ListAttr)
          << col << "," << row;
    }
  }
}

// No key left behind: neither in the buffer nor as a scan code to come.
void ExpectNoKeyLeft() {
  EXPECT_FALSE(tolv::term::KeyPressed());
  EXPECT_EQ(tolv::term::KeysWaiting(), 0);
}

// The screen as it stands while the list waits for a key that does not come.
// The list runs in a child process with the keys pushed; once the child
// sleeps in its wait, SIGUSR1 hands the screen back over a pipe from the
// signal handler (write and _exit only) and ends the child.
int DumpFd = -1;

void DumpScreen(int /*sig*/) {
  const uint8_t* v = tolv::term::VideoMemory();
  ssize_t done = 0;
  while (done < tolv::term::kVideoBytes) {
    const ssize_t n = write(DumpFd, v + done, static_cast<size_t>(tolv::term::kVideoBytes - done));
    if (n <= 0) _exit(2);
    done += n;
  }
  _exit(0);
}

// The child's state letter from /proc, or 0 once it is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

bool ScreenWhileWaiting(const Call& c, std::initializer_list<KeyEvent> keys, Snapshot* screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    DumpFd = fds[1];
    struct sigaction dump {};
    dump.sa_handler = DumpScreen;
    sigemptyset(&dump.sa_mask);
    sigaction(SIGUSR1, &dump, nullptr);
    for (const KeyEvent& k : keys) tolv::term::PushKey(k);
    RunList(c);
    _exit(1);  // the list ended without waiting
  }
  close(fds[1]);
  // The only place where the child sleeps is its wait for the next key.
  bool waiting = false;
  for (int tries = 0; tries < 20000 && !waiting; ++tries) {
    const char state = ProcessState(pid);
    if (state == 0 || state == 'Z') break;
    waiting = state == 'S';
    if (!waiting) usleep(500);
  }
  kill(pid, waiting ? SIGUSR1 : SIGKILL);
  screen->clear();
  uint8_t buf[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) screen->insert(screen->end(), buf, buf + n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return waiting && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         screen->size() == static_cast<size_t>(tolv::term::kVideoBytes);
}

class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::InitConsole();
    tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
    ui::InitWindowKit();
    tolv::term::ResetKeyboard();
    // A page's console state, as the tester's pages leave it.
    tolv::term::Window(1, 3, 80, 24);
    tolv::term::SetTextAttr(0x07);
    tolv::term::GotoXY(4, 6);
    tolv::term::SetCursorShape(tolv::term::kDefaultCursorShape);
    FillPattern();
  }
  void TearDown() override { tolv::term::ResetKeyboard(); }
};

// Two columns of 5 rows and 12 items at column 10, row 5: the window spans
// columns 10..24 and rows 5..9; the frame columns 9..25, rows 4..10.
TEST_F(PickListTest, TwoColumnsOfFiveRowsShowTheFirstTenItems) {
  Call c;
  Push({kEscKey});
  const Result r = RunList(c);
  EXPECT_EQ(r.exit_key, kEsc);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.current, 1);
  const Snapshot s = TakeSnapshot();
  EXPECT_EQ(RowText(s, 4, 9, 25), "╔═══════════════╗");
  EXPECT_EQ(RowText(s, 5, 9, 25), "║ Item01  Item06║");
  EXPECT_EQ(RowText(s, 6, 9, 25), "║ Item02  Item07║");
  EXPECT_EQ(RowText(s, 9, 9, 25), "║ Item05  Item10║");
  EXPECT_EQ(RowText(s, 10, 9, 25), "╚══════════════↓╝");
  EXPECT_EQ(AttrIn(s, 24, 10), ui::ColourScheme().BoxAttr);
  EXPECT_EQ(AttrIn(s, 9, 4), ui::ColourScheme().BoxAttr);
  ExpectBarOn(s, c, 1, 1);
  ExpectNoKeyLeft();
}

TEST_F(PickListTest, DownOnTheLastVisibleItemScrollsByOneAndShowsBothMarks) {
  Call c;
  c.current = 10;
  Push({Ext(scan::kDown), kEscKey});
  const Result r = RunList(c);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.current, 11);
  const Snapshot s = TakeSnapshot();
  EXPECT_EQ(RowText(s, 4, 9, 25), "╔↑══════════════╗");
  EXPECT_EQ(RowText(s, 5, 9, 25), "║ Item02  Item07║");
  EXPECT_EQ(RowText(s, 9, 9, 25), "║ Item06  Item11║");
  EXPECT_EQ(RowText(s, 10, 9, 25), "╚══════════════↓╝");
  EXPECT_EQ(AttrIn(s, 10, 4), ui::ColourScheme().BoxAttr);
  ExpectBarOn(s, c, 2, 11);
  ExpectNoKeyLeft();
}

TEST_F(PickListTest, AMarkGoesBackToTheFrameWhenNotNeeded) {
  Call c;
  c.top = 2;
  c.current = 11;
  Push({Ext(scan::kCtrlEnd), kEscKey});
  Result r = RunList(c);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(RowText(4, 9, 25), "╔↑══════════════╗");
  EXPECT_EQ(RowText(10, 9, 25), "╚═══════════════╝");

  Push({Ext(scan::kCtrlHome), kEscKey});
  c.top = r.top;
  c.current = r.current;
  r = RunList(c);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(RowText(4, 9, 25), "╔═══════════════╗");
  EXPECT_EQ(RowText(10, 9, 25), "╚══════════════↓╝");
}

struct MoveCase {
  const char* name;
  int columns, top, current;
  std::initializer_list<KeyEvent> keys;
  int want_top, want_current;
};

// 12 items in 5 rows; every case ends with ESC, which moves nothing.
const MoveCase kMoveCases[] = {
    {"RightOnItem3", 2, 1, 3, {Ext(scan::kRight)}, 1, 8},
    {"LeftOnItem8", 2, 1, 8, {Ext(scan::kLeft)}, 1, 3},
    {"LeftInTheFirstColumnStopsAtTheFirst", 2, 1, 3, {Ext(scan::kLeft)}, 1, 1},
    {"RightPastTheLastStopsAtTheLast", 2, 1, 8, {Ext(scan::kRight)}, 3, 12},
    {"UpOnTheFirstItem", 2, 1, 1, {Ext(scan::kUp)}, 1, 1},
    {"DownOnTheLastItem", 2, 3, 12, {Ext(scan::kDown)}, 3, 12},
    {"UpOnTheTopScrollsByOne", 2, 3, 3, {Ext(scan::kUp)}, 2, 2},
    {"PgDnToTheColumnsLastRow", 2, 1, 2, {Ext(scan::kPgDn)}, 1, 5},
    {"PgDnTwiceToTheNextColumn", 2, 1, 2, {Ext(scan::kPgDn), Ext(scan::kPgDn)}, 1, 10},
    {"PgUpToTheColumnsFirstRow", 2, 1, 9, {Ext(scan::kPgUp)}, 1, 6},
    {"PgUpTwiceToThePreviousColumn", 2, 1, 9, {Ext(scan::kPgUp), Ext(scan::kPgUp)}, 1, 1},
    {"HomeToTheFirstVisible", 2, 2, 9, {Ext(scan::kHome)}, 2, 2},
    {"EndToTheLastVisible", 2, 1, 1, {Ext(scan::kEnd)}, 1, 10},
    {"CtrlEndToTheLastItem", 2, 1, 1, {Ext(scan::kCtrlEnd)}, 3, 12},
    {"CtrlPgDnToTheLastItem", 2, 1, 4, {Ext(scan::kCtrlPgDn)}, 3, 12},
    {"CtrlHomeToTheFirstItem", 2, 3, 12, {Ext(scan::kCtrlHome)}, 1, 1},
    {"CtrlPgUpToTheFirstItem", 2, 3, 7, {Ext(scan::kCtrlPgUp)}, 1, 1},
    // Up from item 5 with the page at 5..12: the page moves to end on the
    // last item, showing 3..12.
    {"UpAboveAShortLastPageReflows", 2, 5, 5, {Ext(scan::kUp)}, 3, 4},
    {"OneColumnPgDnByRowsLessOne", 1, 1, 1, {Ext(scan::kPgDn)}, 1, 5},
    {"OneColumnPgDnScrolls", 1, 1, 5, {Ext(scan::kPgDn)}, 5, 9},
    {"OneColumnPgUpByRowsLessOne", 1, 5, 9, {Ext(scan::kPgUp)}, 5, 5},
    {"OneColumnPgUpStopsAtTheFirst", 1, 1, 3, {Ext(scan::kPgUp)}, 1, 1},
};

class PickListMoveTest : public PickListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PickListMoveTest, MovesTheBar) {
  const MoveCase& m = GetParam();
  Call c;
  c.columns = m.columns;
  c.top = m.top;
  c.current = m.current;
  for (const KeyEvent& k : m.keys) ASSERT_TRUE(tolv::term::PushKey(k));
  Push({kEscKey});
  const Result r = RunList(c);
  EXPECT_EQ(r.exit_key, kEsc);
  EXPECT_EQ(r.top, m.want_top);
  EXPECT_EQ(r.current, m.want_current);
  ExpectBarOn(TakeSnapshot(), c, r.top, r.current);
  ExpectNoKeyLeft();  // a movement key's scan code never reaches the caller
}

INSTANTIATE_TEST_SUITE_P(Keys, PickListMoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct ExitCase {
  const char* name;
  int mode;
  std::initializer_list<KeyEvent> keys;
  uint8_t want_exit;
  int want_scan;  // the scan code that comes with ExitKey 0; -1: any
  const char* want_search;
};

const ExitCase kExitCases[] = {
    {"F8", 0, {Ext(scan::kF8)}, 0, scan::kF8, ""},
    {"Tab", 0, {{0x09, scan::kTab}}, 0x09, -1, ""},
    {"Enter", 0, {kEnterKey}, kEnter, -1, ""},
    {"CtrlA", 0, {{0x01, 0x1E}}, 0x01, -1, ""},
    {"BackspaceWithNoSearchText", 3, {kBackspaceKey}, 0x08, -1, ""},
    {"DelWithNoSearchText", 3, {Ext(scan::kDel)}, 0, scan::kDel, ""},
    {"F8InTheSearchBox", 3, {Char('i'), Ext(scan::kF8)}, 0, scan::kF8, "I"},
    {"EscInTheSearchBox", 3, {Char('i'), Char('t'), kEscKey}, kEsc, -1, "IT"},
};

class PickListExitTest : public PickListTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(PickListExitTest, EndsTheListAndGivesTheCallerTheKeyWhole) {
  const ExitCase& e = GetParam();
  Call c;
  c.mode = e.mode;
  for (const KeyEvent& k : e.keys) ASSERT_TRUE(tolv::term::PushKey(k));
  const Result r = RunList(c);
  EXPECT_EQ(r.exit_key, e.want_exit);
  EXPECT_EQ(text::Cp866ToUtf8(ui::SearchText()), e.want_search);
  if (e.want_scan >= 0) {
    EXPECT_EQ(r.exit_scan, e.want_scan);
  }
  ExpectNoKeyLeft();
}

INSTANTIATE_TEST_SUITE_P(Keys, PickListExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct SearchCase {
  const char* name;
  int mode;
  std::vector<std::string> items;
  int current;
  std::initializer_list<KeyEvent> keys;  // ESC follows unless the list ends by itself
  bool ends_by_itself;
  uint8_t want_exit;
  int want_current;
  const char* want_search;
  int want_bar = -1;  // the item under the bar at the end; -1: the current one
};

const std::vector<std::string> kBab = {"Beta", "Alpha", "bravo", "Delta"};
const std::vector<std::string> kAb = {"XYZ", "ABC", "ABD", "ABDE", "Q"};

// clang-format off
const SearchCase kSearchCases[] = {
    {"Mode0IgnoresLetters", ui::kSearchNone, kBab, 1, {Char('d'), Char('a'), Char('b')}, false, kEsc, 1, ""},
    {"Mode1JumpsToTheNextInitial", ui::kSearchInitial, kBab, 1, {Char('b')}, false, kEsc, 3, ""},
    {"Mode1WrapsRound", ui::kSearchInitial, kBab, 1, {Char('b'), Char('b')}, false, kEsc, 1, ""},
    {"Mode1NoMatchStays", ui::kSearchInitial, kBab, 2, {Char('z')}, false, kEsc, 2, ""},
    {"Mode1DigitsCount", ui::kSearchInitial, {"Ab", "9x", "Cd"}, 1, {Char('9')}, false, kEsc, 2, ""},
    // The pick ends the list before the bar is painted on the item reached.
    {"Mode2PicksTheOnlyOne", ui::kSearchInitialPick, {"Alpha", "Bravo", "Charlie", "Delta"}, 1, {Char('c')},
     true, kEnter, 3, "", 0},
    {"Mode2PicksTheOnlyOneAlreadyCurrent", ui::kSearchInitialPick, kBab, 4, {Char('d')}, true, kEnter, 4, ""},
    {"Mode2MovesWithoutPickingOneOfTwo", ui::kSearchInitialPick, kBab, 2, {Char('b')}, false, kEsc, 3, ""},
    {"Mode3GrowsThePrefix", ui::kSearchPrefix, kAb, 1, {Char('a'), Char('b'), Char('d')}, false, kEsc, 3, "ABD"},
    {"Mode3DropsACharacterThatMatchesNothing", ui::kSearchPrefix, kAb, 1,
     {Char('a'), Char('b'), Char('d'), Char('x')}, false, kEsc, 3, "ABD"},
    {"Mode3BackspaceShortens", ui::kSearchPrefix, kAb, 1,
     {Char('a'), Char('b'), Char('d'), Char('x'), kBackspaceKey}, false, kEsc, 3, "AB"},
    {"Mode3DelActsAsBackspace", ui::kSearchPrefix, kAb, 1, {Char('a'), Char('b'), Ext(scan::kDel)},
     false, kEsc, 2, "A"},
    {"Mode3FirstCharacterMatchingNothingIsDropped", ui::kSearchPrefix, kAb, 1, {Char('m')}, false, kEsc, 1, ""},
    {"Mode3MovementEndsTheSearch", ui::kSearchPrefix, kAb, 1, {Char('a'), Ext(scan::kDown)}, false, kEsc, 3, ""},
    {"Mode3SearchesFromTheCurrentItemOn", ui::kSearchPrefix, kAb, 3, {Char('a')}, false, kEsc, 3, "A"},
    {"Mode3WrapsRound", ui::kSearchPrefix, kAb, 4, {Char('x')}, false, kEsc, 1, "X"},
    {"Mode3FullSearchTextIgnoresMore", ui::kSearchPrefix, {"ABCDEFGHIJ"}, 1,
     {Char('a'), Char('b'), Char('c'), Char('d'), Char('e'), Char('f'), Char('g')},
     false, kEsc, 1, "ABCDEF"},
    {"Mode3ShorterTextDoesNotMatch", ui::kSearchPrefix, {"AB", "ABC"}, 1, {Char('a'), Char('b'), Char('c')},
     false, kEsc, 2, "ABC"},
    // A typed 81 hex stays as it is and so matches no item; 9A hex matches
    // items beginning with either byte, whose prefixes are upper-cased.
    {"Mode3TypedUmlautIsNotUpperCased", ui::kSearchPrefix, {"\x81x", "\x9Ay"}, 1, {{0x81, 0}}, false, kEsc, 1, ""},
    {"Mode3UmlautCapitalMatchesBoth", ui::kSearchPrefix, {"Q", "\x81x", "\x9Ay"}, 1, {{0x9A, 0}, Char('y')},
     false, kEsc, 3, "ЪY"},
    {"Mode4NoMatchLeavesNoItem", ui::kSearchPrefixNew, kAb, 2, {Char('z')}, false, kEsc, 0, "Z"},
    {"Mode4EnterWithNoItem", ui::kSearchPrefixNew, kAb, 2, {Char('z'), kEnterKey}, true, kEnter, 0, "Z"},
    // AZ matches nothing; A would match ABC, but with no item current
    // nothing is searched.
    {"Mode4EditingWithNoItemSearchesNothing", ui::kSearchPrefixNew, kAb, 1, {Char('a'), Char('z'), kBackspaceKey},
     false, kEsc, 0, "A"},
    // Back in the normal state the top item is current, its bar shown from
    // the next cycle on.
    {"Mode4BackspaceToEmptyMakesTheTopCurrent", ui::kSearchPrefixNew, kAb, 2, {Char('z'), kBackspaceKey},
     false, kEsc, 1, "", 0},
    {"Mode4MovementMakesAnItemCurrent", ui::kSearchPrefixNew, kAb, 2, {Char('z'), Ext(scan::kDown)},
     false, kEsc, 1, ""},
    {"Mode4MatchStaysCurrent", ui::kSearchPrefixNew, kAb, 1, {Char('a'), Char('b')}, false, kEsc, 2, "AB"},
    {"Mode4IsAnyModeFromFourUp", 127, kAb, 2, {Char('z')}, false, kEsc, 0, "Z"},
};
// clang-format on

class PickListSearchTest : public PickListTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PickListSearchTest, FindsItems) {
  const SearchCase& sc = GetParam();
  Call c;
  c.items = sc.items;
  c.columns = 1;
  c.mode = sc.mode | ui::kKeepOnScreen;
  c.current = sc.current;
  for (const KeyEvent& k : sc.keys) ASSERT_TRUE(tolv::term::PushKey(k));
  if (!sc.ends_by_itself) Push({kEscKey});
  const Result r = RunList(c);
  EXPECT_EQ(r.exit_key, sc.want_exit);
  EXPECT_EQ(r.current, sc.want_current);
  EXPECT_EQ(text::Cp866ToUtf8(ui::SearchText()), sc.want_search);
  ExpectNoKeyLeft();
  ExpectBarOn(TakeSnapshot(), c, r.top, sc.want_bar < 0 ? r.current : sc.want_bar);
}

INSTANTIATE_TEST_SUITE_P(Modes, PickListSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PickListTest, SearchBoxShowsTheTextBelowTheListWithSearchFooter) {
  // One column of 5 rows at column 10, row 5, items 10 wide: the box's text
  // starts at column 12, row 11, 11 cells wide; its frame (columns 11..23)
  // has its top line on the list's bottom line.
  Call c;
  c.columns = 1;
  c.width = 10;
  c.items = kAb;
  c.mode = ui::kSearchPrefix;
  Snapshot s;
  ASSERT_TRUE(ScreenWhileWaiting(c, {Char('a'), Char('b'), Char('d')}, &s));
  EXPECT_EQ(RowText(s, 10, 9, 23), "╚═╔═══════════╗");
  EXPECT_EQ(RowText(s, 11, 11, 23), "║ABD_       ║");
  EXPECT_EQ(RowText(s, 12, 11, 23), "╚══ Search ═╝");
  for (int row = 10; row <= 12; ++row) {
    for (int col = 11; col <= 23; ++col) {
      EXPECT_EQ(AttrIn(s, col, row), ui::ColourScheme().InputAttr) << col << "," << row;
    }
  }
  ExpectBarOn(s, c, 1, 3);
}

TEST_F(PickListTest, SearchBoxReadsNewWhenNothingMatches) {
  Call c;
  c.columns = 1;
  c.items = kAb;
  c.width = 10;
  c.mode = ui::kSearchPrefixNew;
  c.current = 2;
  Snapshot s;
  ASSERT_TRUE(ScreenWhileWaiting(c, {Char('z')}, &s));
  EXPECT_EQ(RowText(s, 11, 11, 23), "║Z_         ║");
  EXPECT_EQ(RowText(s, 12, 11, 23), "╚═══ New ═══╝");
  ExpectBarOn(s, c, 1, 0);
}

TEST_F(PickListTest, SearchBoxGoesAwayAfterEachKey) {
  Call c;
  c.columns = 1;
  c.items = kAb;
  c.width = 10;
  c.mode = ui::kSearchPrefix;
  Snapshot s;
  ASSERT_TRUE(ScreenWhileWaiting(c, {Char('a'), Char('b'), kBackspaceKey, Ext(scan::kDown)}, &s));
  EXPECT_EQ(RowText(s, 10, 9, 21), "╚═══════════╝");
  const Snapshot page = TakeSnapshot();  // the cells that the list's process started with
  for (int row = 11; row <= 12; ++row) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(CharIn(s, col, row), CharIn(page, col, row)) << col << "," << row;
      EXPECT_EQ(AttrIn(s, col, row), AttrIn(page, col, row)) << col << "," << row;
    }
  }
  ExpectBarOn(s, c, 1, 3);
}

TEST_F(PickListTest, LongTextsAreCutAndShortOnesLeaveTheBarBlank) {
  Call c;
  c.columns = 1;
  c.items = {"ABCDEFGHIJ", "x"};
  Push({Ext(scan::kDown), kEscKey});
  RunList(c);
  EXPECT_EQ(RowText(5, 9, 17), "║ ABCDEF║");
  EXPECT_EQ(RowText(6, 9, 17), "║ x     ║");
  ExpectBarOn(TakeSnapshot(), c, 1, 2);
}

TEST_F(PickListTest, RowsAreLoweredToTheNumberOfItems) {
  Call c;
  c.items = Numbered(3);
  c.rows = 8;
  Push({kEscKey});
  RunList(c);
  EXPECT_EQ(RowText(5, 9, 25), "║ Item01        ║");
  EXPECT_EQ(RowText(7, 9, 25), "║ Item03        ║");
  EXPECT_EQ(RowText(8, 9, 25), "╚═══════════════╝");
}

TEST_F(PickListTest, WithoutKeepOnScreenTheScreenAndConsoleComeBack) {
  const Snapshot before = TakeSnapshot();
  Call c;
  c.mode = ui::kSearchNone;
  Push({Ext(scan::kDown), kEscKey});
  RunList(c);
  EXPECT_EQ(TakeSnapshot(), before);
  EXPECT_EQ(ui::OpenWindowCount(), 0);
  EXPECT_EQ(tolv::term::WindMin(), 2 << 8);
  EXPECT_EQ(tolv::term::WindMax(), (23 << 8) | 79);
  EXPECT_EQ(tolv::term::TextAttr(), 0x07);
  EXPECT_EQ(tolv::term::WhereX(), 4);
  EXPECT_EQ(tolv::term::WhereY(), 6);
  EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);
}

TEST_F(PickListTest, KeepOnScreenLeavesTheListAndAWindowOverItRestoresIt) {
  Call c;
  Push({Ext(scan::kDown), kEscKey});
  RunList(c);
  EXPECT_EQ(ui::OpenWindowCount(), 0);
  EXPECT_EQ(tolv::term::WindMin(), 2 << 8);
  EXPECT_EQ(tolv::term::TextAttr(), 0x07);
  EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);
  const Snapshot kept = TakeSnapshot();
  ExpectBarOn(kept, c, 1, 2);
  ui::OpenWindow(12, 6, 20, 3);
  ui::DrawFrame("over", "", 0x4F, 1);
  ui::CloseWindow();
  EXPECT_EQ(TakeSnapshot(), kept);
}

TEST_F(PickListTest, NoItemCurrentOnEntryTakesTheTop) {
  Call c;
  c.top = 4;
  c.current = 0;
  Push({kEnterKey});
  const Result r = RunList(c);
  EXPECT_EQ(r.current, 4);
  EXPECT_EQ(r.top, 4);
  // The bar would show only from the next cycle on.
  ExpectBarOn(TakeSnapshot(), c, 4, 0);
}

// Items 3..9 of an array, handed over as a span of them: the ends and marks
// are those of the span, not of the array.
TEST_F(PickListTest, APartOfTheItems) {
  const std::vector<std::string> items = Numbered(12);
  const std::span<const std::string> part = std::span(items).subspan(2, 7);
  const ui::ListGeometry geometry{10, 5, 6, 3, 1};
  const ui::ListFrame frame{ui::kFrameDouble, "", ""};
  ui::ListPosition at{1, 1};
  Push({Ext(scan::kUp), Ext(scan::kCtrlEnd), Ext(scan::kDown), kEscKey});
  ui::PickList(geometry, frame, part, at, ui::kKeepOnScreen);
  EXPECT_EQ(at.current, 7);
  EXPECT_EQ(at.top, 5);
  EXPECT_EQ(RowText(4, 9, 17), "╔↑══════╗");
  EXPECT_EQ(RowText(5, 9, 17), "║ Item07║");
  EXPECT_EQ(RowText(7, 9, 17), "║ Item09║");
  EXPECT_EQ(RowText(8, 9, 17), "╚═══════╝");

  Push({Ext(scan::kCtrlHome), Ext(scan::kUp), kEscKey});
  ui::PickList(geometry, frame, part, at, ui::kKeepOnScreen);
  EXPECT_EQ(at.current, 1);
  EXPECT_EQ(at.top, 1);
  EXPECT_EQ(RowText(4, 9, 17), "╔═══════╗");
  EXPECT_EQ(RowText(5, 9, 17), "║ Item03║");
  EXPECT_EQ(RowText(8, 9, 17), "╚══════↓╝");
  ExpectNoKeyLeft();
}

// The fault memory screen's call.
TEST_F(PickListTest, FaultScreenCall) {
  const std::vector<std::string> faults = {" 21   LoECT    ", " 24   HiPed1   ", " 41   Temp     "};
  ui::ListPosition at;
  Push({Ext(scan::kRight), Ext(scan::kF8)});
  const KeyEvent key = ui::PickList({5, 7, 18, static_cast<uint8_t>((faults.size() + 1) / 2), 2},
                                    {ui::kFrameDouble, text::Utf8ToCp866("Выборка ошибок  "),
                                     text::Utf8ToCp866("ENTER, ESC=Выход, F8=Все стереть")},
                                    faults, at, ui::kKeepOnScreen);
  EXPECT_EQ(key.ch, 0);
  EXPECT_EQ(key.scan, scan::kF8);
  EXPECT_EQ(at.current, 3);
  EXPECT_EQ(at.top, 1);
  ExpectNoKeyLeft();
  // Window columns 5..43, rows 7..8; bars 5..23 and 25..43.
  EXPECT_EQ(RowText(6, 4, 44), "╔═══════════ Выборка ошибок   ══════════╗");
  EXPECT_EQ(RowText(7, 4, 44), "║  21   LoECT          41   Temp        ║");
  EXPECT_EQ(RowText(8, 4, 44), "║  24   HiPed1                          ║");
  EXPECT_EQ(RowText(9, 4, 44), "╚═══ ENTER, ESC=Выход, F8=Все стереть ══╝");
  const Snapshot s = TakeSnapshot();
  for (int col = 5; col <= 43; ++col) {
    const bool bar = col >= 25;
    EXPECT_EQ(AttrIn(s, col, 7), bar ? ui::ColourScheme().BarAttr : ui::ColourScheme().ListAttr)
        << col;
    EXPECT_EQ(AttrIn(s, col, 8), ui::ColourScheme().ListAttr) << col;
  }
}

}  // namespace
