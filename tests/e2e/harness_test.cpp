// The harness's own tests, with small programs of the system (sh, printf,
// stty, od) whose behaviour on a terminal is known.
#include "tests/e2e/harness.h"

#include <gtest/gtest-spi.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

// Builds the argv for scripts that need pipes, traps or several commands. The script stays one
// argument, so no quoting is needed beyond that of the C++ string, and `sh` has no slash, so Start
// finds it in PATH.
std::vector<std::string> Shell(const std::string& script) {
  return {"sh", "-c", script};
}

// ---- The screen -------------------------------------------------------------

TEST(HarnessScreen, TextLandsInTheAddressedCells) {
  Terminal t;
  // The doubled backslashes leave \033 for printf(1) itself to turn into ESC. The cursor goes to
  // row 3, column 5, so A lands in column 5 and B in column 6, and the cursor rests at column 7;
  // SGR 31 is palette index 1.
  ASSERT_TRUE(t.Start({"printf", "\\033[3;5H\\033[31mAB"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.Text(5, 3, 2), "AB");
  EXPECT_EQ(t.Text(4, 3, 1), " ");
  EXPECT_EQ(t.Text(7, 3, 1), " ");
  EXPECT_EQ(t.CellAt(5, 3).fg, 1);
  EXPECT_EQ(t.CellAt(6, 3).fg, 1);
  EXPECT_EQ(t.CellAt(5, 3).bg, kDefaultColour);
  EXPECT_EQ(t.CellAt(4, 3).fg, kDefaultColour);
  EXPECT_EQ(t.Find("AB"), (Position{5, 3}));
  EXPECT_EQ(t.Cursor(), (Position{7, 3}));
  // Row returns every column: 4 blanks, 2 letters and 74 blanks make 80.
  EXPECT_EQ(t.Row(3), "    AB" + std::string(74, ' '));
  EXPECT_TRUE(t.WaitForRow(3, "    AB"));
  EXPECT_FALSE(t.WaitForRow(3, "   AB", Millis(0)));  // one column off is another row
  EXPECT_TRUE(t.WaitForTextAt(5, 3, "AB"));
  EXPECT_FALSE(t.WaitForTextAt(4, 3, "AB", Millis(0)));
}

TEST(HarnessScreen, DefaultSizeIs80x25) {
  Terminal t;
  // Writing in the last cell must not scroll: the wrap stays pending until another character
  // comes, so Z is still on row 25 afterwards.
  ASSERT_TRUE(t.Start({"printf", "\\033[25;80HZ"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.GetSize().cols, 80);
  EXPECT_EQ(t.GetSize().rows, 25);
  EXPECT_EQ(t.Text(80, 25, 1), "Z");
  // 25 rows of 80 one-byte cells with 24 newlines between them, 2024 bytes; there is no newline
  // after the last row.
  EXPECT_EQ(t.ScreenText().size(), 25u * 80u + 24u);
}

TEST(HarnessScreen, ColoursAndAttributes) {
  struct Case {
    // The parameters of the SGR sequence alone; the loop adds the ESC [ before them and the m
    // after.
    const char* sgr;
    int fg;
    int bg;
    bool bold;
    bool reverse;
    bool blink;
  };
  // The forms terminfo gives for xterm-256color: 30-37/40-47 for colours 0-7,
  // 90-97/100-107 for 8-15, 38;5/48;5 beyond.
  const Case kCases[] = {
      {"0", kDefaultColour, kDefaultColour, false, false, false},
      {"31", 1, kDefaultColour, false, false, false},
      {"37;44", 7, 4, false, false, false},
      {"91", 9, kDefaultColour, false, false, false},
      {"97;104", 15, 12, false, false, false},
      {"38;5;14;48;5;6", 14, 6, false, false, false},
      {"38;5;200", 200, kDefaultColour, false, false, false},
      {"38;2;1;2;3", kRgbColour, kDefaultColour, false, false, false},
      {"1;33", 3, kDefaultColour, true, false, false},
      {"7", kDefaultColour, kDefaultColour, false, true, false},
      {"5;32;40", 2, 0, false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sgr);
    // A terminal runs one program only, so each case needs its own; this also keeps attributes
    // from leaking from one case into the next.
    Terminal t;
    ASSERT_TRUE(t.Start({"printf", std::string("\\033[2;2H\\033[") + c.sgr + "mX"}));
    ASSERT_EQ(t.WaitExit(), 0);
    const Cell cell = t.CellAt(2, 2);
    EXPECT_EQ(cell.ch, "X");
    EXPECT_EQ(cell.fg, c.fg);
    // The last case tells palette black from the default: SGR 40 must read as 0, not as
    // kDefaultColour, which is -1.
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.reverse, c.reverse);
    EXPECT_EQ(cell.blink, c.blink);
  }
}

TEST(HarnessScreen, Utf8CharactersTakeOneCellEach) {
  Terminal t;
  ASSERT_TRUE(t.Start({"printf", "╔══╗\\n\\r║Жд║\\n\\r╚══╝"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_TRUE(t.WaitForRow(1, "╔══╗"));
  EXPECT_TRUE(t.WaitForRow(2, "║Жд║"));
  EXPECT_TRUE(t.WaitForRow(3, "╚══╝"));
  EXPECT_EQ(t.CellAt(1, 1).ch, "╔");
  EXPECT_EQ(t.CellAt(2, 2).ch, "Ж");
  EXPECT_EQ(t.CellAt(4, 2).ch, "║");
  // Positions count cells, not bytes: the box character before the match takes three bytes in
  // UTF-8 but one cell, so the match is at column 2.
  EXPECT_EQ(t.Find("Жд"), (Position{2, 2}));
}

TEST(HarnessScreen, CursorVisibilityFollowsTheProgram) {
  Terminal t;
  // Each `read` holds the program in one state until the test types Enter, so neither cursor
  // change can be overtaken by the next one.
  ASSERT_TRUE(t.Start(Shell("printf 'a\\033[?25l'; read x; printf 'b\\033[?25h'; read x")));
  // Checked before any wait, since a wait reads the program's output and would take in the
  // sequence that hides the cursor.
  EXPECT_TRUE(t.CursorVisible());  // a new terminal shows its cursor
  ASSERT_TRUE(t.WaitForCursor(false));
  t.Type("\r");
  ASSERT_TRUE(t.WaitForCursor(true));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(HarnessScreen, AlternateScreenGivesTheOldScreenBack) {
  Terminal t;
  // Mode 1049 switches to a cleared alternate screen and back. The `read` between the two keeps
  // the program on the alternate screen while the test looks at it.
  ASSERT_TRUE(
      t.Start(Shell("printf before; printf '\\033[?1049h\\033[Hinside'; read x; "
                    "printf '\\033[?1049l'")));
  ASSERT_TRUE(t.WaitForText("inside"));
  EXPECT_TRUE(t.AltScreen());
  EXPECT_FALSE(t.Find("before"));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.Find("before"));
  EXPECT_FALSE(t.Find("inside"));
}

TEST(HarnessScreen, BellsAreCounted) {
  Terminal t;
  // printf reads this as a, BEL, BEL, b, BEL: three bells, with only "ab" visible. The bells must
  // take no cell, or the wait for "ab" would fail.
  ASSERT_TRUE(t.Start({"printf", "a\\a\\ab\\a"}));
  ASSERT_TRUE(t.WaitForText("ab"));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.Bells(), 3);
}

TEST(HarnessScreen, ReadsOffTheScreenFail) {
  Terminal t;
  ASSERT_TRUE(t.Start({"true"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_NONFATAL_FAILURE(t.CellAt(81, 1), "off the 80x25 screen");
  EXPECT_NONFATAL_FAILURE(t.CellAt(1, 0), "off the 80x25 screen");
  // Three cells from column 79 reach column 81, so the span is refused although it starts on the
  // screen.
  EXPECT_NONFATAL_FAILURE(t.Text(79, 25, 3), "off the 80x25 screen");
  // The waits report a position off the screen through their result and record no failure of their
  // own, which would fail this test. Here "ab" would need column 81, and row 26 is below the last
  // one.
  EXPECT_FALSE(t.WaitForTextAt(80, 1, "ab"));
  EXPECT_FALSE(t.WaitForRow(26, "a"));
}

TEST(HarnessScreen, TerminalQueriesAreAnswered) {
  // The program asks where the cursor is; libvterm's answer reaches its input.
  Terminal t;
  // Raw mode matters: the answer has no newline, so a cooked terminal would hold it back from
  // `head`. With -echo the answer does not also show on the screen. `head` takes exactly the six
  // bytes of ESC [ 3 ; 7 R and then ends.
  ASSERT_TRUE(
      t.Start(Shell("stty raw -echo; printf '\\033[3;7H\\033[6n'; head -c 6 | od -An -tx1")));
  EXPECT_TRUE(t.WaitForText(" 1b 5b 33 3b 37 52"));  // ESC [ 3 ; 7 R
  EXPECT_EQ(t.WaitExit(), 0);
}

// ---- Waiting ------------------------------------------------------------------

TEST(HarnessWait, FailureShowsTheScreen) {
  Terminal t;
  ASSERT_TRUE(t.Start(Shell("printf 'hello there'; read x")));
  ASSERT_TRUE(t.WaitForText("hello there"));
  // The program sits in `read` with its terminal open, so this wait can end only by its timeout,
  // not by the program closing the terminal.
  const ::testing::AssertionResult r = t.WaitForText("absent", Millis(50));
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("\"absent\""), std::string::npos) << r.message();
  // The row number and the bar come from the screen dump, which proves that the message carries
  // the screen and not just the text looked for.
  EXPECT_NE(std::string(r.message()).find(" 1|hello there "), std::string::npos) << r.message();
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(HarnessWait, EndsWhenTheProgramClosesItsTerminal) {
  Terminal t;
  ASSERT_TRUE(t.Start({"printf", "bye"}));
  // Uses the full default timeout on purpose: the wait must end early because the terminal was
  // closed, and the message checked next gives that reason rather than a timeout.
  const ::testing::AssertionResult r = t.WaitForText("never");
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("closed its terminal"), std::string::npos) << r.message();
  // Output written just before the close must still reach the screen.
  EXPECT_TRUE(t.Find("bye"));
  EXPECT_EQ(t.WaitExit(), 0);
}

TEST(HarnessWait, TextGone) {
  Terminal t;
  // The second `read` keeps the program alive after it erases the line, so the later wait sees the
  // text vanish on a terminal that is still open.
  ASSERT_TRUE(t.Start(Shell("printf 'busy'; read x; printf '\\033[H\\033[K'; read x")));
  ASSERT_TRUE(t.WaitForText("busy"));
  // The program cannot erase anything before it gets Enter, so a single look must still find the
  // text.
  EXPECT_FALSE(t.WaitForTextGone("busy", Millis(0)));
  t.Type("\r");
  EXPECT_TRUE(t.WaitForTextGone("busy"));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
}

// ---- Input ------------------------------------------------------------------

TEST(HarnessInput, RawBytesAndUtf8ReachTheProgram) {
  Terminal t;
  // The terminal echoes what is typed, so the letters alone would prove nothing. Only the program
  // can print them inside "got [...]".
  ASSERT_TRUE(t.Start(Shell("read x; echo \"got [$x]\"; read y; echo \"got [$y]\"")));
  t.Type("J\r");
  EXPECT_TRUE(t.WaitForText("got [J]"));
  t.Type("Жук\r");
  EXPECT_TRUE(t.WaitForText("got [Жук]"));
  EXPECT_EQ(t.WaitExit(), 0);
}

// What the terminal sends for each named key, in hex as od prints it: in
// normal cursor key mode and in application mode (which the tester's keypad
// mode, terminfo's smkx, sets), and the terminfo capability by which the
// tester knows it.
struct KeyCase {
  Key key;
  // Each byte is written as od prints it, a space and two digits. The leading space must stay: the
  // byte count below is the length divided by 3.
  const char* normal;
  const char* application;
  const char* cap;  // nullptr: a plain control byte
};
// Only the arrows, Home and End differ between the modes, with 5b (CSI) becoming 4f (SS3). The
// Ctrl keys carry the modifier as a second parameter, ";5" or 3b 35, and are the same in both
// modes.
const KeyCase kKeyCases[] = {
    {Key::kEsc, " 1b", " 1b", nullptr},
    {Key::kEnter, " 0d", " 0d", nullptr},
    {Key::kTab, " 09", " 09", nullptr},
    {Key::kBackspace, " 7f", " 7f", "kbs"},
    {Key::kUp, " 1b 5b 41", " 1b 4f 41", "kcuu1"},
    {Key::kDown, " 1b 5b 42", " 1b 4f 42", "kcud1"},
    {Key::kRight, " 1b 5b 43", " 1b 4f 43", "kcuf1"},
    {Key::kLeft, " 1b 5b 44", " 1b 4f 44", "kcub1"},
    {Key::kHome, " 1b 5b 48", " 1b 4f 48", "khome"},
    {Key::kEnd, " 1b 5b 46", " 1b 4f 46", "kend"},
    {Key::kPgUp, " 1b 5b 35 7e", " 1b 5b 35 7e", "kpp"},
    {Key::kPgDn, " 1b 5b 36 7e", " 1b 5b 36 7e", "knp"},
    {Key::kIns, " 1b 5b 32 7e", " 1b 5b 32 7e", "kich1"},
    {Key::kDel, " 1b 5b 33 7e", " 1b 5b 33 7e", "kdch1"},
    {Key::kF1, " 1b 4f 50", " 1b 4f 50", "kf1"},
    {Key::kF2, " 1b 4f 51", " 1b 4f 51", "kf2"},
    {Key::kF3, " 1b 4f 52", " 1b 4f 52", "kf3"},
    {Key::kF4, " 1b 4f 53", " 1b 4f 53", "kf4"},
    {Key::kF5, " 1b 5b 31 35 7e", " 1b 5b 31 35 7e", "kf5"},
    {Key::kF6, " 1b 5b 31 37 7e", " 1b 5b 31 37 7e", "kf6"},
    {Key::kF7, " 1b 5b 31 38 7e", " 1b 5b 31 38 7e", "kf7"},
    {Key::kF8, " 1b 5b 31 39 7e", " 1b 5b 31 39 7e", "kf8"},
    {Key::kF9, " 1b 5b 32 30 7e", " 1b 5b 32 30 7e", "kf9"},
    {Key::kF10, " 1b 5b 32 31 7e", " 1b 5b 32 31 7e", "kf10"},
    {Key::kF11, " 1b 5b 32 33 7e", " 1b 5b 32 33 7e", "kf11"},
    {Key::kF12, " 1b 5b 32 34 7e", " 1b 5b 32 34 7e", "kf12"},
    {Key::kCtrlHome, " 1b 5b 31 3b 35 48", " 1b 5b 31 3b 35 48", "kHOM5"},
    {Key::kCtrlEnd, " 1b 5b 31 3b 35 46", " 1b 5b 31 3b 35 46", "kEND5"},
    {Key::kCtrlPgUp, " 1b 5b 35 3b 35 7e", " 1b 5b 35 3b 35 7e", "kPRV5"},
    {Key::kCtrlPgDn, " 1b 5b 36 3b 35 7e", " 1b 5b 36 3b 35 7e", "kNXT5"},
};

TEST(HarnessInput, NamedKeysFollowTheCursorKeyMode) {
  for (const bool application : {false, true}) {
    for (const KeyCase& c : kKeyCases) {
      const std::string hex = application ? c.application : c.normal;
      SCOPED_TRACE((application ? "application mode, key " : "normal mode, key ") +
                   std::to_string(static_cast<int>(c.key)) + ", expecting" + hex);
      // " 1b 5b 41" has 9 characters, so 3 bytes. `head` ends after exactly that many; if the key
      // sent fewer, it would go on waiting and the row would never match.
      const int bytes = static_cast<int>(hex.size() / 3);
      Terminal t;
      // "ready" is printed last, after the settings and the mode sequence. Once it shows, libvterm
      // has already processed the mode change, and the key can be neither echoed nor encoded for
      // the wrong mode.
      ASSERT_TRUE(t.Start(
          Shell(std::string("stty raw -echo; ") + (application ? "printf '\\033[?1h'; " : "") +
                "printf ready; head -c " + std::to_string(bytes) + " | od -An -tx1")));
      ASSERT_TRUE(t.WaitForText("ready"));
      t.Press(c.key);
      // "ready" ends without a newline, so od's output continues the same row, as in "ready 1b 5b
      // 41".
      EXPECT_TRUE(t.WaitForRow(1, "ready" + hex));
      EXPECT_EQ(t.WaitExit(), 0);
    }
  }
}

TEST(HarnessInput, ApplicationKeysAreThoseOfTheTerminfoEntry) {
  // The tester knows keys by the TERM entry the harness sets: each key must
  // arrive as that entry says, or the tester would see a different key.
  for (const KeyCase& c : kKeyCases) {
    if (c.cap == nullptr) continue;
    SCOPED_TRACE(c.cap);
    Terminal t;
    // tput looks the capability up under the TERM that Start has set, so the bytes come from the
    // same entry a program under the harness would use.
    ASSERT_TRUE(t.Start(Shell(std::string("tput ") + c.cap + " | od -An -tx1")));
    EXPECT_EQ(t.WaitExit(), 0);
    // Compared with the application column, because terminfo describes the keys as sent in keypad
    // mode. The program has ended, so one look at the screen is enough.
    EXPECT_TRUE(t.WaitForRow(1, c.application, Millis(0)));
  }
}

TEST(HarnessInput, TypingToAnEndedProgramFails) {
  Terminal t;
  ASSERT_TRUE(t.Start({"true"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_FALSE(t.WaitForText("x", Millis(0)));  // reads to the end of its output
  EXPECT_NONFATAL_FAILURE(t.Type("x"), "closed its terminal");
}

// ---- Start and environment ----------------------------------------------------

// Sets a variable of this process for one test.
class ScopedEnv {
 public:
  // Changes this process's own environment, because that is what Start derives the program's
  // environment from.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable leaves old_ empty, which is distinct from a variable set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed, not set to an empty string, so later tests
    // see the environment exactly as it was.
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(HarnessStart, Environment) {
  // These three are set so that Start has something to strip. Without them the "-" expected in the
  // output would hold even if Start removed nothing.
  const ScopedEnv no_color("NO_COLOR", "1");
  const ScopedEnv lines("LINES", "10");
  const ScopedEnv com1("TOLV_COM1", "/dev/ttyS0");
  struct Case {
    std::vector<std::string> env;
    const char* shown;
  };
  // The second case overrides a default and adds a name, the third removes defaults, and the
  // fourth gives stripped names a value again. The last shows that entries apply in order: FOO is
  // set, then removed.
  const Case kCases[] = {
      {{}, "[xterm-256color] [C.UTF-8] [C.UTF-8] [-] [-] [-] [-]"},
      {{"TERM=dumb", "FOO=bar"}, "[dumb] [C.UTF-8] [C.UTF-8] [-] [-] [-] [bar]"},
      {{"TERM", "LC_ALL"}, "[-] [C.UTF-8] [-] [-] [-] [-] [-]"},
      {{"NO_COLOR=", "TOLV_COM1=/tmp/line"},
       "[xterm-256color] [C.UTF-8] [C.UTF-8] [] [-] "
       "[/tmp/line] [-]"},
      {{"FOO=a", "FOO"}, "[xterm-256color] [C.UTF-8] [C.UTF-8] [-] [-] [-] [-]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    Terminal t;
    // ${X--} expands to "-" only when X is unset, and to nothing when X is set but empty. This
    // separates "NO_COLOR=", shown as [], from a removed NO_COLOR, shown as [-].
    ASSERT_TRUE(t.Start(Shell("echo \"[${TERM--}] [${LANG--}] [${LC_ALL--}] [${NO_COLOR--}] "
                              "[${LINES--}] [${TOLV_COM1--}] [${FOO--}]\""),
                        c.env));
    EXPECT_EQ(t.WaitExit(), 0);
    EXPECT_TRUE(t.WaitForRow(1, c.shown, Millis(0)));
  }
}

TEST(HarnessStart, MissingProgramFails) {
  Terminal t;
  const ::testing::AssertionResult r = t.Start({"/nonexistent/program"});
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("cannot run /nonexistent/program"), std::string::npos)
      << r.message();
  // Ended needs a child that was started and no longer runs, so a failed exec must still leave the
  // child recorded and reaped.
  EXPECT_TRUE(t.Ended());
  EXPECT_FALSE(t.Start({"true"}));  // one program a terminal
}

TEST(HarnessStart, OwnSessionWithThePseudoTerminal) {
  Terminal t;
  // The closing `read` keeps the shell alive, so that its session and process group can still be
  // asked for by pid.
  ASSERT_TRUE(t.Start(Shell("test -t 0 && test -t 1 && test -t 2 && echo on-tty; read x")));
  EXPECT_TRUE(t.WaitForText("on-tty"));
  // A session id and a group id equal to the pid make the program the leader of both.
  EXPECT_EQ(getsid(t.Pid()), t.Pid());
  EXPECT_EQ(getpgid(t.Pid()), t.Pid());
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
}

// ---- End ----------------------------------------------------------------------

TEST(HarnessEnd, ExitStatuses) {
  struct Case {
    const char* script;
    int status;
  };
  // `$$` is the shell's own pid, so the shell itself dies of the signal, for example 128 + 15 =
  // 143 for SIGTERM.
  const Case kCases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -HUP $$", 128 + SIGHUP},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    Terminal t;
    ASSERT_TRUE(t.Start(Shell(c.script)));
    EXPECT_EQ(t.WaitExit(), c.status);
    EXPECT_EQ(t.WaitExit(), c.status);  // asked again, the same answer
  }
}

TEST(HarnessEnd, OutputIsReadWhileWaitingForTheEnd) {
  // Far more than the terminal buffers: the program only ends if the wait reads it.
  Terminal t;
  // 300000 characters fill exactly 3750 rows of 80, so the last row of x is full. The carriage
  // return and newline then put "done" on the row below, which is the bottom one after scrolling.
  ASSERT_TRUE(t.Start(Shell("head -c 300000 /dev/zero | tr '\\0' x; printf '\\r\\ndone'")));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_TRUE(t.WaitForRow(25, "done", Millis(0)));
  EXPECT_EQ(t.Row(24), std::string(80, 'x'));
}

TEST(HarnessEnd, SignalByPid) {
  Terminal t;
  ASSERT_TRUE(t.Start({"sleep", "100"}));
  // sleep is run without a shell, and Start returns only after the exec, so the signal reaches
  // sleep itself.
  EXPECT_TRUE(t.Signal(SIGTERM));
  EXPECT_EQ(t.WaitExit(), 128 + SIGTERM);
  EXPECT_FALSE(t.Signal(SIGTERM));  // reaped: its pid is no longer ours
}

TEST(HarnessEnd, CtrlCInterruptsTheForegroundProgram) {
  Terminal t;
  ASSERT_TRUE(t.Start({"sleep", "100"}));
  // A fresh pseudo-terminal has ISIG on, so the kernel turns this byte into SIGINT for the
  // foreground process group; sleep never reads it.
  t.Type("\x03");
  EXPECT_EQ(t.WaitExit(), 128 + SIGINT);
}

TEST(HarnessEnd, ProgramThatDoesNotEndIsKilledAndReported) {
  Terminal t;
  ASSERT_TRUE(t.Start({"sleep", "100"}));
  int status = 0;
  // The assignment sits inside the macro so that one call yields both the recorded failure and the
  // returned status.
  EXPECT_NONFATAL_FAILURE(status = t.WaitExit(Millis(1)), "did not end within 1 ms");
  EXPECT_EQ(status, kNotEnded);
  EXPECT_TRUE(t.Ended());
}

TEST(HarnessEnd, DestructorEndsTheProgramAndItsChildren) {
  int grandchild = -1;
  {
    Terminal t;
    // A shell running a script has no job control, so the background sleep stays in the shell's
    // process group, which the destructor kills. `wait` keeps the shell alive until then.
    ASSERT_TRUE(t.Start(Shell("sleep 100 & echo \"child $!\"; wait")));
    ASSERT_TRUE(t.WaitForText("child "));
    // "child " may reach the screen before the number does, as output can arrive in pieces, so the
    // digits get a wait of their own.
    ASSERT_TRUE(t.WaitUntil(
        [&] { return t.Row(1).find_first_of("0123456789") != std::string::npos; }, "a pid"));
    // Skips the 6 characters of "child "; stoi stops at the blanks that fill the rest of the row.
    grandchild = std::stoi(t.Row(1).substr(6));
  }
  // Not our child: watch it through a pidfd, which reads as soon as it has ended.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
  if (fd < 0) {
    EXPECT_EQ(errno, ESRCH);  // already gone
    return;
  }
  pollfd p = {fd, POLLIN, 0};
  // poll returns 1 once the process has ended and 0 if the timeout passes first, so a surviving
  // grandchild fails here.
  EXPECT_EQ(poll(&p, 1, static_cast<int>(kTimeout.count())), 1) << "pid " << grandchild;
  close(fd);
}

// ---- Terminal settings and size ---------------------------------------------------

TEST(HarnessSettings, ChangedAndRestoredByTheProgram) {
  Terminal t;
  // The program changes the settings first thing: "before" must not race it.
  ASSERT_TRUE(
      t.Start(Shell("saved=$(stty -g); stty raw -echo; printf changed; "
                    "head -c 1 >/dev/null; stty \"$saved\"; printf restored; read x")));
  const std::optional<termios> before = t.InitialSettings();
  ASSERT_TRUE(before);
  // All three flags must be set in a fresh terminal. If they were already off, the comparison with
  // the changed settings would prove little.
  EXPECT_EQ(before->c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
  ASSERT_TRUE(t.WaitForText("changed"));
  const std::optional<termios> during = t.Settings();
  ASSERT_TRUE(during);
  const ::testing::AssertionResult differ = SameSettings(*before, *during);
  EXPECT_FALSE(differ);
  // `stty raw -echo` changes input, output and local flags, and the message must name each of
  // these fields, not just the first that differs.
  for (const char* field : {"c_iflag", "c_oflag", "c_lflag"}) {
    EXPECT_NE(std::string(differ.message()).find(field), std::string::npos) << differ.message();
  }
  // No Enter is needed: in raw mode the single byte reaches `head` at once, and its end lets the
  // script restore the settings.
  t.Type("x");
  ASSERT_TRUE(t.WaitForText("restored"));
  const std::optional<termios> after = t.Settings();
  ASSERT_TRUE(after);
  EXPECT_TRUE(SameSettings(*before, *after));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 0);
  const std::optional<termios> ended = t.Settings();  // still readable once it has ended
  ASSERT_TRUE(ended);
  EXPECT_TRUE(SameSettings(*before, *ended));
}

TEST(HarnessSettings, LeftChangedAfterTheEndIsSeen) {
  Terminal t;
  // stty changes the terminal on its standard input and exits without restoring it, so the change
  // has to be visible after the program is gone.
  ASSERT_TRUE(t.Start({"stty", "-echo"}));
  EXPECT_EQ(t.WaitExit(), 0);
  const std::optional<termios> ended = t.Settings();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(SameSettings(*t.InitialSettings(), *ended));
}

TEST(HarnessSettings, SpeedsAreCompared) {
  // Plain structures are enough here, as the comparison needs no terminal. Both speeds are set
  // before the copy, so the output speed is later the only difference.
  termios a{};
  cfsetispeed(&a, B9600);
  cfsetospeed(&a, B9600);
  termios b = a;
  EXPECT_TRUE(SameSettings(a, b));
  cfsetospeed(&b, B38400);
  const ::testing::AssertionResult r = SameSettings(a, b);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("output speed"), std::string::npos) << r.message();
}

TEST(HarnessSize, ResizeReachesTheProgram) {
  Terminal t;
  // The shell runs a trap only after a foreground command ends, which for sleep would be 100
  // seconds. `wait` is interrupted at once, so sleep runs in the background.
  ASSERT_TRUE(
      t.Start(Shell("stty size; trap 'stty size; exit 0' WINCH; echo ready; sleep 100 & wait")));
  ASSERT_TRUE(t.WaitForText("ready"));
  EXPECT_TRUE(t.WaitForRow(1, "25 80"));
  // Size gives columns first while `stty size` prints rows first, so {100, 30} comes back as "30
  // 100".
  t.Resize({100, 30});
  EXPECT_TRUE(t.WaitForText("30 100"));  // stty size in the SIGWINCH trap
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.GetSize().cols, 100);
  EXPECT_EQ(t.Row(1).size(), 100u);
}

TEST(HarnessSize, StartsAtTheGivenSize) {
  Terminal t;
  ASSERT_TRUE(t.Start({"stty", "size"}, {}, {80, 24}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_TRUE(t.WaitForRow(1, "24 80"));
}

// ---- The simulator alone, and its files ---------------------------------------------

TEST(HarnessSimulator, NamesItsLineAndStopsOnSigterm) {
  // Declared before the simulator and therefore destroyed after it, so the directory is not
  // removed while a simulator still runs.
  TempDir dir;
  const std::string stats = dir.File("stats");
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", stats}));
  EXPECT_GT(sim.Pid(), 0);
  ASSERT_FALSE(sim.LinePath().empty());
  EXPECT_TRUE(ReadSettingsOf(sim.LinePath())) << sim.LinePath() << " is not a terminal";
  // Stopped before the statistics are read, so the simulator can no longer be writing the file.
  EXPECT_EQ(sim.Stop(), 0);
  const std::map<std::string, double> counters = ReadStats(stats);
  // count on a map only tells whether the name is there; the values depend on the run and are not
  // checked.
  EXPECT_EQ(counters.count("seconds"), 1u);
  EXPECT_EQ(counters.count("bytes_in"), 1u);
  EXPECT_EQ(counters.count("farewell"), 1u);
}

TEST(HarnessSimulator, RunsACommandInTheSameTerminal) {
  Terminal t;
  // Start strips TOLV_COM1, so the value tested here can only come from ecu-sim, and it must name
  // a character device. The odd exit status 3 shows that the command's status is passed on.
  ASSERT_TRUE(t.Start(
      UnderSimulator({"--no-pacing"},
                     {"sh", "-c", "test -t 0 && test -c \"$TOLV_COM1\" && echo line-ok; exit 3"})));
  EXPECT_TRUE(t.WaitForText("line-ok"));
  EXPECT_EQ(t.WaitExit(), 3);
}

TEST(HarnessSimulator, CtrlCReachesTheCommandNotTheSimulator) {
  Terminal t;
  // `exec` replaces the shell with sleep, so the interrupt ends the command itself. Waiting for
  // "started" makes sure that the command is running before Ctrl-C is typed.
  ASSERT_TRUE(t.Start(UnderSimulator({}, {"sh", "-c", "echo started; exec sleep 100"})));
  ASSERT_TRUE(t.WaitForText("started"));
  t.Type("\x03");
  EXPECT_EQ(t.WaitExit(), 128 + SIGINT);
}

TEST(HarnessSimulator, EndingBeforeItsLineFails) {
  Simulator sim;
  const ::testing::AssertionResult r = sim.Start({"--no-such-option"});
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("status 2"), std::string::npos) << r.message();
}

TEST(HarnessSimulator, SilentProgramTimesOut) {
  // A stand-in that never prints: the handshake waits, then gives up and kills it.
  Simulator sim;
  // The options become the arguments of the other binary, so this runs `sleep 100`, which stays
  // alive and silent far beyond the 1 ms allowed.
  const ::testing::AssertionResult r = sim.Start({"100"}, Millis(1), "sleep");
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("did not name its line"), std::string::npos)
      << r.message();
}

TEST(HarnessFiles, StatsAreNameValueLines) {
  TempDir dir;
  {
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // file before ReadStats opens it.
    std::ofstream(dir.File("good")) << "ident 3\nbytes_out 1200\nseconds 1.250\n";
    std::ofstream(dir.File("bad")) << "ident 3\nbroken line here\n";
  }
  const std::map<std::string, double> good = ReadStats(dir.File("good"));
  EXPECT_EQ(good,
            (std::map<std::string, double>{{"ident", 3}, {"bytes_out", 1200}, {"seconds", 1.25}}));
  std::map<std::string, double> bad;
  EXPECT_NONFATAL_FAILURE(bad = ReadStats(dir.File("bad")), "bad:2: not a `name value` line");
  EXPECT_EQ(bad, (std::map<std::string, double>{{"ident", 3}}));
  EXPECT_NONFATAL_FAILURE(ReadStats(dir.File("missing")), "cannot read");
}

TEST(HarnessFiles, TempDirGoesWithItsContents) {
  std::string path;
  {
    TempDir dir;
    // Copied, because Path returns a reference into an object that is gone by the time of the last
    // check.
    path = dir.Path();
    ASSERT_FALSE(path.empty());
    std::ofstream(dir.File("f")) << "x";
    EXPECT_TRUE(std::filesystem::exists(dir.File("f")));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace e2e
