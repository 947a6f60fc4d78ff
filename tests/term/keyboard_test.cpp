// The key buffer and the console's key reader, without a terminal.
#include "term/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/exit.h"
#include "term/console.h"

namespace {

using tolv::term::KeyEvent;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tolv::term::ResetKeyboard();
    tolv::term::InitConsole();
    tolv::term::SetCheckBreak(true);
  }
  void TearDown() override { tolv::term::ResetKeyboard(); }

  static void Type(const std::string& chars) {
    for (char c : chars) ASSERT_TRUE(tolv::term::PushKey({static_cast<uint8_t>(c), 0x10}));
  }
};

TEST_F(KeyboardTest, KeysComeOutInTheOrderTheyWentIn) {
  // Pushing and reading by turns carries the buffer's head round its end.
  uint8_t next_in = 1, next_out = 1;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tolv::term::PushKey({next_in++, 0x10}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tolv::term::ReadKey().ch, next_out++);
  }
  while (tolv::term::KeysWaiting() > 0) EXPECT_EQ(tolv::term::ReadKey().ch, next_out++);
  EXPECT_EQ(next_out, next_in);
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndDropsTheSixteenth) {
  for (int i = 0; i < tolv::term::kKeyBufferSize; ++i) {
    ASSERT_TRUE(tolv::term::PushKey({static_cast<uint8_t>('a' + i), 0x10}));
  }
  EXPECT_FALSE(tolv::term::PushKey({'!', 0x02}));
  EXPECT_EQ(tolv::term::KeysWaiting(), tolv::term::kKeyBufferSize);

  EXPECT_EQ(tolv::term::ReadKey().ch, 'a');
  EXPECT_TRUE(tolv::term::PushKey({'z', 0x2C}));  // room again
  for (int i = 1; i < tolv::term::kKeyBufferSize; ++i) {
    EXPECT_EQ(tolv::term::ReadKey().ch, 'a' + i);
  }
  EXPECT_EQ(tolv::term::ReadKey().ch, 'z');  // the dropped '!' never shows
  EXPECT_FALSE(tolv::term::KeyPressed());
}

TEST_F(KeyboardTest, AnExtendedKeyComesWhole) {
  ASSERT_TRUE(tolv::term::PushKey({0x00, tolv::term::scan::kUp}));
  ASSERT_TRUE(tolv::term::PushKey({'x', 0x2D}));
  const KeyEvent key = tolv::term::ReadKey();
  EXPECT_EQ(key.ch, 0x00);
  EXPECT_EQ(key.scan, tolv::term::scan::kUp);
  EXPECT_EQ(tolv::term::ReadKey().ch, 'x');  // nothing of the Up key is left
  EXPECT_FALSE(tolv::term::KeyPressed());
}

// The PC's second read, asked for by name: the scan code is the next key,
// before those in the buffer, and the BIOS look does not see it.
TEST_F(KeyboardTest, TheScanCodeAskedForComesBeforeLaterKeys) {
  ASSERT_TRUE(tolv::term::PushKey({0x00, tolv::term::scan::kF8}));
  ASSERT_TRUE(tolv::term::PushKey({'x', 0x2D}));
  tolv::term::ScanCodeNext(tolv::term::ReadKey());
  EXPECT_TRUE(tolv::term::KeyPressed());
  KeyEvent peeked{};
  ASSERT_TRUE(tolv::term::PeekBiosKey(&peeked));  // the buffer's head is the next key
  EXPECT_EQ(peeked.ch, 'x');
  tolv::term::WaitForKey();  // returns at once: a key waits
  const KeyEvent scan = tolv::term::ReadKey();
  EXPECT_EQ(scan.ch, tolv::term::scan::kF8);
  EXPECT_EQ(scan.scan, 0);
  tolv::term::ScanCodeNext(scan);  // a character: nothing more is asked for
  EXPECT_EQ(tolv::term::ReadKey().ch, 'x');
  EXPECT_FALSE(tolv::term::KeyPressed());
}

TEST_F(KeyboardTest, OnlyAnExtendedKeyWithAScanCodeGivesOne) {
  for (const KeyEvent key :
       {KeyEvent{'a', 0x1E}, KeyEvent{0x1B, tolv::term::scan::kEscape}, KeyEvent{0x00, 0x00}}) {
    tolv::term::ScanCodeNext(key);
    EXPECT_FALSE(tolv::term::KeyPressed()) << int(key.ch) << " " << int(key.scan);
  }
}

TEST_F(KeyboardTest, PeekBiosKeyDoesNotTakeTheKey) {
  ASSERT_TRUE(tolv::term::PushKey({'f', 0x21}));
  ASSERT_TRUE(tolv::term::PushKey({'d', 0x20}));
  for (int i = 0; i < 2; ++i) {
    KeyEvent key{};
    ASSERT_TRUE(tolv::term::PeekBiosKey(&key));
    EXPECT_EQ(key.ch, 'f');
    EXPECT_EQ(key.scan, 0x21);
  }
  EXPECT_EQ(tolv::term::KeysWaiting(), 2);
  EXPECT_EQ(tolv::term::ReadKey().ch, 'f');

  tolv::term::ResetKeyboard();
  KeyEvent untouched{0x55, 0x66};
  EXPECT_FALSE(tolv::term::PeekBiosKey(&untouched));
  EXPECT_EQ(untouched.ch, 0x55);
}

TEST_F(KeyboardTest, WaitForKeyLeavesTheKeyInTheBuffer) {
  ASSERT_TRUE(tolv::term::PushKey({'q', 0x10}));
  tolv::term::WaitForKey();
  EXPECT_EQ(tolv::term::KeysWaiting(), 1);
  EXPECT_EQ(tolv::term::ReadKey().ch, 'q');
}

TEST_F(KeyboardTest, ResetEmptiesBufferAndTheScanCodeAskedFor) {
  ASSERT_TRUE(tolv::term::PushKey({0x00, tolv::term::scan::kDown}));
  ASSERT_TRUE(tolv::term::PushKey({'a', 0x1E}));
  tolv::term::ScanCodeNext(tolv::term::ReadKey());
  tolv::term::ResetKeyboard();
  EXPECT_FALSE(tolv::term::KeyPressed());
}

struct LineCase {
  const char* name;
  std::string typed;  // ends with ENTER
  const char* line;
  const char* shown;  // row 1 after the echo
};

// A sentinel for an extended key in `typed`: \xFF stands for Left.
const LineCase kLineCases[] = {
    {"plain", "abc\r", "abc", "> abc"},
    {"backspace edits", "abx\bc\r", "abc", "> abc"},
    {"backspace at start keeps the prompt", "\b\bx\r", "x", "> x"},
    {"extended keys are ignored",
     "a\xFF"
     "b\r",
     "ab", "> ab"},
    {"cyrillic bytes", "\xA0\xA1\r", "\xA0\xA1", "> \xA0\xA1"},
    {"empty", "\r", "", ">"},
};

TEST_F(KeyboardTest, ReadLineEchoesAndEdits) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    tolv::term::InitConsole();
    tolv::term::ResetKeyboard();
    for (char ch : c.typed) {
      const auto byte = static_cast<uint8_t>(ch);
      ASSERT_TRUE(byte == 0xFF ? tolv::term::PushKey({0x00, tolv::term::scan::kLeft})
                               : tolv::term::PushKey({byte, 0x10}));
    }
    tolv::term::Write("> ");
    EXPECT_EQ(tolv::term::ReadLine(), c.line);
    std::string row(reinterpret_cast<const char*>(tolv::term::VideoMemory()), 160);
    std::string text;
    for (size_t i = 0; i < row.size(); i += 2) text.push_back(row[i]);
    std::string want = c.shown;
    want.resize(80, ' ');
    EXPECT_EQ(text, want);
    EXPECT_EQ(tolv::term::WhereX(), 1);  // ENTER ends the line
    EXPECT_EQ(tolv::term::WhereY(), 2);
    EXPECT_FALSE(tolv::term::KeyPressed());
  }
}

TEST_F(KeyboardTest, ReadLineLeavesKeysAfterEnter) {
  Type("ok\rnext");
  EXPECT_EQ(tolv::term::ReadLine(), "ok");
  EXPECT_EQ(tolv::term::KeysWaiting(), 4);
}

using KeyboardDeathTest = KeyboardTest;

// A pending Ctrl-C at a key read asks for the end: the read returns without
// taking the key, and the end path ends with 255.
TEST_F(KeyboardDeathTest, ReadKeyActsOnPendingCtrlC) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        ASSERT_TRUE(tolv::term::PushKey({'a', 0x1E}));
        raise(SIGINT);
        const KeyEvent key = tolv::term::ReadKey();
        if (key.ch != 0 || tolv::term::KeysWaiting() != 1) std::_Exit(1);
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(KeyboardDeathTest, KeyPressedActsOnPendingCtrlC) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        raise(SIGINT);
        tolv::term::KeyPressed();
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "");
}

// A blocked ReadKey ends when the Ctrl-C comes during the wait; it does not
// spin meanwhile (it would still pass, but WaitForWake is what ends it).
TEST_F(KeyboardDeathTest, BlockedReadKeyEndsOnCtrlC) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        if (fork() == 0) {
          usleep(50000);
          kill(getppid(), SIGINT);
          std::_Exit(0);
        }
        tolv::term::ReadKey();
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "");
}

// Without Ctrl-Break checking a Ctrl-C does not end the wait for a key.
TEST_F(KeyboardDeathTest, ReadKeyWithoutCheckBreakKeepsWaiting) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        tolv::term::SetCheckBreak(false);
        if (fork() == 0) {
          usleep(50000);
          kill(getppid(), SIGINT);
          usleep(50000);
          kill(getppid(), SIGTERM);
          std::_Exit(0);
        }
        tolv::term::ReadKey();
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

void ReadLineInExitHandler() {
  const std::string line = tolv::term::ReadLine();
  std::_Exit(line.empty() ? 7 : 8);
}

// While the program ends on SIGTERM nobody waits for ENTER: ReadLine, which
// would block with no key typed, returns at once.
TEST_F(KeyboardDeathTest, ReadLineReturnsAtOnceWhileEndingBySignal) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        runtime::SetExitProc(ReadLineInExitHandler);
        raise(SIGTERM);
        tolv::term::PollBreak();
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(7), "");
}

// A Ctrl-C at the ENTER prompt ends the wait for ENTER; the end then has 255.
TEST_F(KeyboardDeathTest, CtrlCAtThePromptEndsItWith255) {
  EXPECT_EXIT(
      {
        runtime::InstallSignalHandlers();
        runtime::SetExitProc([] { tolv::term::ReadLine(); });
        if (fork() == 0) {
          usleep(50000);
          kill(getppid(), SIGINT);
          std::_Exit(0);
        }
        runtime::RequestEnd(0);
        runtime::EndProgram();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
