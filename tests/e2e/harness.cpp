/*
 * Runs a program on a pseudo-terminal and keeps, with libvterm, the screen a user would see, so
 * that GoogleTest tests can type to it, wait for text and look at cells. Start opens the screen
 * and the terminal and forks the program; calls that wait then go through Pump, which polls and
 * lets ReadAvailable feed the output to libvterm. Keys and libvterm's answers to queries gather in
 * pending_, which FlushPending writes to the program. Once master_closed_ is set, reading and
 * writing stop, but the last screen can still be examined. Columns and rows count from 1 here and
 * from 0 in libvterm. The end of the file reads and compares termios settings.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utmp.h>  // login_tty
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>

extern char** environ;

namespace e2e {
namespace {

// Writes one code point as one to four UTF-8 bytes: the lead byte tells the length, and each byte
// after it carries six bits. U+2550 takes the three-byte branch and gives E2 95 90.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The number of characters (and so of cells, for the narrow characters the
// tester draws) of a UTF-8 text.
int CellCount(std::string_view utf8) {
  // A UTF-8 continuation byte has the form 10xxxxxx, so counting the bytes of any other form
  // counts the characters: E2 95 90 counts as 1.
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// An entry without '=' is a name as a whole: find gives npos, and substr then keeps everything.
// ProgramEnvironment relies on this for entries that only unset a variable.
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

void RemoveVariable(std::string_view name, std::vector<std::string>* env) {
  std::erase_if(*env, [name](const std::string& e) { return NameOf(e) == name; });
}

// The environment of a program under the harness: see Terminal::Start.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // A size from the environment would win over the pseudo-terminal's, a
  // NO_COLOR of the developer's shell would turn the tester monochrome, and
  // ports of the developer's own adapter must never be opened by a test.
  for (const char* name : {"LINES", "COLUMNS", "NO_COLOR", "TOLV_COM1", "TOLV_COM2"}) {
    RemoveVariable(name, &env);
  }
  // A fixed terminal type and a UTF-8 locale, so that the program's output does not depend on the
  // machine. They come before `extra` in the loop below, so a test can still override them.
  const std::vector<std::string> base = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (const std::vector<std::string>* list : {&base, &extra}) {
    for (const std::string& entry : *list) {
      // The old entry goes first, so a name never appears twice and the later list wins. An entry
      // with no '=' stops at the removal: "TERM=dumb" in `extra` replaces the base value, while
      // plain "LANG" leaves LANG unset.
      RemoveVariable(NameOf(entry), &env);
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
  }
  return env;
}

// Gives a palette index as it is, or one of two marker values. The default test has to come first,
// since libvterm sets the default flag on top of a colour that is also indexed or RGB.
int ColourOf(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return kRgbColour;
}

// Packs the colour as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456. Zero stands both
// for black and for a colour that is not RGB, so read it together with the result of ColourOf.
uint32_t RgbOf(const VTermColor& c) {
  if (!VTERM_COLOR_IS_RGB(&c)) return 0;
  return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

// Converts all of `in` through cd, the bytes of a character cut off at its
// end kept in *partial for the next call.
std::string Convert(iconv_t cd, std::string in, std::string* partial) {
  in = *partial + in;
  partial->clear();
  // Room for four output bytes per input byte and a little over; the unused tail is cut off after
  // the loop.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0) {
    // iconv moves src and dst on as it converts, so after an error src stands at the offending
    // character and the loop can go on from there.
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == EINVAL) {  // a character not yet whole
      // The start of the cut-off character goes in front of the next call's input. A caller has to
      // pass the same `partial` each time for a stream read in pieces.
      partial->assign(src, src_left);
      break;
    }
    // A byte the set has no character for shows as '?'.
    ++src;
    --src_left;
    if (dst_left > 0) {
      *dst++ = '?';
      --dst_left;
    }
  }
  out.resize(out.size() - dst_left);
  return out;
}

// The characters of a cell: a blank for an empty one, nothing for the right
// half of a wide character.
std::string CharsOf(const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) return " ";
  std::string out;
  // The array holds a base character and any combining ones, ended by 0 unless it is full. The
  // right half of a wide character has UINT32_MAX in its first place, so the loop ends at once and
  // the result is empty.
  for (uint32_t c : cell.chars) {
    if (c == 0 || c == UINT32_MAX) break;
    AppendUtf8(c, &out);
  }
  return out;
}

// A key as libvterm's keyboard input takes it: the key itself and the modifier held with it.
struct KeyCode {
  VTermKey key;
  VTermModifier mod;
};

// Translates the harness's keys to libvterm's, which then picks the escape sequence to send. A key
// without a case of its own is taken for a function key, so any new key that is not one needs its
// case here.
KeyCode CodeOf(Key key) {
  switch (key) {
    case Key::kEsc:
      return {VTERM_KEY_ESCAPE, VTERM_MOD_NONE};
    case Key::kEnter:
      return {VTERM_KEY_ENTER, VTERM_MOD_NONE};
    case Key::kTab:
      return {VTERM_KEY_TAB, VTERM_MOD_NONE};
    case Key::kBackspace:
      return {VTERM_KEY_BACKSPACE, VTERM_MOD_NONE};
    case Key::kUp:
      return {VTERM_KEY_UP, VTERM_MOD_NONE};
    case Key::kDown:
      return {VTERM_KEY_DOWN, VTERM_MOD_NONE};
    case Key::kLeft:
      return {VTERM_KEY_LEFT, VTERM_MOD_NONE};
    case Key::kRight:
      return {VTERM_KEY_RIGHT, VTERM_MOD_NONE};
    case Key::kHome:
      return {VTERM_KEY_HOME, VTERM_MOD_NONE};
    case Key::kEnd:
      return {VTERM_KEY_END, VTERM_MOD_NONE};
    case Key::kPgUp:
      return {VTERM_KEY_PAGEUP, VTERM_MOD_NONE};
    case Key::kPgDn:
      return {VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE};
    case Key::kIns:
      return {VTERM_KEY_INS, VTERM_MOD_NONE};
    case Key::kDel:
      return {VTERM_KEY_DEL, VTERM_MOD_NONE};
    case Key::kCtrlHome:
      return {VTERM_KEY_HOME, VTERM_MOD_CTRL};
    case Key::kCtrlEnd:
      return {VTERM_KEY_END, VTERM_MOD_CTRL};
    case Key::kCtrlPgUp:
      return {VTERM_KEY_PAGEUP, VTERM_MOD_CTRL};
    case Key::kCtrlPgDn:
      return {VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL};
    default:
      break;
  }
  // Relies on the function keys standing in order and without gaps in Key: the one two places
  // after kF1 gives n = 3, which is F3.
  const int n = static_cast<int>(key) - static_cast<int>(Key::kF1) + 1;  // F1..F12
  return {static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), VTERM_MOD_NONE};
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "(" << p.col << ", " << p.row << ")";
}

// ---- Terminal ---------------------------------------------------------------

struct TerminalCallbacks {
  // Keys and the answers to the program's queries travel back to it.
  static void Output(const char* bytes, size_t len, void* user) {
    // Only queued here, since libvterm calls this in the middle of parsing output or encoding a
    // key. FlushPending does the writing, and with it the handling of a full or closed terminal.
    static_cast<Terminal*>(user)->pending_.append(bytes, len);
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* t = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) t->alt_screen_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<Terminal*>(user)->bells_;
    return 1;
  }
  static const VTermScreenCallbacks kScreen;
};

// Has static storage because libvterm keeps the pointer it is given and does not copy the table.
// The callbacks not set here stay null, and libvterm skips those.
const VTermScreenCallbacks TerminalCallbacks::kScreen = [] {
  VTermScreenCallbacks cb{};
  cb.settermprop = &TerminalCallbacks::TermProp;
  cb.bell = &TerminalCallbacks::Bell;
  return cb;
}();

Terminal::Terminal() = default;

// Kills and reaps a program that still runs, so that a failed test leaves no process behind, and
// then releases the terminal, the screen and the converters. screen_ belongs to vt_ and goes with
// it.
Terminal::~Terminal() {
  if (child_.Running()) {
    // Its own session and process group: this takes the program's children too.
    kill(-child_.Pid(), SIGKILL);
    kill(child_.Pid(), SIGKILL);
    child_.Reap(true);
  }
  CloseFd(&master_);
  if (vt_ != nullptr) vterm_free(vt_);
  for (void* cd : {from_codeset_, to_codeset_}) {
    if (cd != nullptr) iconv_close(static_cast<iconv_t>(cd));
  }
}

// Sets up both directions: program output to UTF-8, as the screen expects it, and typed text from
// UTF-8 to the program's set. Both members are set together or not at all; while they are null,
// text passes unconverted.
void Terminal::SetCodeset(const std::string& codeset) {
  const iconv_t from = iconv_open("UTF-8", codeset.c_str());
  const iconv_t to = iconv_open(codeset.c_str(), "UTF-8");
  if (from == reinterpret_cast<iconv_t>(-1) || to == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv knows no character set " << codeset;
    return;
  }
  from_codeset_ = from;
  to_codeset_ = to;
}

// Limits how fast the program's output is read, as a slow line would. A negative rate means no
// limit, and 0 stops reading altogether, so that the program's writes back up. The budget starts
// empty, so nothing saved up under an earlier rate carries over.
void Terminal::SetReadRate(int bytes_per_second) {
  read_rate_ = bytes_per_second;
  read_budget_ = 0;
  budget_at_ = Clock::now();
}

// Tops up the byte budget for the time since the last call and gives its whole part. The budget
// stays fractional so that frequent calls at a low rate lose nothing. ReadAvailable subtracts what
// it really read.
size_t Terminal::ReadAllowance() {
  if (read_rate_ < 0) return SIZE_MAX;
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - budget_at_).count();
  budget_at_ = now;
  // A slow link still hands over a few bytes at a time, never a backlog.
  const double burst = std::max(16.0, read_rate_ / 8.0);
  read_budget_ = std::min(burst, read_budget_ + seconds * read_rate_);
  return static_cast<size_t>(read_budget_);
}

// Gives -1 when output may be read at once, otherwise how long to wait for a budget of one whole
// byte. It uses the budget as last computed, so ReadAllowance has to run first.
int Terminal::MsUntilReadable() const {
  if (read_rate_ < 0 || read_budget_ >= 1) return -1;
  if (read_rate_ == 0) return 1000;
  // The cast rounds down, so one millisecond is added to make sure the byte is due on waking: at
  // 100 bytes a second and an empty budget, 10 + 1 = 11 ms.
  return std::max(1, static_cast<int>((1.0 - read_budget_) * 1000.0 / read_rate_) + 1);
}

// libvterm 0.1.4 reads the ITU form of a direct colour with its colour space
// left empty (38:2::R:G:B, as xterm-direct's terminfo entry sends it) as if
// the empty place were the red value; xterm ignores that place. The form
// without it (38:2:R:G:B) it reads as xterm does, so the screen gets that.
std::string WithoutEmptyColourSpace(std::string bytes, std::string* held) {
  // Begins at the 8 so that one pattern fits both foreground (38) and background (48):
  // 38:2::255:0:0 becomes 38:2:255:0:0.
  static constexpr std::string_view kForm = "8:2::";
  // Whatever the last call held back comes first, so a form split between two reads is still
  // found.
  bytes = *held + bytes;
  held->clear();
  for (size_t at = bytes.find(kForm); at != std::string::npos; at = bytes.find(kForm, at)) {
    bytes.erase(at + kForm.size() - 1, 1);
    at += kForm.size() - 1;
  }
  // A form cut off at the end waits for the rest.
  for (size_t keep = kForm.size() - 1; keep > 0; --keep) {
    if (bytes.size() >= keep && bytes.compare(bytes.size() - keep, keep, kForm, 0, keep) == 0) {
      *held = bytes.substr(bytes.size() - keep);
      bytes.resize(bytes.size() - keep);
      break;
    }
  }
  return bytes;
}

// The order matters: conversion to UTF-8 comes first, as the colour form is looked for in the
// converted text. Each of the two steps keeps its own remainder between calls, partial_ and
// held_form_. bytes_read_ counts the bytes as the program wrote them, before either step.
void Terminal::FeedScreen(const char* bytes, size_t n) {
  bytes_read_ += static_cast<long long>(n);
  std::string text(bytes, n);
  if (from_codeset_ != nullptr) {
    text = Convert(static_cast<iconv_t>(from_codeset_), text, &partial_);
  }
  text = WithoutEmptyColourSpace(text, &held_form_);
  vterm_input_write(vt_, text.data(), text.size());
}

// Creates the emulator and connects it to this object. The callbacks are set before the reset, so
// that the properties the reset establishes, such as a visible cursor, reach TermProp.
void Terminal::OpenScreen(Size size) {
  size_ = size;
  vt_ = vterm_new(size.rows, size.cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TerminalCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &TerminalCallbacks::kScreen, this);
  vterm_screen_enable_altscreen(screen_, 1);  // as xterm: the program's screen goes at its end
  vterm_screen_reset(screen_, 1);
}

::testing::AssertionResult Terminal::Start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env, Size size) {
  // vt_ is set by OpenScreen below, so a Terminal is good for one Start only, even when a later
  // step of that Start fails.
  if (vt_ != nullptr)
    return ::testing::AssertionFailure() << "this terminal already ran " << program_;
  if (argv.empty()) return ::testing::AssertionFailure() << "no program to start";
  if (size.cols < 1 || size.rows < 1) {
    return ::testing::AssertionFailure() << "no screen of " << size.cols << "x" << size.rows;
  }
  program_ = argv[0];
  OpenScreen(size);
  // Argument and environment lists are built before the fork, so the child has little left to do
  // before it runs the program.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = ProgramEnvironment(env);
  const std::vector<char*> c_args = CStrings(args);
  const std::vector<char*> c_vars = CStrings(vars);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(size.rows);
  ws.ws_col = static_cast<unsigned short>(size.cols);
  int slave = -1;
  int report[2];
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    return ::testing::AssertionFailure() << Errno("openpty");
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);  // later children must not hold this terminal open
  // ReadAvailable and FlushPending loop until EAGAIN; on a blocking descriptor they would hang as
  // soon as the program fell silent.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  initial_settings_ = ReadSettings(slave);  // before the program can change them
  // Carries an exec failure back to the parent. Close-on-exec makes success visible too: a
  // successful exec closes the child's end without anything written to it.
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(slave);
    return ::testing::AssertionFailure() << Errno("pipe2");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    ResetSignals();
    if (login_tty(slave) != 0) ReportErrnoAndExit(report[1]);  // a new session on the terminal
    // The search for the program uses the PATH of the test process, not one given in `env`. The
    // line after it is reached only when exec has failed.
    execvpe(c_args[0], c_args.data(), c_vars.data());
    ReportErrnoAndExit(report[1]);
  }
  // If the parent kept the program's side open, reading the master would never report that the
  // program had closed it.
  close(slave);
  // The report is read until the pipe ends, which cannot happen while the parent still holds a
  // writing end.
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return ::testing::AssertionFailure() << Errno("fork");
  }
  child_.Adopt(pid);
  if (const int err = ReadExecReport(report[0]); err != 0) {
    // The child ends after reporting its errno and is collected here, so that no zombie remains.
    child_.Reap(true);
    return ::testing::AssertionFailure() << "cannot run " << program_ << ": " << std::strerror(err);
  }
  return ::testing::AssertionSuccess();
}

// Takes in all output that is there now and allowed by the read rate, without waiting, then sends
// off any answers this output made libvterm queue.
void Terminal::ReadAvailable() {
  // With the terminal closed, no rest of a colour form can come any more, so the held bytes go to
  // the screen as they are.
  if (!held_form_.empty() && master_closed_) {
    vterm_input_write(vt_, held_form_.data(), held_form_.size());
    held_form_.clear();
  }
  char buf[4096];
  while (master_ >= 0 && !master_closed_) {
    const size_t allowed = std::min(sizeof buf, ReadAllowance());
    // The rate allows no whole byte yet. Reading zero bytes would give 0, which the last branch
    // below takes for a closed terminal.
    if (allowed == 0) break;
    const ssize_t n = read(master_, buf, allowed);
    if (n > 0) {
      if (read_rate_ >= 0) read_budget_ -= static_cast<double>(n);
      FeedScreen(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      master_closed_ = true;  // EIO: the last holder of the program's side has closed it
    }
  }
  FlushPending();
}

// Writes as much of pending_ as the terminal accepts and keeps the rest in order for a later call,
// as a write may take only a part.
void Terminal::FlushPending() {
  while (!pending_.empty() && master_ >= 0 && !master_closed_) {
    const ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;  // the program has not read its input yet
    } else {
      master_closed_ = true;
    }
  }
}

// Waits up to `ms` for something to happen, then handles the terminal. It may return early or with
// nothing new, so callers loop and check their own condition and deadline.
void Terminal::Pump(int ms, bool for_exit) {
  pollfd fds[2];
  nfds_t n = 0;
  // Called only to bring the budget up to date for MsUntilReadable; the result is not needed.
  ReadAllowance();
  const int until_readable = MsUntilReadable();
  if (master_ >= 0 && !master_closed_) {
    // A reader out of its rate looks at the output again once it may read.
    const short in = until_readable < 0 ? short{POLLIN} : short{0};
    // Watched for writing only while input is queued. Otherwise a terminal ready to take input
    // would end each poll at once, and the waiting loops would spin.
    fds[n++] = {master_, static_cast<short>(in | (pending_.empty() ? 0 : POLLOUT)), 0};
    if (until_readable >= 0) ms = std::min(ms, until_readable);
  }
  // A pidfd becomes readable when its process ends, so an exit wakes the poll even when the
  // program writes nothing.
  if (for_exit && child_.Pidfd() >= 0) fds[n++] = {child_.Pidfd(), POLLIN, 0};
  if (n == 0 && !for_exit) return;  // nothing can change any more
  poll(fds, n, ms);
  ReadAvailable();
}

// Returns when the terminal has accepted all of pending_, which does not mean that the program has
// read it; WaitForInputTaken checks that. Output is read meanwhile through Pump, since a program
// stuck writing to a full terminal would not get round to its input.
void Terminal::Send(Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    FlushPending();
    if (pending_.empty()) return;
    if (master_ < 0 || master_closed_) {
      ADD_FAILURE() << program_ << " has closed its terminal: typed input lost\n" << Dump();
      // Input that failed to go out is dropped, so that it does not turn up in front of the next
      // key.
      pending_.clear();
      return;
    }
    const int left = MillisLeft(deadline);
    if (left == 0) {
      ADD_FAILURE() << program_ << " did not take its input within " << timeout.count() << " ms\n"
                    << Dump();
      pending_.clear();
      return;
    }
    Pump(left, false);
  }
}

void Terminal::Type(std::string_view bytes, Millis timeout) {
  if (vt_ == nullptr) {
    ADD_FAILURE() << "no program to type to";
    return;
  }
  if (to_codeset_ != nullptr) {
    // Nothing is carried from one call to the next, so `bytes` has to end with a whole character.
    std::string none;
    pending_.append(Convert(static_cast<iconv_t>(to_codeset_), std::string(bytes), &none));
  } else {
    pending_.append(bytes);
  }
  Send(timeout);
}

void Terminal::Press(Key key, Millis timeout) {
  if (vt_ == nullptr) {
    ADD_FAILURE() << "no program to type to";
    return;
  }
  const KeyCode code = CodeOf(key);
  // libvterm encodes the key for the modes the program has set and hands the bytes to Output, so
  // they are in pending_ before Send runs.
  vterm_keyboard_key(vt_, code.key, code.mod);
  Send(timeout);
}

void Terminal::Update() {
  ReadAvailable();
}

// Off the screen, this records a test failure and gives a default Cell rather than stopping the
// test.
Cell Terminal::CellAt(int col, int row) const {
  Cell out;
  if (screen_ == nullptr || col < 1 || row < 1 || col > size_.cols || row > size_.rows) {
    ADD_FAILURE() << "cell " << Position{col, row} << " is off the " << size_.cols << "x"
                  << size_.rows << " screen";
    return out;
  }
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  out.ch = CharsOf(cell);
  out.fg = ColourOf(cell.fg, true);
  out.bg = ColourOf(cell.bg, false);
  out.fg_rgb = RgbOf(cell.fg);
  out.bg_rgb = RgbOf(cell.bg);
  out.bold = cell.attrs.bold != 0;
  out.reverse = cell.attrs.reverse != 0;
  out.blink = cell.attrs.blink != 0;
  return out;
}

// Joins the characters of `cells` cells in one row, empty cells as blanks. The range must end on
// the screen: with 80 columns, 3 cells from column 78 fit and 4 do not.
std::string Terminal::Text(int col, int row, int cells) const {
  if (screen_ == nullptr || col < 1 || row < 1 || row > size_.rows || cells < 0 ||
      col + cells - 1 > size_.cols) {
    ADD_FAILURE() << cells << " cells from " << Position{col, row} << " are off the " << size_.cols
                  << "x" << size_.rows << " screen";
    return "";
  }
  std::string out;
  for (int c = col; c < col + cells; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    out += CharsOf(cell);
  }
  return out;
}

std::string Terminal::Row(int row) const {
  return Text(1, row, size_.cols);
}

std::string Terminal::ScreenText() const {
  std::string out;
  for (int row = 1; row <= size_.rows; ++row) {
    if (row > 1) out += '\n';
    out += Row(row);
  }
  return out;
}

std::string Terminal::Dump() const {
  if (screen_ == nullptr) return "(no screen)";
  std::ostringstream out;
  const Position cursor = Cursor();
  out << "screen " << size_.cols << "x" << size_.rows << ", cursor " << cursor
      << (cursor_visible_ ? " shown" : " hidden") << (alt_screen_ ? ", alternate screen" : "")
      << ":\n";
  // Can be compared with a row because Text gives each empty cell as one space. At least row 1 is
  // printed, and the blank rows below the last used one are summed up: text in rows 1 to 3 of 24
  // ends with "(rows 4-24 blank)".
  const std::string blank(static_cast<size_t>(size_.cols), ' ');
  int last = size_.rows;
  while (last > 1 && Row(last) == blank) --last;
  for (int row = 1; row <= last; ++row) {
    out << std::setw(2) << row << "|" << Row(row) << "|\n";
  }
  if (last < size_.rows) out << "(rows " << last + 1 << "-" << size_.rows << " blank)\n";
  return out.str();
}

// Gives the topmost match, and the leftmost within its row; text that runs over a row's end is not
// found. An empty text is never found, so WaitForTextGone succeeds with it at once.
std::optional<Position> Terminal::Find(std::string_view text) const {
  if (screen_ == nullptr || text.empty()) return std::nullopt;
  const int n = CellCount(text);
  for (int row = 1; row <= size_.rows; ++row) {
    // Cheap test first: most rows do not hold the text at all.
    if (Row(row).find(text) == std::string::npos) continue;
    // The byte offset that find gives is no column once multi-byte characters stand before the
    // match, so the row is searched again cell by cell.
    for (int col = 1; col + n - 1 <= size_.cols; ++col) {
      if (Text(col, row, n) == text) return Position{col, row};
    }
  }
  return std::nullopt;
}

Position Terminal::Cursor() const {
  if (vt_ == nullptr) return {};
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

::testing::AssertionResult Terminal::WaitUntil(const std::function<bool()>& done,
                                               std::string_view what, Millis timeout) {
  if (vt_ == nullptr) return ::testing::AssertionFailure() << "no program was started";
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    ReadAvailable();
    // Asked after reading but before the checks for closing and time, so a program's last output
    // still counts and a timeout of 0 still gets one look.
    if (done()) return ::testing::AssertionSuccess();
    if (master_closed_) {
      return ::testing::AssertionFailure()
             << "waiting for " << what << ": " << program_ << " has closed its terminal\n"
             << Dump();
    }
    const int left = MillisLeft(deadline);
    if (left == 0) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << Dump();
    }
    Pump(left, false);
  }
}

::testing::AssertionResult Terminal::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return Find(text).has_value(); }, Quoted(text) + " on the screen",
                   timeout);
}

::testing::AssertionResult Terminal::WaitForTextGone(std::string_view text, Millis timeout) {
  // Also succeeds when the text has not appeared yet; wait for it to show first if the test means
  // that it came and went.
  return WaitUntil([&] { return !Find(text).has_value(); }, Quoted(text) + " to go", timeout);
}

::testing::AssertionResult Terminal::WaitForTextAt(int col, int row, std::string_view text,
                                                   Millis timeout) {
  const int n = CellCount(text);
  // Checked once here, as Text would otherwise record a failure on every round of the wait.
  if (col < 1 || row < 1 || row > size_.rows || col + n - 1 > size_.cols) {
    return ::testing::AssertionFailure()
           << Quoted(text) << " at " << Position{col, row} << " does not fit the screen";
  }
  std::ostringstream what;
  what << Quoted(text) << " at " << Position{col, row};
  return WaitUntil([&] { return Text(col, row, n) == text; }, what.str(), timeout);
}

::testing::AssertionResult Terminal::WaitForRow(int row, std::string_view text, Millis timeout) {
  const int n = CellCount(text);
  if (row < 1 || row > size_.rows || n > size_.cols) {
    return ::testing::AssertionFailure() << "row " << row << " cannot be " << Quoted(text);
  }
  // A row always comes with its trailing blanks, so the text is padded by cells, not bytes: "OK"
  // on 80 columns gets 78 spaces. An empty text waits for a blank row.
  const std::string expected = std::string(text) + std::string(size_.cols - n, ' ');
  return WaitUntil([&] { return Row(row) == expected; },
                   "row " + std::to_string(row) + " to be " + Quoted(text), timeout);
}

::testing::AssertionResult Terminal::WaitForCursor(bool visible, Millis timeout) {
  return WaitUntil([&] { return cursor_visible_ == visible; },
                   visible ? "the cursor to show" : "the cursor to hide", timeout);
}

// Reaches only the program itself, not its process group; false when it no longer runs or the
// signal could not be sent.
bool Terminal::Signal(int sig) {
  return child_.Running() && kill(child_.Pid(), sig) == 0;
}

int Terminal::WaitExit(Millis timeout) {
  // Pump runs during the wait, so a program with output left to write is not stuck on a full
  // terminal and can reach its exit.
  const int status = child_.WaitExit(
      timeout, -child_.Pid(), [this](int ms) { Pump(ms, true); },
      [this] { return program_ + "\n" + Dump(); });
  ReadAvailable();  // what it wrote last
  return status;
}

// On Linux the master side reports the settings of the program's side, so what the program set can
// be read without opening its terminal.
std::optional<termios> Terminal::Settings() const {
  termios t;
  if (master_ < 0 || tcgetattr(master_, &t) != 0) {
    ADD_FAILURE() << Errno("cannot read the settings of the program's terminal");
    return std::nullopt;
  }
  return t;
}

void Terminal::Resize(Size size) {
  if (vt_ == nullptr || master_ < 0 || size.cols < 1 || size.rows < 1) {
    ADD_FAILURE() << "cannot resize to " << size.cols << "x" << size.rows;
    return;
  }
  ReadAvailable();  // what was written for the old size lands on the old size
  // The emulator changes before the kernel is told: TIOCSWINSZ sends SIGWINCH to the foreground
  // program, whose redrawing must meet a screen of the new size.
  vterm_set_size(vt_, size.rows, size.cols);
  size_ = size;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(size.rows);
  ws.ws_col = static_cast<unsigned short>(size.cols);
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) ADD_FAILURE() << Errno("TIOCSWINSZ");
}

// Opens the program's side of the terminal a second time; the caller closes the descriptor.
// O_NOCTTY keeps the terminal from becoming the test process's controlling one.
int Terminal::OpenProgramSide(int flags) const {
  if (master_ < 0 || master_closed_) return -1;
  const char* path = ptsname(master_);
  return path == nullptr ? -1 : open(path, flags | O_NOCTTY | O_CLOEXEC);
}

::testing::AssertionResult Terminal::WaitForInputTaken(Millis timeout) {
  // Nothing tells when a program reads its input: the count of unread bytes
  // is looked at again in short steps, the screen kept up meanwhile.
  constexpr int kStepMs = 10;
  const int fd = OpenProgramSide(O_RDONLY | O_NONBLOCK);
  if (fd < 0) return ::testing::AssertionFailure() << Errno("cannot open the program's side");
  const Clock::time_point deadline = Clock::now() + timeout;
  ::testing::AssertionResult taken = ::testing::AssertionSuccess();
  for (;;) {
    ReadAvailable();
    int unread = 0;
    // Input can wait in two places, in pending_ here and in the terminal's own queue, and both
    // have to be empty.
    if (pending_.empty() && ioctl(fd, FIONREAD, &unread) == 0 && unread == 0) break;
    const int left = MillisLeft(deadline);
    if (left == 0) {
      taken = ::testing::AssertionFailure()
              << program_ << " did not read its input within " << timeout.count() << " ms ("
              << unread << " bytes unread)\n"
              << Dump();
      break;
    }
    Pump(std::min(left, kStepMs), false);
  }
  // Left open, this descriptor would keep the terminal from appearing closed after the program has
  // gone.
  close(fd);
  return taken;
}

// Writes to the terminal as another process would, without the program's knowledge. The bytes show
// on the screen after the next read, for example by Update or one of the waits.
void Terminal::WriteBeside(std::string_view bytes) {
  const int fd = OpenProgramSide(O_WRONLY);
  if (fd < 0) {
    ADD_FAILURE() << Errno("cannot open the program's side");
    return;
  }
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << Errno("cannot write beside the program");
  }
  close(fd);
}

// Hangs up the terminal as closing a terminal window does; the kernel then sends the program
// SIGHUP. The program is not waited for here.
void Terminal::Close() {
  ReadAvailable();  // what the program wrote up to now still shows
  CloseFd(&master_);
  master_closed_ = true;
}

// ---- Terminal settings ------------------------------------------------------

std::optional<termios> ReadSettings(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return std::nullopt;
  return t;
}

std::optional<termios> ReadSettingsOf(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a carrier if the path is a serial line.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<termios> t = ReadSettings(fd);
  close(fd);
  return t;
}

namespace {

struct CcEntry {
  int index;
  const char* name;
};
// Names for the c_cc slots, used only in messages. CcName gives a slot missing here by its number,
// as in c_cc[20].
constexpr CcEntry kCcNames[] = {
    {VINTR, "VINTR"},       {VQUIT, "VQUIT"},     {VERASE, "VERASE"}, {VKILL, "VKILL"},
    {VEOF, "VEOF"},         {VTIME, "VTIME"},     {VMIN, "VMIN"},     {VSTART, "VSTART"},
    {VSTOP, "VSTOP"},       {VSUSP, "VSUSP"},     {VEOL, "VEOL"},     {VREPRINT, "VREPRINT"},
    {VDISCARD, "VDISCARD"}, {VWERASE, "VWERASE"}, {VLNEXT, "VLNEXT"}, {VEOL2, "VEOL2"},
};

std::string CcName(int index) {
  for (const auto& c : kCcNames) {
    if (c.index == index) return c.name;
  }
  return std::to_string(index);
}

// Adds a line to `out` only when the values differ, so an empty stream means equal settings. The
// stream is set back to decimal because the fields share it.
void CompareField(const char* name, unsigned long before, unsigned long after,
                  std::ostringstream* out) {
  if (before == after) return;
  *out << "\n  " << name << ": 0x" << std::hex << before << " before, 0x" << after << " after"
       << std::dec;
}

}  // namespace

::testing::AssertionResult SameSettings(const termios& before, const termios& after) {
  // Compares field by field, so a failure names each setting the program left changed. c_line is
  // not compared.
  std::ostringstream diff;
  CompareField("c_iflag", before.c_iflag, after.c_iflag, &diff);
  CompareField("c_oflag", before.c_oflag, after.c_oflag, &diff);
  CompareField("c_cflag", before.c_cflag, after.c_cflag, &diff);
  CompareField("c_lflag", before.c_lflag, after.c_lflag, &diff);
  for (int i = 0; i < NCCS; ++i) {
    const std::string name = "c_cc[" + CcName(i) + "]";
    CompareField(name.c_str(), before.c_cc[i], after.c_cc[i], &diff);
  }
  CompareField("input speed", cfgetispeed(&before), cfgetispeed(&after), &diff);
  CompareField("output speed", cfgetospeed(&before), cfgetospeed(&after), &diff);
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal's settings differ:" << diff.str();
}

}  // namespace e2e
