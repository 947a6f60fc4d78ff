// The console on the virtual screen (no terminal started), and the terminal
// behind it on a pseudo-terminal.
#include "term/console.h"
#include "text/real_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/exit.h"
#include "term/codeset.h"
#include "term/keyboard.h"
#include "term/terminal.h"
#include "text/cp866.h"

namespace {

using tolv::term::VideoMemory;

// Screen row y (1-based) as 80 characters.
std::string Row(int y) {
  std::string row;
  for (int x = 1; x <= tolv::term::kScreenColumns; ++x) {
    row.push_back(static_cast<char>(VideoMemory()[(y - 1) * 160 + (x - 1) * 2]));
  }
  return row;
}

// Row y cut to columns from..to (1-based, inclusive).
std::string Cut(int y, int from, int to) {
  return Row(y).substr(from - 1, to - from + 1);
}

uint8_t AttrAt(int x, int y) {
  return VideoMemory()[(y - 1) * 160 + (x - 1) * 2 + 1];
}

std::string Padded(std::string text) {
  text.resize(tolv::term::kScreenColumns, ' ');
  return text;
}

void FillScreen(char ch, uint8_t attr) {
  for (int i = 0; i < tolv::term::kVideoBytes; i += 2) {
    VideoMemory()[i] = static_cast<uint8_t>(ch);
    VideoMemory()[i + 1] = attr;
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::InitConsole();
    tolv::term::SetCheckBreak(true);
    tolv::term::ResetKeyboard();
  }
};

struct WriteCase {
  const char* bytes;
  const char* row1;
  const char* row2;
  int x, y;
};

// LF only moves down (the column stays), CR only goes back, BS stops at the
// window's edge, BEL leaves no glyph, other control bytes are glyphs.
const WriteCase kWriteCases[] = {
    {"abc", "abc", "", 4, 1},       {"abc\rX", "Xbc", "", 2, 1},
    {"ab\ncd", "ab", "  cd", 5, 2}, {"ab\r\ncd", "ab", "cd", 3, 2},
    {"abc\b\bX", "aXc", "", 3, 1},  {"\b\bX", "X", "", 2, 1},
    {"a\ab", "ab", "", 3, 1},       {"\x18\x19\x01", "\x18\x19\x01", "", 4, 1},
};

TEST_F(ConsoleTest, WriteHandlesControlBytes) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    tolv::term::ClrScr();
    tolv::term::Write(c.bytes);
    EXPECT_EQ(Row(1), Padded(c.row1));
    EXPECT_EQ(Row(2), Padded(c.row2));
    EXPECT_EQ(tolv::term::WhereX(), c.x);
    EXPECT_EQ(tolv::term::WhereY(), c.y);
  }
}

TEST_F(ConsoleTest, WriteUsesTextAttribute) {
  tolv::term::SetTextAttr(0x1E);
  tolv::term::Write("ab");
  EXPECT_EQ(AttrAt(1, 1), 0x1E);
  EXPECT_EQ(AttrAt(2, 1), 0x1E);
  EXPECT_EQ(AttrAt(3, 1), 0x07);
}

TEST_F(ConsoleTest, WriteWrapsAtWindowEdge) {
  tolv::term::Write(std::string(80, 'a') + "b");
  EXPECT_EQ(Row(1), std::string(80, 'a'));
  EXPECT_EQ(Row(2), Padded("b"));

  FillScreen('#', 0x07);
  tolv::term::Window(10, 3, 14, 6);  // 5 wide
  tolv::term::Write("abcde");
  EXPECT_EQ(tolv::term::WhereX(), 1);  // a full row moves the cursor on at once
  EXPECT_EQ(tolv::term::WhereY(), 2);
  tolv::term::Write("fg");
  EXPECT_EQ(Cut(3, 9, 15), "#abcde#");
  EXPECT_EQ(Cut(4, 9, 15), "#fg####");
}

TEST_F(ConsoleTest, LineFeedOnLastRowScrollsOnlyTheWindow) {
  FillScreen('#', 0x07);
  tolv::term::Window(3, 2, 6, 4);  // 4 wide, 3 high
  tolv::term::SetTextAttr(0x1E);
  tolv::term::Write("A\r\nB\r\nC\r\nD");
  EXPECT_EQ(Cut(1, 1, 8), "########");
  EXPECT_EQ(Cut(2, 1, 8), "##B#####");
  EXPECT_EQ(Cut(3, 1, 8), "##C#####");
  EXPECT_EQ(Cut(4, 1, 8), "##D   ##");
  EXPECT_EQ(Cut(5, 1, 8), "########");
  EXPECT_EQ(AttrAt(4, 4), 0x1E);  // the new row is blank in the text attribute
  EXPECT_EQ(AttrAt(7, 4), 0x07);
  EXPECT_EQ(tolv::term::WhereX(), 2);
  EXPECT_EQ(tolv::term::WhereY(), 3);

  // Wrapping off the last row scrolls as well.
  tolv::term::Write("EFG");
  EXPECT_EQ(Cut(2, 1, 8), "##C#####");
  EXPECT_EQ(Cut(3, 1, 8), "##DEFG##");
  EXPECT_EQ(Cut(4, 1, 8), "##    ##");
}

TEST_F(ConsoleTest, ClrEolClearsToWindowEdgeOnly) {
  FillScreen('#', 0x07);
  tolv::term::Window(5, 3, 10, 6);
  tolv::term::SetTextAttr(0x4F);
  tolv::term::GotoXY(3, 2);
  tolv::term::ClrEol();
  EXPECT_EQ(Cut(4, 4, 11), "###    #");
  EXPECT_EQ(Cut(3, 4, 11), "########");
  EXPECT_EQ(AttrAt(7, 4), 0x4F);
  EXPECT_EQ(AttrAt(11, 4), 0x07);
  EXPECT_EQ(tolv::term::WhereX(), 3);
  EXPECT_EQ(tolv::term::WhereY(), 2);
}

TEST_F(ConsoleTest, ClrScrClearsTheWindowAndHomesTheCursor) {
  FillScreen('#', 0x07);
  tolv::term::Window(2, 2, 3, 3);
  tolv::term::SetTextAttr(0x70);
  tolv::term::GotoXY(2, 2);
  tolv::term::ClrScr();
  EXPECT_EQ(Cut(1, 1, 4), "####");
  EXPECT_EQ(Cut(2, 1, 4), "#  #");
  EXPECT_EQ(Cut(3, 1, 4), "#  #");
  EXPECT_EQ(Cut(4, 1, 4), "####");
  EXPECT_EQ(AttrAt(3, 3), 0x70);
  EXPECT_EQ(tolv::term::WhereX(), 1);
  EXPECT_EQ(tolv::term::WhereY(), 1);
}

struct Rect {
  int left, top, right, bottom;
};

const Rect kBadWindows[] = {
    {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
    {10, 5, 9, 5},  {10, 5, 10, 4}, {-5, -5, 2, 2}, {81, 1, 81, 1},
};

TEST_F(ConsoleTest, WindowIgnoresEmptyAndOffScreenRectangles) {
  tolv::term::Window(5, 3, 20, 10);
  EXPECT_EQ(tolv::term::WindMin(), 0x0204);
  EXPECT_EQ(tolv::term::WindMax(), 0x0913);
  tolv::term::GotoXY(3, 4);
  for (const Rect& r : kBadWindows) {
    SCOPED_TRACE(::testing::Message()
                 << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    tolv::term::Window(r.left, r.top, r.right, r.bottom);
    EXPECT_EQ(tolv::term::WindMin(), 0x0204);
    EXPECT_EQ(tolv::term::WindMax(), 0x0913);
    EXPECT_EQ(tolv::term::WhereX(), 3);
    EXPECT_EQ(tolv::term::WhereY(), 4);
  }
}

TEST_F(ConsoleTest, WindowOfOneCellAtTheCornerIsValid) {
  tolv::term::GotoXY(5, 5);
  tolv::term::Window(80, 25, 80, 25);
  EXPECT_EQ(tolv::term::WindMin(), 0x184F);
  EXPECT_EQ(tolv::term::WindMax(), 0x184F);
  EXPECT_EQ(tolv::term::WhereX(), 1);
  EXPECT_EQ(tolv::term::WhereY(), 1);
  tolv::term::Write("Z");  // wraps and scrolls in place, never leaves the screen
  EXPECT_EQ(Row(25)[79], ' ');
  EXPECT_EQ(Row(24), std::string(80, ' '));
}

struct GotoCase {
  int x, y;
  bool moves;
};

const GotoCase kGotoCases[] = {
    {1, 1, true},   {10, 5, true}, {4, 2, true},  {0, 1, false},
    {11, 1, false}, {1, 6, false}, {1, 0, false}, {-1, -1, false},
};

TEST_F(ConsoleTest, GotoXYStaysInsideTheWindow) {
  tolv::term::Window(11, 3, 20, 7);  // 10 wide, 5 high
  for (const GotoCase& c : kGotoCases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    tolv::term::GotoXY(2, 3);
    tolv::term::GotoXY(c.x, c.y);
    EXPECT_EQ(tolv::term::WhereX(), c.moves ? c.x : 2);
    EXPECT_EQ(tolv::term::WhereY(), c.moves ? c.y : 3);
  }
  tolv::term::GotoXY(9, 5);
  tolv::term::Write("Z");
  EXPECT_EQ(Row(7)[18], 'Z');
}

TEST_F(ConsoleTest, TextModeResetsWindowAttributeAndScreen) {
  tolv::term::Window(5, 5, 10, 10);
  tolv::term::SetTextAttr(0x1E);
  tolv::term::Write("xyz");
  tolv::term::TextMode(tolv::term::kModeBlackWhite);
  EXPECT_EQ(tolv::term::WindMin(), 0x0000);
  EXPECT_EQ(tolv::term::WindMax(), 0x184F);
  EXPECT_EQ(tolv::term::TextAttr(), 0x07);
  EXPECT_EQ(Row(5), std::string(80, ' '));
  EXPECT_EQ(AttrAt(6, 5), 0x07);
}

TEST_F(ConsoleTest, NumbersAreWrittenRightAligned) {
  tolv::term::Write(text::FormatInt(42, 5));
  tolv::term::Write("|");
  tolv::term::Write(text::FormatReal(2.5, 4, 0));
  tolv::term::Write("|");
  tolv::term::Write(text::FormatReal(1.005, 6, 2));
  tolv::term::Write("|");
  tolv::term::Write(text::FormatReal(-12.25, 3, 1));
  tolv::term::Write("|");
  tolv::term::Write(text::FormatInt(-123456, 3));
  EXPECT_EQ(Row(1), Padded("   42|   3|  1.00|-12.3|-123456"));
}

TEST_F(ConsoleTest, CursorShapeIsKept) {
  EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);
  tolv::term::SetCursorShape(0x2000);
  EXPECT_EQ(tolv::term::CursorShape(), 0x2000);
  tolv::term::InitConsole();
  EXPECT_EQ(tolv::term::CursorShape(), tolv::term::kDefaultCursorShape);
}

TEST_F(ConsoleTest, VideoModeIsColourWithoutTerminal) {
  EXPECT_EQ(tolv::term::BiosVideoMode(), tolv::term::kModeColour);
  tolv::term::SetBiosVideoMode(tolv::term::kModeMonochrome);
  EXPECT_EQ(tolv::term::BiosVideoMode(), tolv::term::kModeMonochrome);
  tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
}

// Ctrl-C, SIGTERM and SIGHUP end the program through the exit chain; each
// death test raises the signal in its own child.
using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, WriteActsOnPendingCtrlC) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        raise(SIGINT);
        tolv::term::Write("x");
        std::fprintf(stderr, "returned");
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "returned");
}

TEST_F(ConsoleDeathTest, WriteIgnoresCtrlCWithoutCheckBreak) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        tolv::term::SetCheckBreak(false);
        raise(SIGINT);
        tolv::term::Write("x");
        tolv::term::PollBreak();
        std::_Exit(runtime::BreakPending() ? 7 : 0);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(ConsoleDeathTest, PollBreakActsOnPendingCtrlC) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        raise(SIGINT);
        tolv::term::PollBreak();
        std::fprintf(stderr, "returned");
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "returned");
}

// A long delay would outlast the test's time limit; a SIGTERM ends it.
TEST_F(ConsoleDeathTest, DelayEndsOnTermination) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        raise(SIGTERM);
        tolv::term::Delay(600000);
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST_F(ConsoleDeathTest, DelayEndsOnCtrlCArrivingDuringIt) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        if (fork() == 0) {  // a helper process sends the Ctrl-C a little later
          usleep(50000);
          kill(getppid(), SIGINT);
          std::_Exit(0);
        }
        tolv::term::Delay(600000);
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "");
}

// --- The terminal on a pseudo-terminal ---

struct PtyRun {
  std::string typed;             // written to the master once the child is ready
  unsigned short rows = 25;      // the pseudo-terminal's size at start
  unsigned short resize_to = 0;  // rows to resize to before typing; 0: none
  std::string drawn;             // everything the child wrote
};

// Runs body in a child whose stdin, stdout and controlling terminal are a
// new pseudo-terminal of 80 columns with TERM=xterm-256color. Once the child
// has started the terminal (it says so with one byte on a pipe), the parent
// resizes the terminal if asked and types `typed`. Returns the child's exit
// status (-1 when it did not exit normally).
int RunOnPty(int (*body)(), PtyRun* run) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string slave_path = ptsname(master);
  winsize size{};
  size.ws_row = run->rows;
  size.ws_col = 80;
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_path.c_str(), O_RDWR);
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(master);
    close(ready[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("NO_COLOR");
    dup2(ready[1], 100);  // the body finds the ready pipe here
    std::_Exit(body());
  }
  close(ready[1]);
  char byte = 0;
  bool typed_yet = false;
  // A child that hangs, or draws without end, is given 20 s in all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{master, POLLIN, 0}, {ready[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
    if (fds[1].revents & POLLIN) {
      if (read(ready[0], &byte, 1) == 1 && !typed_yet) {
        typed_yet = true;
        if (run->resize_to != 0) {
          size.ws_row = run->resize_to;
          ioctl(master, TIOCSWINSZ, &size);
        }
        if (write(master, run->typed.data(), run->typed.size()) < 0) break;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO: the child has closed the slave
      run->drawn.append(buf, static_cast<size_t>(n));
    }
  }
  // Once its terminal is closed or quiet, the child has a second to end.
  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 100 && (reaped = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
  if (reaped == 0) {
    ADD_FAILURE() << "the child did not end";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  close(ready[0]);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SayReady() {
  const char one = 1;
  if (write(100, &one, 1) != 1) std::_Exit(90);
}

// StartTerminal and StopTerminal leave the termios exactly as found.
int StartAndStop() {
  termios before{}, after{};
  tcgetattr(STDIN_FILENO, &before);
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  tolv::term::StopTerminal();
  tolv::term::StopTerminal();  // idempotent
  tcgetattr(STDIN_FILENO, &after);
  if (before.c_iflag != after.c_iflag || before.c_oflag != after.c_oflag ||
      before.c_lflag != after.c_lflag || before.c_cflag != after.c_cflag ||
      std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) != 0) {
    return 11;
  }
  return tolv::term::TerminalStarted() ? 12 : 0;
}

TEST(TerminalTest, StopRestoresTheTermiosAsFound) {
  PtyRun run;
  EXPECT_EQ(RunOnPty(StartAndStop, &run), 0);
}

// Glyphs of the virtual screen reach the terminal as their Unicode glyphs.
int DrawGlyphs() {
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  tolv::term::InitConsole();
  tolv::term::GotoXY(3, 2);
  tolv::term::Write(text::Utf8ToCp866("\x18\x19 Привет ═╗"));
  tolv::term::Present();
  tolv::term::StopTerminal();
  return 0;
}

TEST(TerminalTest, PresentSendsCodePage866Glyphs) {
  PtyRun run;
  ASSERT_EQ(RunOnPty(DrawGlyphs, &run), 0);
  EXPECT_NE(run.drawn.find("↑↓ Привет ═╗"), std::string::npos) << run.drawn;
}

// Attributes keep the PC's colours: blue is bit 0 and red bit 2 there, the
// other way round in the terminal's numbers; 8-15 are the bright colours.
int DrawColours() {
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  tolv::term::InitConsole();
  const uint8_t attrs[] = {0x1E, 0x4F, 0x03};
  for (int i = 0; i < 3; ++i) {
    tolv::term::SetTextAttr(attrs[i]);
    tolv::term::Write(std::string(1, static_cast<char>('A' + i)));
  }
  tolv::term::Present();
  tolv::term::StopTerminal();
  return 0;
}

TEST(TerminalTest, PresentMapsPcColoursToTerminalColours) {
  PtyRun run;
  ASSERT_EQ(RunOnPty(DrawColours, &run), 0);
  // xterm-256color: 9x is a bright foreground, 3x normal, 4x the background.
  EXPECT_NE(run.drawn.find("\033[93m\033[44mA"), std::string::npos);  // yellow on blue
  EXPECT_NE(run.drawn.find("\033[97m\033[41mB"), std::string::npos);  // white on red
  EXPECT_NE(run.drawn.find("\033[36m\033[40mC"), std::string::npos);  // cyan on black
}

// The next code as the PC's key reader gives it: an extended key as 0, then
// its scan code.
uint8_t NextPcCode() {
  const tolv::term::Key key = tolv::term::ReadKey();
  tolv::term::ScanCodeNext(key);
  return key.ch;
}

// Starts the terminal and reads keys until one differs from `expected`: 0 when
// all came as expected, 20 + the position of the first that did not.
int ReadExpectedKeys(std::initializer_list<uint8_t> expected) {
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  SayReady();
  int position = 0;
  for (uint8_t want : expected) {
    if (NextPcCode() != want) {
      tolv::term::StopTerminal();
      return 20 + position;
    }
    ++position;
  }
  tolv::term::StopTerminal();
  return 0;
}

// Keys typed into the terminal come out of ReadKey as PC keys.
int ReadTypedKeys() {
  return ReadExpectedKeys({0x00, 0x48, 0xA9, 'x', 0x0D, 0x00, 0x77, 0x00, 0x47, 0x00, 0x76, 0x00,
                           0x4F, 0x00, 0x84, 0x1B});
}

TEST(TerminalTest, TypedKeysBecomePcKeys) {
  PtyRun run;
  // Up, Cyrillic й in UTF-8, x, ENTER, Ctrl+Home, the Home and End
  // sequences that the terminfo entry lacks, Ctrl+PgDn, Ctrl+PgUp, then ESC
  // alone (ended by the escape delay).
  run.typed = "\033OA\xD0\xB9x\r\033[1;5H\033[H\033[6;5~\033[4~\033[5;5~\033";
  EXPECT_EQ(RunOnPty(ReadTypedKeys, &run), 0);
}

// The linux console's entry has no Ctrl variants: the sequences that
// terminals send for them still decode, as do \E[H and \E[F.
int ReadCtrlKeysOnLinuxConsole() {
  setenv("TERM", "linux", 1);
  return ReadExpectedKeys(
      {0x00, 0x77, 0x00, 0x75, 0x00, 0x84, 0x00, 0x76, 0x00, 0x47, 0x00, 0x4F, 'q'});
}

TEST(TerminalTest, CtrlKeysDecodeWhereTerminfoLacksThem) {
  PtyRun run;
  run.typed = "\033[1;5H\033[1;5F\033[5;5~\033[6;5~\033[H\033[Fq";
  EXPECT_EQ(RunOnPty(ReadCtrlKeysOnLinuxConsole, &run), 0);
}

// Under 80x24 the notice stands instead of the screen; a resize brings the
// whole screen back.
int ShowAfterResize() {
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  tolv::term::InitConsole();
  tolv::term::Write("HELLO");
  tolv::term::Present();
  SayReady();
  const uint8_t key = tolv::term::ReadKey().ch;
  tolv::term::StopTerminal();
  return key == 'x' ? 0 : 20;
}

TEST(TerminalTest, SmallTerminalShowsNoticeUntilResized) {
  PtyRun run;
  run.rows = 20;
  run.resize_to = 24;
  run.typed = "x";
  ASSERT_EQ(RunOnPty(ShowAfterResize, &run), 0);
  const size_t notice = run.drawn.find("too small");
  ASSERT_NE(notice, std::string::npos) << run.drawn;
  EXPECT_EQ(run.drawn.rfind("HELLO", notice), std::string::npos);  // not before the notice
  EXPECT_NE(run.drawn.find("HELLO", notice), std::string::npos) << run.drawn;
}

struct ModeCase {
  const char* term;
  const char* no_color;  // null: unset
  bool colours;
  uint8_t mode;
};

const ModeCase kModeCases[] = {
    {"xterm-256color", nullptr, true, tolv::term::kModeColour},
    {"xterm", nullptr, true, tolv::term::kModeColour},  // 8 colours, bright ones bold
    {"xterm-256color", "1", false, tolv::term::kModeMonochrome},
    {"xterm-256color", "", true, tolv::term::kModeColour},  // empty NO_COLOR does not count
    {"vt100", nullptr, false, tolv::term::kModeMonochrome},
};

const ModeCase* g_mode_case = nullptr;

// The video mode follows the terminal's colours; a cell still draws.
int StartForMode() {
  setenv("TERM", g_mode_case->term, 1);
  if (g_mode_case->no_color) setenv("NO_COLOR", g_mode_case->no_color, 1);
  std::string why;
  if (!tolv::term::StartTerminal(&why)) return 10;
  tolv::term::InitConsole();
  tolv::term::SetTextAttr(0x5E);
  tolv::term::Write("OK");
  tolv::term::Present();
  const bool colours = tolv::term::TerminalHasColours();
  const uint8_t mode = tolv::term::BiosVideoMode();
  tolv::term::StopTerminal();
  if (colours != g_mode_case->colours) return 11;
  return mode == g_mode_case->mode ? 0 : 12;
}

TEST(TerminalTest, VideoModeFollowsTheTerminalsColours) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(::testing::Message() << c.term << " NO_COLOR=" << (c.no_color ? c.no_color : "-"));
    g_mode_case = &c;
    PtyRun run;
    EXPECT_EQ(RunOnPty(StartForMode, &run), 0);
    EXPECT_NE(run.drawn.find("OK"), std::string::npos);
  }
}

struct StartCase {
  const char* term;  // null: unset
  bool on_tty;       // false: stdin is /dev/null
};

const StartCase kRefusedStarts[] = {
    {nullptr, true},
    {"", true},
    {"no-such-terminal-type", true},
    {"dumb", true},  // no cursor addressing, no clear screen
    {"xterm-256color", false},
};

const StartCase* g_start_case = nullptr;

// A refused start gives a reason and draws nothing.
int StartRefused() {
  if (g_start_case->term) {
    setenv("TERM", g_start_case->term, 1);
  } else {
    unsetenv("TERM");
  }
  if (!g_start_case->on_tty) dup2(open("/dev/null", O_RDWR), STDIN_FILENO);
  std::string why;
  if (tolv::term::StartTerminal(&why)) return 10;
  if (why.empty() || why.find('\n') != std::string::npos) return 11;
  return tolv::term::TerminalStarted() ? 12 : 0;
}

TEST(TerminalTest, StartRefusesWithoutUsableTerminal) {
  for (const StartCase& c : kRefusedStarts) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    g_start_case = &c;
    PtyRun run;
    EXPECT_EQ(RunOnPty(StartRefused, &run), 0);
    EXPECT_EQ(run.drawn, "");
  }
}

// The character type as the locale has it now, and whether it is UTF-8.
std::string Ctype() {
  return std::setlocale(LC_CTYPE, nullptr);
}
bool CtypeIsUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

struct LocaleCase {
  const char* name;
  const char* user_locale;  // what setlocale(LC_ALL, "") found
  std::vector<std::string> candidates;
  bool taken;
  const char* ctype;  // the character type afterwards
};

const LocaleCase kLocaleCases[] = {
    {"C takes C.UTF-8", "C", {"C.UTF-8", "en_US.UTF-8"}, true, "C.UTF-8"},
    {"POSIX takes C.UTF-8", "POSIX", {"C.UTF-8"}, true, "C.UTF-8"},
    {"a missing locale is passed over", "C", {"xx_NOWHERE.UTF-8", "C.utf8"}, true, "C.utf8"},
    {"a locale not in UTF-8 is passed over", "C", {"POSIX", "C.UTF-8"}, true, "C.UTF-8"},
    {"UTF-8 already: nothing changes", "C.UTF-8", {"C.utf8"}, true, "C.UTF-8"},
    {"none usable: the character type as found", "C", {"xx_NOWHERE.UTF-8", "POSIX"}, false, "C"},
    {"no candidates", "POSIX", {}, false, "C"},
};

TEST(TerminalLocaleTest, TakesAUtf8CharacterTypeAndLeavesTheRest) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const LocaleCase& c : kLocaleCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(std::setlocale(LC_ALL, c.user_locale), nullptr);
    EXPECT_EQ(tolv::term::TakeUtf8CharacterType(c.candidates), c.taken);
    EXPECT_EQ(Ctype(), c.ctype);
    EXPECT_EQ(CtypeIsUtf8(), c.taken);
    // The rest of the locale stays as the user set it.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), std::setlocale(LC_COLLATE, nullptr));
    EXPECT_STREQ(std::setlocale(LC_COLLATE, nullptr),
                 std::string(c.user_locale) == "POSIX" ? "C" : c.user_locale);
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
