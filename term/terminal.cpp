// The real terminal: its modes set here (termios), its strings from terminfo
// (terminfo.h), its keys decoded by the tester's own decoder, the virtual
// screen's changed cells sent in the terminal's own strings (cell_output.h)
// through a descriptor of its own that never blocks. Input and output are
// parties of the one wait (wait.h), and so is a party of time: the ESC whose
// escape delay runs out, a resize, a stop and a continue.
#include "term/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/clock.h"
#include "runtime/exit.h"
#include "runtime/wait.h"
#include "runtime/wake.h"
#include "runtime/write_until_done.h"
#include "term/cell_output.h"
#include "term/codeset.h"
#include "term/key_buffer.h"
#include "term/key_decoder.h"
#include "term/terminfo.h"

namespace tolv::term {
namespace {

constexpr int kMinRows = 24;
// One read of the keys takes at most this much; a terminal that never stops
// sending (a stuck key repeat, a program writing into it) still lets the
// page go on, and the rest is read at the next wait.
constexpr size_t kReadBytes = 4096;
// At the end the terminal gets this long to take what is left for it.
constexpr int64_t kLastOutputNs = 300'000'000;
constexpr uint8_t kCtrlL = 0x0C;

// A descriptor of the user's terminal for the tester alone: opened again, so
// that its O_NONBLOCK does not reach the shell's own (the flag belongs to an
// open file, which the shell shares with every program it starts). Where it
// cannot be opened again, the shared one is used and its flags put back.
struct OwnFd {
  int fd = -1;
  bool reopened = false;
  bool made_non_blocking = false;  // the shared one, made so here
};

// The terminal as the tester keeps it. Written by the foreground alone:
// StartTerminal begins it afresh and StopTerminal ends it; the wait's parties
// (OnInput, OnTime) and the pages' presents (TerminalPresent, the prompt, the
// bell) keep it between.
struct TerminalState {
  bool started = false;
  termios saved{};  // as found
  termios raw{};    // the tester's
  OwnFd in_fd, out_fd;
  int input_party = -1, output_party = -1, time_party = -1;
  TerminalStrings strings;
  Codeset codeset;
  KeyInput keys;
  KeyDecoder decoder;
  int rows = kMinRows, columns = kScreenColumns;  // the terminal's own size
  // What the terminal shows once it has taken all of `out`.
  uint8_t sent[kVideoBytes] = {};
  bool sent_known = false;  // false: its cells are unknown; the next present sends them all
  std::string out;          // what it has not taken yet of the last present
  size_t out_at = 0;
  int cursor_on = -1;  // -1: not known
  int cursor_row = -1, cursor_column = -1;
  bool notice_shown = false;  // the too-small notice stands
  // Stands in place of the too-small notice once set (the exit prompt), and
  // keys typed then count.
  std::string prompt;
  bool lost = false;  // the terminal has gone away: nothing is read or sent any more
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// The monotonic clock as the key decoder and the one wait count it.
int64_t Now() {
  return static_cast<int64_t>(runtime::MonotonicNs());
}

// The terminal's signals, apart from TerminalState: the flags are written
// by the signal handlers, so they stand in an object made before main (no
// first-use guard in a handler) and outlive the state's reset at a start.
// The flags are set by OnTerminalSignal and taken by the party of time; the
// actions found are written by CatchTerminalSignals as the terminal starts
// and given back by GiveBackTerminalSignals at its end.
struct TerminalSignals {
  std::atomic<bool> resized{false};
  std::atomic<bool> stop_asked{false};
  struct sigaction found_resize {};
  struct sigaction found_stop {};
};
constinit TerminalSignals Signals;

void OnTerminalSignal(int sig) {
  if (sig == SIGWINCH) Signals.resized.store(true);
  if (sig == SIGTSTP) Signals.stop_asked.store(true);
  runtime::Wake();
}

void CatchTerminalSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &Signals.found_resize);
  // Ctrl-Z stops the tester as any program: the terminal first goes back
  // as found, and comes back when the tester is continued. Where the shell
  // ignores it (no job control), it stays ignored.
  sigaction(SIGTSTP, nullptr, &Signals.found_stop);
  if (Signals.found_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &sa, nullptr);
}

void GiveBackTerminalSignals() {
  sigaction(SIGWINCH, &Signals.found_resize, nullptr);
  sigaction(SIGTSTP, &Signals.found_stop, nullptr);
}

bool NoColorAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

bool SameTerminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode);
}

OwnFd TakeOwnFd(int fd, int mode) {
  OwnFd own;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (again >= 0 && SameTerminal(again, fd)) {
    own.fd = again;
    own.reopened = true;
    return own;
  }
  if (again >= 0) close(again);
  own.fd = fd;
  // Standard input and output are most often one open file: the flag is set
  // once, and taken away once, by the one that set it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
    own.made_non_blocking = fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }
  return own;
}

void GiveBackOwnFd(OwnFd* own) {
  if (own->fd < 0) return;
  if (own->reopened) {
    close(own->fd);
  } else if (own->made_non_blocking) {
    const int flags = fcntl(own->fd, F_GETFL);
    if (flags >= 0) fcntl(own->fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  *own = OwnFd{};
}

// The tester's modes: keys one by one, unechoed, untranslated; Ctrl-C,
// Ctrl-\ and Ctrl-Z still signals; no flow control of the terminal's own
// (the PC had no XOFF: Ctrl-S and Ctrl-Q are keys); no literal-next or
// discard characters. The output's translation stays as found.
termios TesterModes(const termios& found) {
  termios t = found;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void ReadSize() {
  TerminalState& t = State();
  winsize size{};
  if (ioctl(t.out_fd.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    t.rows = size.ws_row;
    t.columns = size.ws_col;
  }
}

bool TooSmall() {
  return State().rows < kMinRows || State().columns < kScreenColumns;
}

// Whether the terminal is too small as it stands right now: the kernel has
// the new size before the resize signal is taken, and a key typed after a
// resize counts for the size the user saw.
bool TooSmallNow() {
  winsize size{};
  if (ioctl(State().out_fd.fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return TooSmall();
  }
  return size.ws_row < kMinRows || size.ws_col < kScreenColumns;
}

// Whether the terminal's last cell is the screen's, and writing it would
// scroll the terminal.
bool LastCellScrolls() {
  const TerminalState& t = State();
  return t.columns == kScreenColumns && t.rows <= kScreenRows && t.strings.wraps_at_margin;
}

// The user's terminal has gone away (its input hung up or at end of file,
// its output refused): the program ends as on SIGHUP, and the terminal is
// not looked at again, since it would stay readable for ever.
void LoseTerminal() {
  TerminalState& t = State();
  if (t.lost) return;
  t.lost = true;
  runtime::LeaveWait(t.input_party);
  runtime::LeaveWait(t.output_party);
  t.input_party = t.output_party = -1;
  t.out.clear();
  t.out_at = 0;
  runtime::EndAsOnSignal(SIGHUP);
}

// Writes what the terminal takes of `out` now. The rest waits for the
// output's party, which the wait calls once the terminal takes more.
void SendOut() {
  TerminalState& t = State();
  while (t.out_at < t.out.size()) {
    const ssize_t n = write(t.out_fd.fd, t.out.data() + t.out_at, t.out.size() - t.out_at);
    if (n > 0) {
      t.out_at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      runtime::SetWaitEvents(t.output_party, POLLOUT);
      return;
    } else {
      LoseTerminal();
      return;
    }
  }
  t.out.clear();
  t.out_at = 0;
  runtime::SetWaitEvents(t.output_party, 0);
}

// Appends the string that puts the cursor at a 0-based row and column.
void AppendMove(int row, int column, std::string* out) {
  AppendCursorMove(row, column, out);
}

// Shows or hides the cursor and puts it where the screen has it. A terminal
// that cannot hide it gets it where it hides least: behind the command row's
// text (ScreenImage::park_row). `moved`: cells were written, so the
// terminal's cursor stands elsewhere now.
void AppendCursor(const ScreenImage& screen, bool moved, std::string* out) {
  TerminalState& t = State();
  const int shown_rows = std::min(t.rows, kScreenRows);
  const bool hidden = (screen.cursor_shape >> 8) & 0x20;
  int row = screen.cursor_row, column = screen.cursor_column;
  const bool fits = row < shown_rows && column < t.columns;
  const bool can_hide = !t.strings.hide_cursor.empty();
  const int visible = hidden || !fits ? 0 : 1;
  if (visible == 0 && !can_hide) {
    // Parked: behind the command row's text, else where the console has it,
    // else the last row's first cell.
    if (screen.park_row >= 0 && screen.park_row < shown_rows) {
      row = screen.park_row;
      column = screen.park_column;
    } else if (!fits) {
      row = shown_rows - 1;
      column = 0;
    }
  } else if (visible != t.cursor_on) {
    *out += visible ? t.strings.show_cursor : t.strings.hide_cursor;
    t.cursor_on = visible;
  }
  const bool placed = visible == 1 || !can_hide;
  if (placed && (moved || row != t.cursor_row || column != t.cursor_column)) {
    AppendMove(row, column, out);
  }
  t.cursor_row = placed ? row : -1;
  t.cursor_column = placed ? column : -1;
}

// Stands the one-line notice in place of a screen that would be clipped,
// cut at the terminal's width: "Terminal too small: 80x24 needed, this one
// is 79x25", or the prompt that stands in its place.
void MakeNotice() {
  TerminalState& t = State();
  const std::string notice = !t.prompt.empty()
                                 ? t.prompt
                                 : "Terminal too small: " + std::to_string(kScreenColumns) + "x" +
                                       std::to_string(kMinRows) + " needed, this one is " +
                                       std::to_string(t.columns) + "x" + std::to_string(t.rows);
  t.out += t.strings.normal + t.strings.clear;
  if (!t.strings.hide_cursor.empty()) t.out += t.strings.hide_cursor;
  t.cursor_on = t.strings.hide_cursor.empty() ? -1 : 0;
  t.cursor_row = t.cursor_column = -1;
  t.out += notice.substr(0, static_cast<size_t>(t.columns));
  t.notice_shown = true;
  t.sent_known = false;
}

// The strings that make the terminal the tester's: the alternate screen, the
// keypad's keys as the entry names them. Sent at the start and on a return
// from a stop.
std::string EnterStrings() {
  const TerminalStrings& s = State().strings;
  return s.enter_screen + s.keypad_on;
}

// The strings that give it back: the looks and the cursor as the terminal's
// own, the keypad, the screen that was there before; where there is no
// alternate screen, the cursor on a fresh line below the tester's last row.
std::string LeaveStrings() {
  const TerminalState& t = State();
  std::string s = t.strings.normal + t.strings.show_cursor + t.strings.keypad_off;
  if (t.strings.leave_screen.empty()) {
    // The pages end on row 24 (25 is never used): from its start one line
    // down, which a 24-row terminal scrolls up for.
    AppendMove(std::min(t.rows, kMinRows) - 1, 0, &s);
    s += "\r\n";
  } else {
    s += t.strings.leave_screen;
  }
  return s;
}

// Writes text to the terminal within `ns`, whatever it holds back; what it
// has not taken by then is dropped. For the end and a stop, where nothing
// else is left to wait for.
void WriteWithin(const std::string& text, int64_t ns) {
  const int64_t deadline = Now() + ns;
  runtime::WriteUntilDone(State().out_fd.fd, text, [deadline](size_t) {
    const int64_t left = deadline - Now();
    return left <= 0 ? 0 : left / 1'000'000 + 1;
  });
}

// What is left of the last present goes out first, within the time given.
void FinishOut(int64_t ns) {
  TerminalState& t = State();
  if (t.lost) return;
  WriteWithin(t.out.substr(t.out_at), ns);
  t.out.clear();
  t.out_at = 0;
}

void SetModes(const termios& modes) {
  // A program no longer in the terminal's foreground (the simulator that ran
  // it was killed, and the shell took the terminal back) would be stopped by
  // SIGTTOU at a change to the terminal's modes: ignored, the modes change
  // all the same.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGTTOU, &ignore, &before);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  sigaction(SIGTTOU, &before, nullptr);
}

// The terminal is the tester's again after others had it (a stop, a return
// from Ctrl-Z): its modes, its strings, and the whole screen at the next present.
void TakeTerminalAgain() {
  TerminalState& t = State();
  SetModes(t.raw);
  if (!t.lost) WriteWithin(EnterStrings(), kLastOutputNs);
  t.sent_known = false;
  t.notice_shown = false;
  t.cursor_on = -1;
  ReadSize();
}

// Ctrl-Z: the terminal goes back as found, the tester stops; once it is
// continued, the terminal is its own again.
void StopForTheShell() {
  TerminalState& t = State();
  FinishOut(kLastOutputNs);
  if (!t.lost) WriteWithin(LeaveStrings(), kLastOutputNs);
  SetModes(t.saved);
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &old);
  // Stops here until continued (an orphaned process group is not stopped).
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  runtime::TakeContinued();
  TakeTerminalAgain();
}

// Decoded keys into the buffer; what finds it full is thrown away, as the
// PC's keyboard did. Ctrl-L asks for the whole screen, and is a key as well.
// While the too-small notice stands every key is dropped: the user cannot see
// what it would do; the prompt that replaces it the user can see and answer.
void PushDecoded(const DecodedKeys& keys) {
  TerminalState& t = State();
  for (int i = 0; i < keys.count; ++i) {
    if (keys.keys[i].ch == kCtrlL) t.sent_known = false;
    if (TooSmallNow() && t.prompt.empty()) continue;
    PushKey(keys.keys[i]);
  }
}

// The input's party: what the terminal sent, with the time it came.
void OnInput(int fd, short revents) {
  TerminalState& t = State();
  uint8_t buf[kReadBytes];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    const int64_t at = Now();
    for (ssize_t i = 0; i < n; ++i) {
      DecodedKeys keys;
      FeedKeyByte(&t.decoder, t.keys, buf[i], at, &keys);
      PushDecoded(keys);
    }
    return;
  }
  // End of file or a hang-up: the terminal has gone (a terminal emulator
  // killed while the tester runs in a session of its own).
  const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
                    (revents & (POLLHUP | POLLERR)) != 0;
  if (gone) LoseTerminal();
}

// The output's party: the terminal takes more, or has gone.
void OnOutput(int /*fd*/, short revents) {
  if ((revents & POLLOUT) != 0) {
    SendOut();
  } else if ((revents & (POLLHUP | POLLERR)) != 0) {
    LoseTerminal();
  }
}

int64_t TimeDue() {
  if (Signals.resized.load() || Signals.stop_asked.load() || runtime::ContinuedPending()) return 0;
  return KeyDecoderDueNs(State().decoder);
}

// The party of time: a stop asked for, a continue, a resize, an ESC whose
// escape delay is over.
void OnTime(int /*fd*/, short /*revents*/) {
  TerminalState& t = State();
  if (Signals.stop_asked.exchange(false)) StopForTheShell();
  if (runtime::TakeContinued()) TakeTerminalAgain();
  if (Signals.resized.exchange(false)) {
    ReadSize();
    t.sent_known = false;
    t.notice_shown = false;
  }
  DecodedKeys keys;
  FlushDueKeys(&t.decoder, t.keys, Now(), &keys);
  PushDecoded(keys);
}

// The strings of every place, look and character, for the presents.
void SetUpCellOutput() {
  const TerminalState& t = State();
  CellStrings s;
  s.address = CursorAddressString;
  s.clear = t.strings.clear;
  s.normal = t.strings.normal;
  s.looks = t.strings.looks;
  s.glyphs = t.codeset.glyphs;
  StartCellOutput(s);
}

void SetUpKeys() {
  TerminalState& t = State();
  t.keys = KeyInput{};
  t.keys.utf8 = t.codeset.utf8;
  std::copy(std::begin(t.codeset.high), std::end(t.codeset.high), std::begin(t.keys.high));
  t.keys.sequences = t.strings.keys;
  t.decoder = KeyDecoder{};
}

bool JoinParties() {
  TerminalState& t = State();
  t.input_party = runtime::JoinWait({t.in_fd.fd, POLLIN, OnInput, nullptr});
  t.output_party = runtime::JoinWait({t.out_fd.fd, 0, OnOutput, nullptr});
  t.time_party = runtime::JoinWait({-1, 0, OnTime, TimeDue});
  return t.input_party >= 0 && t.output_party >= 0 && t.time_party >= 0;
}

void LeaveParties() {
  TerminalState& t = State();
  for (int* id : {&t.input_party, &t.output_party, &t.time_party}) {
    runtime::LeaveWait(*id);
    *id = -1;
  }
}

}  // namespace

bool StartTerminal(std::string* why) {
  TerminalState& t = State();
  if (t.started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "standard input and output must be a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    *why = "TERM is not set";
    return false;
  }
  if (!LoadTerminfo(term, STDOUT_FILENO, why)) return false;
  Codeset codeset;
  if (!TakeCodeset(&codeset, why)) {
    UnloadTerminfo();
    return false;
  }
  termios found{};
  if (tcgetattr(STDIN_FILENO, &found) != 0) {
    UnloadTerminfo();
    *why = "cannot read the terminal's settings";
    return false;
  }
  t = TerminalState{};
  t.saved = found;
  t.codeset = codeset;
  t.strings = ReadTerminalStrings(NoColorAsked());
  t.in_fd = TakeOwnFd(STDIN_FILENO, O_RDONLY);
  t.out_fd = TakeOwnFd(STDOUT_FILENO, O_WRONLY);
  if (!JoinParties()) {
    LeaveParties();
    GiveBackOwnFd(&t.in_fd);
    GiveBackOwnFd(&t.out_fd);
    UnloadTerminfo();
    *why = "cannot wait on the terminal";
    return false;
  }
  t.started = true;
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, StopTerminal);
  t.raw = TesterModes(t.saved);
  SetModes(t.raw);
  ReadSize();
  SetUpCellOutput();
  SetUpKeys();
  Signals.resized.store(false);
  Signals.stop_asked.store(false);
  CatchTerminalSignals();
  t.out = EnterStrings();
  SendOut();
  return true;
}

bool TerminalStarted() {
  return State().started;
}

void StopTerminal() {
  TerminalState& t = State();
  if (!t.started) return;
  t.started = false;
  GiveBackTerminalSignals();
  LeaveParties();
  FinishOut(kLastOutputNs);
  if (!t.lost) WriteWithin(LeaveStrings(), kLastOutputNs);
  // The input's modes as found, read before the tester changed them.
  SetModes(t.saved);
  GiveBackOwnFd(&t.in_fd);
  GiveBackOwnFd(&t.out_fd);
  UnloadTerminfo();
}

bool TerminalHasColours() {
  return State().started && State().strings.colours != ColourKind::kNone;
}

bool TerminalPresent(const ScreenImage& screen, bool changed) {
  TerminalState& t = State();
  if (!t.started || t.lost) return true;
  if (!t.out.empty()) return false;
  if (TooSmall()) {
    if (!t.notice_shown) {
      MakeNotice();
      SendOut();
    }
    return true;
  }
  // Most presents find nothing new (the console marks a change), and must
  // cost next to nothing.
  const bool hidden = (screen.cursor_shape >> 8) & 0x20;
  const bool cursor_same = hidden ? (t.cursor_on == 0 || t.strings.hide_cursor.empty()) && !changed
                                  : t.cursor_on == 1 && screen.cursor_row == t.cursor_row &&
                                        screen.cursor_column == t.cursor_column;
  if (t.sent_known && !changed && cursor_same) return true;
  const int rows = std::min(t.rows, kScreenRows);
  AppendCellChanges(screen.cells, t.sent_known ? t.sent : nullptr, rows, LastCellScrolls(), &t.out);
  const bool moved = !t.out.empty();
  std::memcpy(t.sent, screen.cells, kVideoBytes);
  t.sent_known = true;
  t.notice_shown = false;
  AppendCursor(screen, moved, &t.out);
  SendOut();
  return true;
}

bool TerminalWantsPresent() {
  const TerminalState& t = State();
  return t.started && !t.lost && !t.sent_known && !(t.notice_shown && TooSmall());
}

bool TerminalOutputPending() {
  return State().started && !State().out.empty();
}

void ShowPromptWhenTooSmall(const std::string& prompt) {
  TerminalState& t = State();
  t.prompt = prompt;
  // Drawn again with the prompt at the next present.
  t.notice_shown = false;
}

int64_t TerminalKeyDueNs() {
  const TerminalState& t = State();
  return t.started ? KeyDecoderDueNs(t.decoder) : -1;
}

void TerminalBell() {
  TerminalState& t = State();
  if (!t.started || t.lost || !t.out.empty()) return;
  t.out = t.strings.bell;
  SendOut();
}

}  // namespace tolv::term
