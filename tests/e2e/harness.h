// End-to-end test harness: a program under a new pseudo-terminal, its screen
// kept by libvterm, keys typed through libvterm's keyboard, and the exit
// status; and the simulated ECU started alone for a test to point the tester at.
//
// Every wait pumps the program's output into the screen while it waits, and
// fails after a timeout with the screen in the message. Timeouts are generous
// because the machine is shared and slow under the sanitizers; a test never
// sleeps a fixed time.
//
// Two ways to run the tester against the simulated ECU:
//
//   Terminal t;  // ecu-sim runs the tester in the same terminal
//   ASSERT_TRUE(t.Start(UnderSimulator({"--no-pacing"}, {kTolvBin})));
//   ASSERT_TRUE(t.WaitForText("..."));
//   t.Press(Key::kEsc);
//   EXPECT_EQ(t.WaitExit(), 0);  // ecu-sim ends with the tester's status
//
//   Simulator sim;  // the tester itself under the terminal: signals reach it
//   ASSERT_TRUE(sim.Start({"--no-pacing", "--stats", dir.File("stats")}));
//   ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + sim.LinePath()}));
//   t.Signal(SIGTERM);
//   EXPECT_EQ(t.WaitExit(), 128 + SIGTERM);
//   EXPECT_EQ(sim.Stop(), 0);
//   EXPECT_EQ(ReadStats(dir.File("stats"))["farewell"], 1);
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

inline constexpr Millis kTimeout{20000};

// The paths of the programs under test, set by the build.
inline constexpr const char* kTolvBin = TOLV_BIN;
inline constexpr const char* kEcuSimBin = ECU_SIM_BIN;
inline constexpr const char* kDoctorBin = TOLV_DOCTOR_BIN;
inline constexpr const char* kWebBin = TOLV_WEB_BIN;

// Colours of a cell that are not a palette index.
inline constexpr int kDefaultColour = -1;  // the terminal's default fg or bg
inline constexpr int kRgbColour = -2;      // a direct (24-bit) colour

struct Size {
  int cols = 80;
  int rows = 25;
};

// A 1-based screen position.
struct Position {
  int col = 0;
  int row = 0;
  bool operator==(const Position&) const = default;
};

struct Cell {
  std::string ch = " ";     // UTF-8; an empty cell reads as one space
  int fg = kDefaultColour;  // palette index 0-255 where indexed
  int bg = kDefaultColour;
  uint32_t fg_rgb = 0;  // 0xRRGGBB where fg is kRgbColour
  uint32_t bg_rgb = 0;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};

enum class Key {
  kEsc,
  kEnter,
  kTab,
  kBackspace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kCtrlHome,
  kCtrlEnd,
  kCtrlPgUp,
  kCtrlPgDn,
};

std::ostream& operator<<(std::ostream& os, const Position& p);

// A program on its own pseudo-terminal, shown on a libvterm screen.
class Terminal {
 public:
  Terminal();
  ~Terminal();  // kills the program's process group if it still runs, and reaps it
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts argv (argv[0] is looked up in PATH when it has no '/') in a new
  // session and process group whose controlling terminal is a new
  // pseudo-terminal of `size` (openpty, fork, login_tty),
  // and returns once the program has been exec'd. The environment is this
  // process's, without LINES, COLUMNS, NO_COLOR, TOLV_COM1 and TOLV_COM2, with
  // TERM=xterm-256color and LANG=LC_ALL=C.UTF-8; then each entry of `env`
  // applies in order: "NAME=VALUE" sets NAME, a bare "NAME" removes it.
  // Fails (nothing left running) when the program cannot be started, or when
  // this terminal already ran one.
  ::testing::AssertionResult Start(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env = {}, Size size = {});

  pid_t Pid() const { return child_.Pid(); }
  Size GetSize() const { return size_; }

  // A terminal of another character set (before Start): what the program
  // writes is read in `codeset` (as iconv names it: KOI8-R) and what Type
  // sends is converted to it. Records a failure when iconv knows no such set.
  void SetCodeset(const std::string& codeset);

  // A terminal that reads slowly (a poor remote link, a terminal emulator
  // that is busy): at most `bytes_per_second` of the program's output are
  // read from now on, 0 stops reading it, -1 reads it as fast as it comes.
  void SetReadRate(int bytes_per_second);
  // What has been read of the program's output so far, in bytes.
  long long BytesRead() const { return bytes_read_; }

  // Input. Raw bytes go to the program as they are ("J", "\r", "\x03" for
  // Ctrl-C); named keys are encoded by libvterm, so cursor keys follow the
  // cursor key mode the program has set. Records a failure when the bytes
  // cannot be written within `timeout` (or the program's terminal is gone).
  // After ESC wait for the program's answer before the next key: a key
  // that follows too soon joins the ESC into one sequence.
  void Type(std::string_view bytes, Millis timeout = kTimeout);
  void Press(Key key, Millis timeout = kTimeout);

  // The screen as it stands after the output read so far. Rows and columns
  // are 1-based; a position off the screen records a failure and reads as
  // empty. A wide character counts as its two cells.
  Cell CellAt(int col, int row) const;
  std::string Text(int col, int row, int cells) const;
  std::string Row(int row) const;  // all columns, trailing blanks included
  std::string ScreenText() const;  // every row, joined by '\n'
  std::string Dump() const;        // numbered rows and the cursor, for messages
  std::optional<Position> Find(std::string_view text) const;  // first match, by rows
  bool CursorVisible() const { return cursor_visible_; }
  Position Cursor() const;
  bool AltScreen() const { return alt_screen_; }
  // The bells (BEL) the program has rung so far.
  int Bells() const { return bells_; }

  // Reads what the program has written so far without waiting.
  void Update();

  // Waits until `done` holds on the screen, reading the program's output
  // meanwhile. Fails on timeout, or at once when the program has closed its
  // terminal and `done` still does not hold; the message names `what` and
  // shows the screen.
  ::testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::string_view what,
                                       Millis timeout = kTimeout);
  ::testing::AssertionResult WaitForText(std::string_view text, Millis timeout = kTimeout);
  ::testing::AssertionResult WaitForTextGone(std::string_view text, Millis timeout = kTimeout);
  // `text` at (col, row), cell by cell.
  ::testing::AssertionResult WaitForTextAt(int col, int row, std::string_view text,
                                           Millis timeout = kTimeout);
  // The whole row equals `text` followed by blanks.
  ::testing::AssertionResult WaitForRow(int row, std::string_view text, Millis timeout = kTimeout);
  ::testing::AssertionResult WaitForCursor(bool visible, Millis timeout = kTimeout);

  // Sends sig to the program (by its pid). False when it has already been reaped.
  bool Signal(int sig);
  // Waits for the program to end and returns its exit code, or 128 + the
  // signal that killed it. On timeout kills it, records a failure with the
  // screen and returns kNotEnded. Returns the same status again once ended.
  int WaitExit(Millis timeout = kTimeout);
  bool Ended() const { return child_.Started() && !child_.Running(); }

  // The settings of the program's side of the pseudo-terminal (tcgetattr on
  // the master reads the slave's termios); nullopt with a failure recorded
  // when they cannot be read.
  std::optional<termios> Settings() const;
  // The settings the terminal had before the program started: a fresh
  // pseudo-terminal's (cooked, echoing), read before the program could change them.
  std::optional<termios> InitialSettings() const { return initial_settings_; }

  // Sets a new window size: the kernel sends SIGWINCH to the program, and the
  // screen takes the same size. Records a failure when the size cannot be set.
  void Resize(Size size);

  // Waits until the program has read every byte typed so far (its side of
  // the terminal holds no unread input). Fails on timeout.
  ::testing::AssertionResult WaitForInputTaken(Millis timeout = kTimeout);

  // Writes bytes on the program's side of the terminal, as another program
  // sharing the terminal would: they show on the screen, the program does not
  // see them. Records a failure when they cannot be written.
  void WriteBeside(std::string_view bytes);

  // The terminal goes away as when its emulator is killed: the master side is
  // closed. Whatever the program writes afterwards is lost; the screen keeps
  // what it showed.
  void Close();

 private:
  friend struct TerminalCallbacks;  // libvterm's callbacks, in harness.cpp

  void OpenScreen(Size size);
  void ReadAvailable();
  void FlushPending();
  void Send(Millis timeout);
  void Pump(int ms, bool for_exit);
  int OpenProgramSide(int flags) const;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Size size_;
  Child child_;
  int master_ = -1;
  bool master_closed_ = false;  // the program's side is closed: no more output
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int bells_ = 0;
  std::optional<termios> initial_settings_;
  std::string pending_;  // bytes for the program not yet written
  std::string program_;  // argv[0], for messages
  // The terminal's character set, where it is not UTF-8: iconv descriptors
  // (iconv_t) from it and to it, and bytes of a character not yet whole.
  void* from_codeset_ = nullptr;
  void* to_codeset_ = nullptr;
  std::string partial_;
  std::string held_form_;  // the start of a colour's form cut off at a read's end
  // The reading rate: bytes a second (-1: no limit), what may be read now.
  int read_rate_ = -1;
  double read_budget_ = 0;
  Clock::time_point budget_at_{};
  long long bytes_read_ = 0;

  void FeedScreen(const char* bytes, size_t n);
  // How many bytes may be read now, and the ms until one may be (-1: now).
  size_t ReadAllowance();
  int MsUntilReadable() const;
};

// Termios of an open terminal device, or of a path (opened without becoming
// its controlling terminal); nullopt when it is not a terminal or cannot be
// opened.
std::optional<termios> ReadSettings(int fd);
std::optional<termios> ReadSettingsOf(const std::string& path);

// Success when the flags, the control characters and the speeds are equal;
// otherwise the message lists each field that differs, before and after.
::testing::AssertionResult SameSettings(const termios& before, const termios& after);

// The simulated ECU alone: `ecu-sim [options]` without a command, its stdout
// on a pipe, stdin on /dev/null, stderr shared with the test.
class Simulator {
 public:
  Simulator() = default;
  ~Simulator();  // kills it if it still runs, and reaps it
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts the simulator and reads its first line, the path of the line's
  // terminal: the sign that it serves. Fails (nothing left running) when it
  // cannot be started, ends first, or says nothing within `timeout`.
  ::testing::AssertionResult Start(const std::vector<std::string>& options,
                                   Millis timeout = kTimeout,
                                   const std::string& binary = kEcuSimBin);

  const std::string& LinePath() const { return line_path_; }
  pid_t Pid() const { return child_.Pid(); }

  // Sends SIGTERM and waits for the end: the exit code, or 128 + signal; on
  // timeout kills it, records a failure and returns kNotEnded.
  int Stop(Millis timeout = kTimeout);

 private:
  ::testing::AssertionResult ReadLinePath(Millis timeout);
  int WaitExit(Millis timeout);

  Child child_;
  int out_ = -1;
  std::string line_path_;
};

// The `name value` lines of a file written by `ecu-sim --stats FILE`. Records
// a failure and returns what was read so far when the file cannot be read or
// a line is malformed.
std::map<std::string, double> ReadStats(const std::string& path);

// The command line `ecu-sim OPTIONS -- COMMAND...`: the simulator runs the
// command in the same terminal with TOLV_COM1 (or TOLV_COM2 with --com 2) set
// to its line and ends with the command's status.
std::vector<std::string> UnderSimulator(const std::vector<std::string>& sim_options,
                                        const std::vector<std::string>& command);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the
// end. When it cannot be made, a failure is recorded and Path() is empty.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace e2e
