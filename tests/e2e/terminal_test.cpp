// The terminal a mechanic really has: Alt keys, other locales, terminals too
// small or unable to draw the screen or without a cursor to hide, direct
// colours, a size from the environment, text written over the screen from
// outside, a stop from outside, and a terminal that goes away.
#include <signal.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

constexpr const char* kRackCommandLine = " Команды: P=Параметры, ESC=Выход ";
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
constexpr const char* kClearAllQuestion = "Вы действительно хотите стереть все ошибки?";
// The notice of a terminal of `size`, cut at its width.
std::string TooSmallNotice(Size size) {
  const std::string notice = "Terminal too small: 80x24 needed, this one is " +
                             std::to_string(size.cols) + "x" + std::to_string(size.rows);
  return notice.substr(0, static_cast<size_t>(size.cols));
}

// The live page as it stands, its values (columns 52-59 of rows 4-17, which
// change all the time) left out.
std::string LivePageLayout(const Terminal& t) {
  std::string layout;
  for (int row = 1; row <= t.GetSize().rows; ++row) {
    if (row >= 4 && row <= 17) {
      layout += t.Text(1, row, 51) + "########" + t.Text(60, row, t.GetSize().cols - 59);
    } else {
      layout += t.Row(row);
    }
    layout += '\n';
  }
  return layout;
}

// Resizes the terminal to `size`, too small, and waits until the program has
// drawn its notice for that size. The screen is cleared first, as another
// program writing to the terminal would, so the notice seen is drawn anew: a
// notice for a wider terminal, cut by the narrower screen, would read as the
// new one before the program has drawn it.
::testing::AssertionResult ShowNoticeAt(Terminal& t, Size size) {
  if (t.Row(1).rfind("Terminal too small", 0) != 0) {
    t.Resize(size);
    return t.WaitForRow(1, TooSmallNotice(size));  // the page gives way to the notice
  }
  t.WriteBeside("\033[H\033[2J");
  auto cleared = t.WaitForRow(1, "");
  if (!cleared) return cleared;
  t.Resize(size);
  return t.WaitForRow(1, TooSmallNotice(size));
}

// Shrinks the terminal below 80 columns, types `keys` while the notice
// stands, and returns once the program has read them all: once it has drawn
// the notice for a second size, the keys typed before are in its input, and
// then no byte of them may be left unread.
::testing::AssertionResult TypeWhileTooSmall(Terminal& t, const std::function<void()>& keys) {
  auto notice = ShowNoticeAt(t, {79, 25});
  if (!notice) return notice;
  keys();
  auto again = ShowNoticeAt(t, {60, 25});
  if (!again) return again;
  return t.WaitForInputTaken();
}

// Terminals send Alt (Meta) with a key as ESC and the key.
struct Chord {
  const char* name;
  const char* bytes;
};

const Chord kChords[] = {
    {"Alt+F", "\033f"},      {"Alt+D", "\033d"},       {"Alt+X", "\033x"},
    {"Alt+ENTER", "\033\r"}, {"Alt+Shift+F", "\033F"}, {"Ctrl+Alt+F", "\033\006"},
};

// An Alt chord is one extended key: its 0 rebuilds the live page and its
// scan code (21 hex for F, not a command) rebuilds it again. ESC alone still
// ends the program.
TEST(AltKeyTest, ChordsRebuildTheLivePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  for (const Chord& c : kChords) t.Type(c.bytes);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["log_start"], 1 + 2 * std::size(kChords));
  EXPECT_EQ(SimStats(dir)["fault_read"], 0);
}

// On the rack position page an Alt chord is a key other than ESC: the live
// page comes back.
TEST(AltKeyTest, ChordsLeaveTheRackPageForTheLivePage) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  for (const Chord& c : kChords) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitForLivePage(t));
    t.Type("D");
    ASSERT_TRUE(t.WaitForTextAt(1, 24, kRackCommandLine));
    t.Type(c.bytes);
    ASSERT_TRUE(WaitForLivePage(t));
  }
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["fault_read"], 0);
}

// Keys typed while the notice stands do nothing: F, F8 and J would clear the
// fault memory blind. At full size again the page is back as it was.
TEST(SmallTerminalTest, KeysUnderTheNoticeAreDropped) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,20"}));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string layout = LivePageLayout(t);
  ASSERT_TRUE(TypeWhileTooSmall(t, [&] {
    t.Type("F");
    t.Press(Key::kF8);
    t.Type("J");
  }));
  t.Resize({80, 25});
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_TRUE(t.WaitUntil([&] { return LivePageLayout(t) == layout; }, "the page as before"))
      << "before:\n"
      << layout;
  EXPECT_FALSE(t.CursorVisible());
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["fault_read"], 0);
  EXPECT_EQ(SimStats(dir)["fault_clear_all"], 0);
}

// Ctrl-C is no key: it ends the program while the notice stands. The prompt
// that follows stands in place of the notice, so ENTER answers it.
TEST(SmallTerminalTest, CtrlCStillEndsTheProgram) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(ShowNoticeAt(t, {79, 25}));
  t.Type("\x03");
  ASSERT_TRUE(t.WaitForRow(1, kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 255);
  EXPECT_EQ(SimStats(dir)["farewell"], 1);
}

// The notice is one line, cut at the terminal's width where it must be.
TEST(SmallTerminalTest, TheNoticeNamesBothSizesOnOneLine) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  for (const Size size : {Size{80, 23}, Size{40, 30}, Size{20, 25}}) {
    SCOPED_TRACE(TooSmallNotice(size));
    ASSERT_TRUE(ShowNoticeAt(t, size));
    EXPECT_TRUE(t.WaitForRow(2, ""));
  }
  EXPECT_EQ(t.Row(1), "Terminal too small: ");  // at 20 columns
  t.Resize({80, 25});
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

// Environments a mechanic's laptop may have do not change the live page:
// locales without UTF-8 (the tester takes a UTF-8 character type for its
// own output, and every glyph shows), and LINES or COLUMNS left by a shell of
// another size (the terminal's own size counts).
const std::vector<std::string> kEnvironments[] = {
    {"LC_ALL=C"},
    {"LC_ALL=POSIX"},
    {"LC_ALL", "LC_CTYPE", "LANG"},  // no locale at all
    {"LC_ALL", "LC_CTYPE", "LANG=C"},
    {"LINES=20"},
    {"COLUMNS=40"},
    {"LINES=30", "COLUMNS=100"},
};

TEST(EnvironmentTest, TheLivePageStandsWhole) {
  for (const std::vector<std::string>& env : kEnvironments) {
    SCOPED_TRACE(::testing::PrintToString(env));
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {}, {}, env));
    ASSERT_TRUE(WaitForLivePage(t));
    EXPECT_TRUE(t.WaitForTextAt(1, 1, kHeader));
    EXPECT_TRUE(t.WaitForTextAt(1, 2, DoubleRule()));
    EXPECT_TRUE(t.WaitForTextAt(1, 4, "Time        Текущее время"));
    EXPECT_TRUE(t.WaitForTextAt(61, 9, "°C      "));
    EXPECT_TRUE(t.WaitForTextAt(1, 22, DoubleRule().substr(0, 58 * 3)));
    EXPECT_TRUE(t.WaitForTextAt(59, 21, "╔═══ Раб.вр. ═══╗"));
    EXPECT_TRUE(t.WaitForTextAt(59, 22, "║     77.1 час. ║"));
    EXPECT_TRUE(t.WaitForTextAt(59, 23, "╚═══════════════╝"));
    EXPECT_TRUE(t.WaitForTextAt(76, 22, "═════"));
    EXPECT_EQ(EndWithEsc(t), 0);
  }
}

// A terminal without cursor addressing or clear screen would get every row
// on one line: the tester ends before it draws or sends anything.
TEST(TerminalTypeTest, DumbTerminalEndsBeforeAnything) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TERM=dumb", "TOLV_COM1=" + sim.LinePath()}));
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string first = t.Row(1);
  EXPECT_EQ(first.rfind("tolv: ", 0), 0u) << t.Dump();
  EXPECT_NE(first.find("TERM"), std::string::npos) << t.Dump();
  for (int row = 2; row <= t.GetSize().rows; ++row) EXPECT_TRUE(t.WaitForRow(row, ""));
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadStats(dir.File("stats"))["bytes_in"], 0);
}

// Stopped and continued from outside (kill -STOP, kill -CONT), the tester
// draws its screen again whole, whatever was written over it meanwhile.
TEST(StoppedTest, ContinuedFromOutsideItDrawsTheScreenAgain) {
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath()}));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string layout = LivePageLayout(t);
  ASSERT_TRUE(t.Signal(SIGSTOP));
  t.WriteBeside("\033[H\033[2Jstopped");  // another program clears the screen
  ASSERT_TRUE(t.WaitForRow(1, "stopped"));
  ASSERT_TRUE(t.Signal(SIGCONT));
  EXPECT_TRUE(t.WaitUntil([&] { return LivePageLayout(t) == layout; }, "the page as before"))
      << "before:\n"
      << layout;
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(sim.Stop(), 0);
}

// The user's terminal goes away without a hang-up signal: the tester runs in
// a session of its own (setsid), and its terminal's emulator is killed. It
// ends as on SIGHUP, within two seconds: farewell, device restored, 129.
struct LostCase {
  const char* name;
  std::vector<std::string> sim_options;
  std::vector<std::string> tolv_args;
  const char* reached;  // text on the screen once the moment has come
  bool port_opened;
};

const LostCase kLostCases[] = {
    {"on the live page", {}, {}, kLiveCommandLine, true},
    {"while connecting", {"--silent"}, {}, " press ctrl-Break to Exit ", true},
    {"at the usage text", {}, {"/x"}, " ... hit any key", false},
};

TEST(LostTerminalTest, EndsAsOnSighup) {
  for (const LostCase& c : kLostCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Simulator sim;
    std::vector<std::string> options = c.sim_options;
    options.insert(options.end(), {"--stats", dir.File("stats")});
    ASSERT_TRUE(sim.Start(options));
    const auto device_before = ReadSettingsOf(sim.LinePath());
    ASSERT_TRUE(device_before.has_value());
    Terminal t;
    // The shell that holds the terminal ignores its hang-up and ends with the
    // tester's status.
    std::vector<std::string> argv{"/bin/sh", "-c", "trap '' HUP; setsid -w \"$0\" \"$@\"",
                                  kTolvBin};
    argv.insert(argv.end(), c.tolv_args.begin(), c.tolv_args.end());
    ASSERT_TRUE(t.Start(argv, {"TOLV_COM1=" + sim.LinePath()}));
    ASSERT_TRUE(t.WaitForText(c.reached));
    const pid_t tester = FindTester(t.Pid());
    ASSERT_GT(tester, 0);
    t.Close();
    EXPECT_EQ(t.WaitExit(Millis(2000)), 128 + SIGHUP);
    // Outside the terminal's process group, a tester left running would
    // outlive the test.
    if (kill(tester, 0) == 0) {
      ADD_FAILURE() << "the tester still runs";
      kill(tester, SIGKILL);
    }
    const auto device_after = ReadSettingsOf(sim.LinePath());
    ASSERT_TRUE(device_after.has_value());
    EXPECT_TRUE(SameSettings(*device_before, *device_after));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], c.port_opened ? 1 : 0);
  }
}

// Text written into the terminal from outside (a wall message, a background
// job) stays until the page changes those cells; Ctrl-L draws the whole
// screen again, on the live page (where it is a key that builds the page
// again, too) and on the fault list.
TEST(RepaintTest, CtrlLDrawsTheWholeScreenAgain) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,33"}));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string layout = LivePageLayout(t);
  t.WriteBeside("\033[5;3HBroadcast message from root\033[20;1H[1]+ Done  make");
  ASSERT_TRUE(t.WaitForText("Broadcast message"));
  t.Type("\x0c");
  EXPECT_TRUE(t.WaitUntil([&] { return LivePageLayout(t) == layout; }, "the page as before"))
      << "before:\n"
      << layout;
  t.Type("f");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForText(" 53   N_RFI "));
  const std::string list = t.ScreenText();
  t.WriteBeside("\033[8;8Hmessage over the list");
  ASSERT_TRUE(t.WaitForText("message over the list"));
  t.Type("\x0c");
  EXPECT_TRUE(t.WaitUntil([&] { return t.ScreenText() == list; }, "the list as before"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(SimStats(dir)["log_start"], 3);  // the start, Ctrl-L, back from the faults
}

// The PC's colour a cell shows: a terminal colour 0-15 (ANSI order, bright
// 8-15) or an RGB value of the VGA palette, give or take one step a channel;
// -1 the terminal's own, -2 none.
int PcColour(int colour, uint32_t rgb) {
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  if (colour == kDefaultColour) return -1;
  if (colour >= 0 && colour < 16) return kPcOfAnsi[colour & 7] + (colour & 8);
  if (colour != kRgbColour) return -2;
  const auto near = [rgb](uint32_t vga) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((rgb >> shift) & 0xFF),
                b = static_cast<int>((vga >> shift) & 0xFF);
      if (a - b > 1 || b - a > 1) return false;
    }
    return true;
  };
  const auto at = std::find_if(std::begin(kVga), std::end(kVga), near);
  return at == std::end(kVga) ? -2 : static_cast<int>(at - std::begin(kVga));
}

// Every cell of the screen as the PC would show it: character, colours,
// bold, reverse.
std::vector<std::string> PcCells(const Terminal& t) {
  std::vector<std::string> cells;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell c = t.CellAt(col, row);
      cells.push_back(std::to_string(row) + "," + std::to_string(col) + " " + c.ch + " " +
                      std::to_string(PcColour(c.fg, c.fg_rgb)) + "/" +
                      std::to_string(PcColour(c.bg, c.bg_rgb)) + (c.bold ? " bold" : "") +
                      (c.reverse ? " reverse" : ""));
    }
  }
  return cells;
}

// Every cell as an 8-colour terminal shows the PC's colours that this
// terminal shows (one of 16 colours or more): the bright foregrounds 8-15
// as their colour 0-7 in bold, and dark grey on black (8 on 0) as the
// terminal's own colours in bold.
std::vector<std::string> EightColourCells(const Terminal& t) {
  std::vector<std::string> cells;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell c = t.CellAt(col, row);
      int fg = PcColour(c.fg, c.fg_rgb), bg = PcColour(c.bg, c.bg_rgb);
      const bool bold = fg >= 8;
      if (fg >= 0) fg &= 7;
      if (fg == 0 && bg == 0) fg = bg = -1;
      cells.push_back(std::to_string(row) + "," + std::to_string(col) + " " + c.ch + " " +
                      std::to_string(fg) + "/" + std::to_string(bg) + (bold ? " bold" : "") +
                      (c.reverse ? " reverse" : ""));
    }
  }
  return cells;
}

// The fault list, the detail window and the confirmation box, cell by cell.
std::vector<std::vector<std::string>> FaultScreens(
    const std::string& term,
    const std::function<std::vector<std::string>(const Terminal&)>& cells_of = PcCells) {
  SCOPED_TRACE(term);
  std::vector<std::vector<std::string>> screens;
  TempDir dir;
  Terminal t;
  if (!StartWithSim(t, dir, {"--faults", "0,20,33"}, {}, {"TERM=" + term})) {
    ADD_FAILURE() << "cannot start the tester";
    return screens;
  }
  EXPECT_TRUE(WaitForLivePage(t));
  t.Type("f");
  EXPECT_TRUE(t.WaitForText(" 53   N_RFI "));
  screens.push_back(cells_of(t));
  t.Type("\r");
  EXPECT_TRUE(t.WaitForText("не предусмотрен"));
  screens.push_back(cells_of(t));
  t.Type("\r");
  EXPECT_TRUE(t.WaitForTextGone("не предусмотрен"));
  t.Press(Key::kF8);
  EXPECT_TRUE(t.WaitForText(kClearAllQuestion));
  screens.push_back(cells_of(t));
  t.Type("n");
  EXPECT_TRUE(t.WaitForTextGone(kClearAllQuestion));
  t.Press(Key::kEsc);
  EXPECT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  return screens;
}

// Records a failure for each screen of `term` whose cells are not those
// wanted, naming the first few cells that differ.
void ExpectSameScreens(const std::string& term, const std::vector<std::vector<std::string>>& got,
                       const std::vector<std::vector<std::string>>& wanted) {
  ASSERT_EQ(got.size(), wanted.size()) << term;
  for (size_t screen = 0; screen < got.size(); ++screen) {
    int differing = 0;
    for (size_t i = 0; i < got[screen].size() && i < wanted[screen].size(); ++i) {
      if (got[screen][i] == wanted[screen][i]) continue;
      if (++differing <= 5) {
        ADD_FAILURE() << term << ", screen " << screen << ": " << got[screen][i] << " where "
                      << wanted[screen][i] << " is wanted";
      }
    }
    EXPECT_EQ(differing, 0) << term << ", screen " << screen;
  }
}

// A direct-colour terminal takes RGB values where others take colour
// numbers: it shows the PC's colours as the VGA palette's, and the pages look
// as on xterm-256color, cell by cell.
TEST(ColourTest, DirectColourTerminalsShowThePcsColours) {
  const auto palette = FaultScreens("xterm-256color");
  ASSERT_EQ(palette.size(), 3u);
  for (const char* term : {"xterm-direct", "kitty-direct", "xterm-direct16", "xterm-direct256"}) {
    ExpectSameScreens(term, FaultScreens(term), palette);
  }
}

// An 8-colour terminal (xterm, the Linux console) shows the bright colours
// 8-15 as their colour in bold, cell by cell as a 16-colour one shows them.
TEST(ColourTest, EightColourTerminalsShowTheBrightColoursBold) {
  const auto sixteen = FaultScreens("xterm-256color", EightColourCells);
  ASSERT_EQ(sixteen.size(), 3u);
  // The screens have bright colours to show.
  ASSERT_NE(std::find_if(sixteen[0].begin(), sixteen[0].end(),
                         [](const std::string& c) { return c.ends_with(" bold"); }),
            sixteen[0].end());
  for (const char* term : {"xterm", "linux"}) {
    ExpectSameScreens(term, FaultScreens(term), sixteen);
  }
}

// vt100 and ansi can neither hide the cursor nor keep an alternate screen:
// the cursor stands behind the command row's text, where it covers nothing,
// and after the end the shell's prompt starts on a fresh line below the
// tester's last row.
TEST(TerminalTypeTest, WithoutAHiddenCursorOrAnAlternateScreen) {
  for (const char* term : {"vt100", "ansi"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {std::string("TERM=") + term}));
    ASSERT_TRUE(WaitForLivePage(t));
    // The command row's 34 characters, then the cursor.
    EXPECT_TRUE(t.WaitUntil(
        [&] {
          return t.Cursor() == Position{35, 24};
        },
        "the cursor behind the command row"));
    EXPECT_TRUE(t.CursorVisible());
    EXPECT_FALSE(t.AltScreen());
    t.Press(Key::kEsc);
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 0);
    EXPECT_EQ(t.Cursor(), (Position{1, 25}));
    EXPECT_NE(t.Row(24).find(kHitEnter), std::string::npos) << t.Dump();
    EXPECT_NE(t.Row(1).find("TOLV"), std::string::npos) << t.Dump();
  }
}

}  // namespace
}  // namespace e2e
