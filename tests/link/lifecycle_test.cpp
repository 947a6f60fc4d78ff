// The link's start-up defaults and its exit handler on the fake line.
#include "link/lifecycle.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "link/serial_line.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "tests/link/fake_line.h"
#include "text/line_breaks.h"

namespace {

using fake::Bytes;
using fake::State;

const Bytes kFarewell{0x09, 0x86, 0x04, 0x00, 0x00, 0x93};
constexpr tolv::term::KeyEvent kEnter{0x0D, tolv::term::scan::kEnter};

int MarkerRuns = 0;
void Marker() {
  ++MarkerRuns;
}

class LifecycleTest : public fake::LinkTest {
 protected:
  void SetUp() override {
    fake::LinkTest::SetUp();
    fake::TheLink().ExitMessage.clear();
    TypeEnterDuringTheFarewell();
  }
  // The ENTER that ends the prompt is typed while the farewell is read,
  // after the type-ahead is gone.
  static void TypeEnterDuringTheFarewell() {
    State().on_wait = [] {
      State().on_wait = nullptr;
      tolv::term::PushKey(kEnter);
    };
  }
  // A case after the first: the port the last exit closed, open again.
  static void OpenAgain() {
    if (tolv::link::PortOpen(fake::TheLink())) return;
    tolv::link::OpenPort(fake::TheLink());
    State() = fake::Line{};
    TypeEnterDuringTheFarewell();
  }
  void TearDown() override {
    fake::TheLink().ExitMessage.clear();
    runtime::SetExitProc(nullptr);
    fake::LinkTest::TearDown();
  }
};

TEST_F(LifecycleTest, LinkInitSetsTheDefaultsAndChainsToTheHandlerItFound) {
  runtime::SetExitProc(Marker);
  fake::TheLink().ComPort = 2;
  fake::TheLink().BaudDivisor = 9;
  tolv::link::LinkInit(fake::TheLink());
  EXPECT_EQ(fake::TheLink().ComPort, 1);
  EXPECT_EQ(fake::TheLink().BaudDivisor, 3);
  // The handler installed is LinkExit on this link: it says goodbye on it.
  const runtime::ExitProc handler = runtime::GetExitProc();
  ASSERT_TRUE(handler);
  runtime::SetExitProc(nullptr);  // as the chain does before calling it
  handler();
  EXPECT_EQ(State().sent, kFarewell);
  EXPECT_FALSE(tolv::link::PortOpen(fake::TheLink()));
  // And it leaves the handler it found in the slot.
  MarkerRuns = 0;
  const runtime::ExitProc next = runtime::GetExitProc();
  ASSERT_TRUE(next);
  next();
  EXPECT_EQ(MarkerRuns, 1);
}

TEST_F(LifecycleTest, LinkExitTakesLeaveGivesThePortBackAndWaitsForEnter) {
  for (const char* message : {"", "Bad thing"}) {
    SCOPED_TRACE(message);
    OpenAgain();
    tolv::term::ClrScr();
    fake::TheLink().ExitMessage = message;
    for (char c : std::string("xy")) tolv::term::PushKey({static_cast<uint8_t>(c), 0x2D});
    tolv::term::PushKey(kEnter);  // type-ahead must not answer the prompt
    // The last page left the cursor beyond where the prompt ends.
    const std::string row5 = "abcdefghijklmnopqrstuvwxyz0123";
    tolv::term::GotoXY(1, 5);
    tolv::term::Write(row5);
    tolv::term::GotoXY(26, 5);
    const uint8_t start = State().tick;
    tolv::link::LinkExit(fake::TheLink());
    EXPECT_EQ(State().sent, kFarewell);
    EXPECT_EQ(State().tick, static_cast<uint8_t>(start + 3));  // one whole window for the answer
    EXPECT_EQ(State().closes, 1);
    EXPECT_FALSE(tolv::link::PortOpen(fake::TheLink()));
    EXPECT_EQ(tolv::term::KeysWaiting(), 0);
    // The page stays; the message and the prompt stand at the foot of the
    // screen, on rows cleared for them, the prompt on row 24 (the line end
    // of the ENTER read has moved the screen up one row since).
    EXPECT_EQ(fake::ScreenRow(4), row5);
    EXPECT_EQ(fake::ScreenRow(22), message);
    EXPECT_EQ(fake::ScreenRow(23), "... hit ENTER for Exit");
    EXPECT_EQ(fake::ScreenRow(24), "");
  }
}

// Whatever window the last page left (a message box of one row, a window
// lower on the screen), the message and the prompt stand where they are
// seen, the prompt on row 24, the last row of a terminal of 24 rows; a
// message of several lines stands whole above it. The rows are those after
// the ENTER read, whose line end moves the screen up one row.
TEST_F(LifecycleTest, TheExitWritesAtTheFootOfTheWholeScreen) {
  struct Case {
    const char* name;
    int left, top, right, bottom;  // the window the last page left
    std::string message;
    std::vector<std::pair<int, std::string>> rows;  // screen rows afterwards
  };
  const std::string long_line = std::string(80, 'x') + "yz";
  const Case kCases[] = {
      {"a one-row box", 10, 10, 40, 10, "", {{22, "page"}, {23, "... hit ENTER for Exit"}}},
      {"a one-row box, a message",
       10,
       10,
       40,
       10,
       "Bad thing",
       {{21, "page"}, {22, "Bad thing"}, {23, "... hit ENTER for Exit"}}},
      {"the pages' window",
       1,
       3,
       80,
       24,
       "two\r\nlines",
       {{20, "page"}, {21, "two"}, {22, "lines"}, {23, "... hit ENTER for Exit"}}},
      {"a line the screen wraps",
       1,
       3,
       80,
       24,
       long_line,
       {{20, "page"}, {21, std::string(80, 'x')}, {22, "yz"}, {23, "... hit ENTER for Exit"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenAgain();
    tolv::term::Window(1, 1, 80, 25);
    tolv::term::ClrScr();
    for (int row = 1; row <= 24; ++row) {
      tolv::term::GotoXY(1, row);
      tolv::term::Write("page");
    }
    tolv::term::Window(c.left, c.top, c.right, c.bottom);
    tolv::term::GotoXY(1, 1);
    fake::TheLink().ExitMessage = c.message;
    tolv::link::LinkExit(fake::TheLink());
    for (const auto& [row, text] : c.rows) EXPECT_EQ(fake::ScreenRow(row), text) << row;
    EXPECT_EQ(fake::ScreenRow(9), "page");  // above the exit's rows the page stays
  }
}

// A line that takes nothing (its output queue full): the farewell gives up
// after one window instead of retrying for ever, and the port is given back.
TEST_F(LifecycleTest, LinkExitOnAStalledLineGivesUpTheFarewellAfterOneWindow) {
  State().room = 0;
  tolv::link::LinkExit(fake::TheLink());
  EXPECT_TRUE(State().sent.empty());
  EXPECT_EQ(State().write_waits.size(), 3u);
  EXPECT_TRUE(State().wait_timeouts.empty());  // no answer is waited for
  EXPECT_EQ(State().closes, 1);
  EXPECT_FALSE(tolv::link::PortOpen(fake::TheLink()));
}

class LifecycleDeathTest : public LifecycleTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LifecycleTest::SetUp();
  }
};

// A program end before the port was opened: nothing goes on the line, the
// message and the prompt still show. SIGTERM makes the prompt return at once.
TEST_F(LifecycleDeathTest, LinkExitSkipsTheLineWhenThePortWasNeverOpened) {
  EXPECT_EXIT(
      {
        tolv::link::ClosePort(fake::TheLink());
        State() = fake::Line{};
        runtime::InstallSignalHandlers();
        runtime::SetExitProc(fake::DumpToStderr);
        tolv::link::LinkInit(fake::TheLink());
        fake::TheLink().ExitMessage = "unexpected parameter";
        std::raise(SIGTERM);
        tolv::term::PollBreak();
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(128 + SIGTERM),
      "sent=0 closes=0/23:unexpected parameter/24:... hit ENTER for Exit\n");
}

[[noreturn]] void FailInAValue() {
  const runtime::Doing page("showing the live page");
  const runtime::Doing value("formatting a value");
  throw std::length_error("basic_string::_M_replace_aux");
}
// noexcept, since the test framework would catch it on the way out.
void InternalErrorOnTheLivePage() noexcept {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(fake::DumpToStderr);
  tolv::link::LinkInit(fake::TheLink());
  FailInAValue();
}

// An exception nobody caught: its reason, with the steps it happened in,
// stands above the prompt, and again on stderr after the end. (The line end
// of the ENTER read has moved the screen up one row: the prompt was on row
// 24.)
TEST_F(LifecycleDeathTest, AnInternalErrorStandsAboveThePromptAndAgainAfterTheEnd) {
  // The exception's own text, where the runtime still gives it, follows the
  // steps (and may take a second row).
  EXPECT_EXIT(InternalErrorOnTheLivePage(), ::testing::ExitedWithCode(3),
              "sent=6 closes=1/2[12]:internal error: showing the live page: formatting a value: "
              ".+/23:\\.\\.\\. hit ENTER for Exit\n"
              "tolv: internal error: showing the live page: formatting a value:");
}

// A Ctrl-C as the exit begins, or while the farewell's answer is read, is
// held until the port is given back and the chain restored; then it ends the
// program with 255.
TEST_F(LifecycleDeathTest, CtrlCDuringTheExitWaitsUntilThePortIsBack) {
  for (bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "as the exit begins" : "during the farewell");
    EXPECT_EXIT(
        {
          runtime::InstallSignalHandlers();
          tolv::term::SetCheckBreak(true);
          runtime::SetExitProc(fake::DumpToStderr);
          tolv::link::LinkInit(fake::TheLink());
          State().on_wait = [] {
            State().on_wait = nullptr;
            std::raise(SIGINT);
          };
          if (at_start) std::raise(SIGINT);
          runtime::Halt(0);
        },
        ::testing::ExitedWithCode(255), "sent=6 closes=1");
  }
}

struct TerminalCase {
  std::string message;  // code page 866, as the console shows it
  std::string lines;    // UTF-8, as the user's terminal shows it after the end
};

const TerminalCase kTerminalCases[] = {
    {"Port 2 not found\r\nno such device: /x", "Port 2 not found\nno such device: /x"},
    {"a\nb", "a\nb"},
    {"a\rb", "a\nb"},
    {"a\r\n\r\nb", "a\n\nb"},
    {"a\n\rb", "a\n\nb"},
    {"\r\nlast\r\n", "\nlast\n"},
    {"\x8F\xAE\xE0\xE2 \370C \x18", "Порт °C ↑"},
    {"", ""},
};

// Line ends stay line ends on the user's terminal, never the PC's glyphs;
// they are the line ends a note broken at its spaces keeps.
TEST(MessageForTerminalTest, KeepsTheLineBreaks) {
  for (const TerminalCase& c : kTerminalCases) {
    EXPECT_EQ(tolv::link::MessageForTerminal(c.message), c.lines) << c.lines;
    // The same in either character set: ASCII.
    if (std::all_of(c.message.begin(), c.message.end(), [](char ch) { return ch >= 0; })) {
      EXPECT_EQ(text::BreakAtSpaces(c.message, 80, "\n"), c.lines) << c.lines;
    }
  }
}

}  // namespace
