// The real terminal through ncursesw: the terminal library sets the
// terminal's modes, decodes the keys (through the key decoder) and shows the
// too-small notice; the virtual screen's changed cells go out in the
// terminal's own strings (cell_output.h), one write a present.
#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/cell_output.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/key_buffer.h"
#include "platform/key_decoder.h"
#include "platform/wake.h"

// term.h defines macros named like terminfo capabilities; none is used here.
#undef lines
#undef columns

namespace platform {
namespace {

constexpr int kMinRows = 24;
// How often a busy program looks whether the user's terminal is still there.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// The inputs one look at the keys reads at most: a paste of thousands of
// keys whole, yet a look always ends.
constexpr int kMostInputsALook = 4096;
// An ESC with nothing behind it is ESC alone once this long has passed; what
// follows it sooner makes a sequence or an Alt chord with it. The library is
// given no delay of its own, so that a look at the keys never blocks: the
// waits end when the delay is over (TerminalMsUntilKeyDue).
constexpr auto kEscapeDelay = std::chrono::milliseconds(25);

// The PC's colour numbers (blue is bit 0, red bit 2) in curses' order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Colours { kNone, kEight, kSixteen };

struct TerminalState {
  bool started = false;
  SCREEN* screen = nullptr;
  // The keys are read through a pad: reading through a window would first
  // draw that window again, over the cells the presents sent.
  WINDOW* keys = nullptr;
  termios saved{};
  Colours colours = Colours::kNone;
  CtrlKeyCodes ctrl;
  KeyDecoder decoder;
  uint8_t sent[kVideoBytes] = {};
  std::string out;  // what the present sends, kept from present to present
  // The screen of the last present, shown again whole after a resize.
  ScreenImage shown{nullptr, 0, 0, 0};
  bool redraw_all = true;     // the terminal's cells are unknown
  bool notice_shown = false;  // the too-small notice stands
  // The terminal wraps at the right margin and does not wait there (am
  // without xenl): writing its last cell scrolls it. From its entry, at start.
  bool wraps_at_margin = false;
  int cursor_on = -1;   // as last set with curs_set
  int cursor_row = -1;  // where the cursor was last put
  int cursor_column = -1;
  bool input_hung_up = false;
  std::chrono::steady_clock::time_point last_watch{};
  // What the waits saw of the input since the last key check: something to
  // read (or a signal, which may be a resize), or nothing. The key check asks
  // the terminal library only when there may be something: input seen, no
  // wait that looked, a resize signalled, or keys it still held last time
  // (the key buffer was full).
  bool input_seen = false;
  bool input_idle = false;
  bool library_holds = false;
  // Since when the decoder holds an ESC (or an ESC sequence begun) that the
  // escape delay may still make part of a key; empty while it holds none.
  std::optional<std::chrono::steady_clock::time_point> held_since;
  // Stands in place of the too-small notice once set (the exit prompt), and
  // keys typed then count.
  std::string prompt;
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// A resize is signalled (SIGWINCH): the terminal library has it for the next
// key check, which must then ask the library even when no input came. The
// library's own handler runs as before.
std::atomic<bool> ResizeSignalled{false};
// The same for the present, which looks at the size only then.
std::atomic<bool> SizeToLookAt{true};
struct sigaction LibraryResizeAction {};

void OnResizeSignal(int sig, siginfo_t* info, void* context) {
  ResizeSignalled.store(true);
  SizeToLookAt.store(true);
  if (LibraryResizeAction.sa_flags & SA_SIGINFO) {
    if (LibraryResizeAction.sa_sigaction != nullptr) {
      LibraryResizeAction.sa_sigaction(sig, info, context);
    }
  } else if (LibraryResizeAction.sa_handler != SIG_DFL &&
             LibraryResizeAction.sa_handler != SIG_IGN) {
    LibraryResizeAction.sa_handler(sig);
  }
}

void WatchResizes() {
  struct sigaction found {};
  if (sigaction(SIGWINCH, nullptr, &found) != 0) return;
  LibraryResizeAction = found;
  struct sigaction sa {};
  sa.sa_sigaction = OnResizeSignal;
  sa.sa_mask = found.sa_mask;
  sa.sa_flags = (found.sa_flags & SA_RESTART) | SA_SIGINFO;
  sigaction(SIGWINCH, &sa, nullptr);
}

bool NoColorAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// How the terminal shows the PC's colours: all 16 as foregrounds, 8 with
// bold for the bright ones, or none. A terminal with too few colour pairs for
// every attribute counts as the smaller, as when the library drew the cells.
void SetUpColours() {
  TerminalState& t = State();
  t.colours = Colours::kNone;
  if (!has_colors() || NoColorAsked()) return;
  if (start_color() == ERR) return;
  const bool sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
  if (!sixteen && (COLORS < 8 || COLOR_PAIRS < 64)) return;
  t.colours = sixteen ? Colours::kSixteen : Colours::kEight;
}

// Whether tigetstr found a string capability: it answers null for one the
// terminal lacks and (char*)-1 for a name that is no string capability.
bool IsString(const char* value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1 is tigetstr's own mark
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// A capability's string with its padding, as the terminal is to get it; ""
// for one the terminal lacks.
std::string* PaddedSink = nullptr;
int PutToSink(int c) {
  PaddedSink->push_back(static_cast<char>(c));
  return c;
}
std::string Padded(const char* value) {
  std::string padded;
  if (!IsString(value)) return padded;
  PaddedSink = &padded;
  tputs(value, 1, PutToSink);
  PaddedSink = nullptr;
  return padded;
}
std::string Capability(const char* name) {
  return Padded(tigetstr(name));
}

std::string CursorAddress(int row, int column) {
  const char* cup = tigetstr("cup");
  return IsString(cup) ? Padded(tiparm(cup, row, column)) : std::string();
}

// The string that sets curses colour `colour` as the foreground (or the
// background): the ANSI forms where the terminal has them, else the old
// ones, which number red and blue the other way round.
std::string ColourString(bool background, int colour) {
  const char* ansi = tigetstr(background ? "setab" : "setaf");
  if (IsString(ansi)) return Padded(tiparm(ansi, colour));
  const char* old = tigetstr(background ? "setb" : "setf");
  const int swapped = (colour & 8) | ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
  return IsString(old) ? Padded(tiparm(old, swapped)) : std::string();
}

// The strings a look is made of, each looked up once: the normal look,
// bold and reverse video, each curses colour as foreground and background.
struct LookParts {
  std::string normal, bold, reverse;
  std::string foreground[16], background[8];
  bool bold_with_colours = true;  // false where the terminal cannot (ncv)
};

LookParts LookUpLookParts() {
  LookParts p;
  p.normal = Capability("sgr0");
  p.bold = Capability("bold");
  if (State().colours == Colours::kNone) {
    p.reverse = Capability("rev");
    return p;
  }
  p.normal += Capability("op");
  for (int c = 0; c < 16; ++c) p.foreground[c] = ColourString(false, c);
  for (int c = 0; c < 8; ++c) p.background[c] = ColourString(true, c);
  constexpr int kNoColourBold = 32;
  const int no_colour_video = tigetnum("ncv");
  p.bold_with_colours = !(no_colour_video > 0 && (no_colour_video & kNoColourBold) != 0);
  return p;
}

// The look of a PC attribute byte, from the normal look. Colour n stands for
// the PC's colour n; black on black is the terminal's own colours. Without
// colours a background shows as reverse video and a bright foreground bold.
std::string LookOf(uint8_t attr, const LookParts& parts) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  bool bold = false, reverse = false;
  int fg_colour = -1;
  switch (State().colours) {
    case Colours::kSixteen:
      if (fg != 0 || bg != 0) fg_colour = kCursesColour[fg & 7] + (fg & 8);
      break;
    case Colours::kEight:
      if ((fg & 7) != 0 || bg != 0) fg_colour = kCursesColour[fg & 7];
      bold = (fg & 8) != 0;
      break;
    case Colours::kNone:
      reverse = bg != 0;
      bold = (fg & 8) != 0;
      break;
  }
  // Where the terminal cannot show bold with colours, it goes.
  if (fg_colour >= 0 && !parts.bold_with_colours) bold = false;
  std::string look = parts.normal;
  if (bold) look += parts.bold;
  if (reverse) look += parts.reverse;
  if (fg_colour >= 0) look += parts.foreground[fg_colour] + parts.background[kCursesColour[bg]];
  return look;
}

// The strings of every place, look and character, for the presents.
void SetUpCellOutput() {
  const LookParts parts = LookUpLookParts();
  CellStrings s;
  s.address = CursorAddress;
  s.clear = Capability("clear");
  s.normal = parts.normal;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    s.looks[byte] = LookOf(byte, parts);
    s.glyphs[byte] = Cp866ToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }
  StartCellOutput(s);
  State().wraps_at_margin = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
}

// Whether the terminal's last cell is the screen's, and writing it would
// scroll the terminal.
bool LastCellScrolls(int rows, int columns) {
  return columns == kScreenColumns && rows <= kScreenRows && State().wraps_at_margin;
}

// Sends what a present made. False when it did not all go out (the
// terminal has gone, or takes nothing for a second): its cells are unknown.
bool SendToTerminal(const std::string& out) {
  constexpr int kMostWaitMs = 1000;
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + at, out.size() - at);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&p, 1, kMostWaitMs) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A key code for a sequence the terminal has no code for: the first one
// above KEY_MAX that names no key of the terminal and is not taken yet.
int FreeKeyCode(const CtrlKeyCodes& c) {
  int code = KEY_MAX + 1;
  while (has_key(code) || code == c.home || code == c.end || code == c.page_up ||
         code == c.page_down) {
    ++code;
  }
  return code;
}

// Looks up the key codes of the Ctrl variants and adds the sequences that
// some terminfo entries lack, so that Home, End and the Ctrl keys of the
// common terminals decode whatever their entry says.
void SetUpKeys() {
  CtrlKeyCodes& c = State().ctrl;
  int* const ctrl_slots[] = {&c.home, &c.end, &c.page_up, &c.page_down};
  const char* const capabilities[] = {"kHOM5", "kEND5", "kPRV5", "kNXT5"};
  const char* const ctrl_sequences[] = {"\033[1;5H", "\033[1;5F", "\033[5;5~", "\033[6;5~"};
  for (int i = 0; i < 4; ++i) {
    char* seq = tigetstr(capabilities[i]);
    if (IsString(seq)) {
      const int code = key_defined(seq);
      if (code > 0) *ctrl_slots[i] = code;
    }
    if (*ctrl_slots[i] == 0) {
      const int code = key_defined(ctrl_sequences[i]);
      *ctrl_slots[i] = code > 0 ? code : FreeKeyCode(c);
    }
  }
  struct Extra {
    const char* sequence;
    int code;
  };
  const Extra extras[] = {
      {"\033[H", KEY_HOME},           {"\033[F", KEY_END},
      {"\033[1~", KEY_HOME},          {"\033[4~", KEY_END},
      {ctrl_sequences[0], c.home},    {ctrl_sequences[1], c.end},
      {ctrl_sequences[2], c.page_up}, {ctrl_sequences[3], c.page_down},
  };
  for (const Extra& e : extras) {
    if (key_defined(e.sequence) == 0) define_key(e.sequence, e.code);
  }
}

// Shows or hides the cursor (the terminal library sends that at once) and
// puts it where the screen has it, at the end of `out`.
void ShowCursorAsShaped(const ScreenImage& screen, std::string* out) {
  TerminalState& t = State();
  const bool hidden = (screen.cursor_shape >> 8) & 0x20;
  const int row = screen.cursor_row;
  const int column = screen.cursor_column;
  const bool fits = row < getmaxy(stdscr) && column < getmaxx(stdscr);
  const int visible = hidden || !fits ? 0 : 1;
  if (visible != t.cursor_on) {
    curs_set(visible);
    t.cursor_on = visible;
  }
  if (visible) AppendCursorMove(row, column, out);
  t.cursor_row = visible ? row : -1;
  t.cursor_column = visible ? column : -1;
}

// Whether the cursor would go where it already is.
bool CursorUnchanged(const ScreenImage& screen) {
  const TerminalState& t = State();
  const bool hidden = (screen.cursor_shape >> 8) & 0x20;
  if (hidden) return t.cursor_on == 0;
  return t.cursor_on == 1 && screen.cursor_row == t.cursor_row &&
         screen.cursor_column == t.cursor_column;
}

// Whether the terminal is too small for the screen: the notice stands then.
bool TooSmall() {
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  return rows < kMinRows || columns < kScreenColumns;
}

// Whether the terminal is too small as it stands right now: the kernel has
// the new size before the terminal library has taken the resize, and a key
// typed after a resize counts for the size the user saw.
bool TooSmallNow() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return TooSmall();
  }
  return size.ws_row < kMinRows || size.ws_col < kScreenColumns;
}

// Stands the one-line notice in place of a screen that would be clipped,
// cut at the terminal's width: "Terminal too small: 80x24 needed, this one
// is 79x25", or the prompt that stands in its place.
void ShowTooSmall() {
  TerminalState& t = State();
  if (t.notice_shown) return;
  erase();
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  const std::string notice = !t.prompt.empty()
                                 ? t.prompt
                                 : "Terminal too small: " + std::to_string(kScreenColumns) + "x" +
                                       std::to_string(kMinRows) + " needed, this one is " +
                                       std::to_string(columns) + "x" + std::to_string(rows);
  mvaddnstr(0, 0, notice.c_str(), columns);
  curs_set(0);
  t.cursor_on = 0;
  // The library does not know the cells the presents sent: it clears first.
  clearok(curscr, TRUE);
  refresh();
  t.notice_shown = true;
  t.redraw_all = true;
}

// The terminal's cells are unknown: the next present sends them all.
void RedrawWhole() {
  State().redraw_all = true;
  State().notice_shown = false;
  clearok(curscr, TRUE);
}

void HandleResize() {
  RedrawWhole();
  if (State().shown.cells != nullptr) TerminalPresent(State().shown, true);
}

// The terminal library sees a resize when it reads a key; while nothing
// reads keys (the connection waits on the line) the present looks at the
// size itself once a resize is signalled, so a terminal made too small gets
// its notice.
void TakeResize() {
  if (!SizeToLookAt.exchange(false)) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (!is_term_resized(size.ws_row, size.ws_col)) return;
  resize_term(size.ws_row, size.ws_col);
  RedrawWhole();
}

// The user's terminal has gone away without a hang-up signal (its input at
// end of file or hung up: a terminal emulator killed while the program runs
// in a session of its own). The program ends as on SIGHUP; the terminal is
// not looked at again, since it would stay readable for ever.
void LoseTerminal() {
  State().input_hung_up = true;
  EndAsOnSignal(SIGHUP);
}

bool InputHungUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether the terminal type's entry can address the cursor and clear the
// screen; without them (TERM=dumb) every row would land on one line. False
// with a one-line reason naming TERM.
bool CanDrawTheScreen(const char* term, std::string* why) {
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    *why = std::string("unknown terminal type \"") + term + "\" (TERM)";
    return false;
  }
  bool can = true;
  for (const char* capability : {"cup", "clear"}) {
    if (!IsString(tigetstr(capability))) can = false;
  }
  del_curterm(cur_term);
  if (!can) {
    *why = std::string("terminal type \"") + term +
           "\" (TERM) cannot address the cursor or clear the screen";
  }
  return can;
}

// The UTF-8 locales to try for the character type: C.UTF-8 (glibc has it),
// the user's own language in UTF-8, then English.
std::vector<std::string> Utf8Locales() {
  std::vector<std::string> names = {"C.UTF-8", "C.utf8"};
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr) {
    const std::string name = current;
    const std::string language = name.substr(0, name.find_first_of(".@"));
    if (!language.empty() && language != "C" && language != "POSIX") {
      names.push_back(language + ".UTF-8");
    }
  }
  names.push_back("en_US.UTF-8");
  return names;
}

}  // namespace

bool TakeUtf8CharacterType(const std::vector<std::string>& candidates) {
  const auto is_utf8 = [] { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; };
  if (is_utf8()) return true;
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  const std::string user_ctype = found != nullptr ? found : "C";
  for (const std::string& name : candidates) {
    if (std::setlocale(LC_CTYPE, name.c_str()) != nullptr && is_utf8()) return true;
  }
  std::setlocale(LC_CTYPE, user_ctype.c_str());
  return false;
}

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
  if (!CanDrawTheScreen(term, why)) return false;
  // The character type alone: the terminal's bytes are all the tester takes
  // from the user's locale. Numbers, dates and collation stay "C", so a
  // locale that writes a decimal comma changes nothing on the screens.
  std::setlocale(LC_CTYPE, "");
  if (!TakeUtf8CharacterType(Utf8Locales())) {
    *why = "the locale's character set is not UTF-8 and no UTF-8 locale (C.UTF-8) is installed";
    return false;
  }
  // The termios as found; endwin alone does not give back every flag.
  if (tcgetattr(STDIN_FILENO, &t.saved) != 0) {
    *why = "cannot read the terminal's settings";
    return false;
  }
  // The size is the terminal's own: LINES or COLUMNS left in the environment
  // by a shell of another size must not shrink or clip the screen.
  use_tioctl(TRUE);
  t.screen = newterm(term, stdout, stdin);
  if (t.screen == nullptr) {
    *why = std::string("cannot start the terminal \"") + term + "\"";
    return false;
  }
  set_term(t.screen);
  t.started = true;
  PushUndo(StopTerminal);
  cbreak();  // ISIG stays on: Ctrl-C arrives as SIGINT
  noecho();
  nonl();
  t.keys = newpad(1, 1);
  if (t.keys == nullptr) {
    *why = "cannot start the terminal's input";
    return false;
  }
  intrflush(t.keys, FALSE);
  keypad(t.keys, TRUE);
  nodelay(t.keys, TRUE);
  // The screen goes out in one write: no looks at the input in between, and
  // no flush after each cursor move, which the library makes until it has
  // once been left and taken up again.
  typeahead(-1);
  endwin();
  refresh();
  set_escdelay(0);
  SetUpColours();
  SetUpCellOutput();
  SetUpKeys();
  WatchResizes();
  t.redraw_all = true;
  t.notice_shown = false;
  t.cursor_on = -1;
  t.input_hung_up = false;
  t.input_seen = false;
  t.input_idle = false;
  t.library_holds = false;
  t.decoder = KeyDecoder{};
  t.prompt.clear();
  return true;
}

bool TerminalStarted() {
  return State().started;
}

void StopTerminal() {
  TerminalState& t = State();
  if (!t.started) return;
  t.started = false;
  sigaction(SIGWINCH, &LibraryResizeAction, nullptr);
  // A program no longer in the terminal's foreground (the simulator that ran
  // it was killed, and the shell took the terminal back) would be stopped by
  // SIGTTOU at the first change to the terminal's modes, raw mode left
  // behind: ignored, the modes go back all the same.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGTTOU, &ignore, &before);
  endwin();
  delwin(t.keys);
  t.keys = nullptr;
  delscreen(t.screen);
  t.screen = nullptr;
  std::fflush(stdout);
  // endwin gives back the modes the library saved from the terminal it
  // writes to; these are the input's own, read before the library started,
  // so the keyboard's terminal is left as found also where it is not the
  // output's. Where the two are one terminal, this changes nothing.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t.saved);
  sigaction(SIGTTOU, &before, nullptr);
}

bool TerminalHasColours() {
  return State().started && State().colours != Colours::kNone;
}

void TerminalPresent(const ScreenImage& screen, bool changed) {
  TerminalState& t = State();
  if (!t.started) return;
  t.shown = screen;
  if (TakeContinued()) {
    // Stopped and continued from outside, the program finds the terminal as
    // others left it: its modes are set again and the screen drawn whole.
    endwin();
    RedrawWhole();
    refresh();  // the library's modes again
    SizeToLookAt.store(true);
  }
  TakeResize();
  if (TooSmall()) {
    ShowTooSmall();
    return;
  }
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  const uint8_t* video = screen.cells;
  // Most presents find nothing new (the console marks a change), and must
  // cost next to nothing.
  if (!t.redraw_all && !t.notice_shown && !changed && CursorUnchanged(screen)) return;
  if (t.notice_shown) {
    // The library's own idea of the terminal becomes blank, so that what it
    // draws again itself (on a return from Ctrl-Z) is no stale notice.
    erase();
    refresh();
  }
  t.notice_shown = false;
  t.out.clear();
  AppendCellChanges(video, t.redraw_all ? nullptr : t.sent, rows, LastCellScrolls(rows, columns),
                    &t.out);
  std::memcpy(t.sent, video, kVideoBytes);
  t.redraw_all = false;
  ShowCursorAsShaped(screen, &t.out);
  if (!SendToTerminal(t.out)) RedrawWhole();
}

// The decoder holds an ESC, or an ESC sequence begun: from the last input
// fed to it the escape delay runs.
void NoteWhatTheDecoderHolds(TerminalState& t) {
  if (t.decoder.esc_held || t.decoder.introducer != 0) {
    t.held_since = std::chrono::steady_clock::now();
  } else {
    t.held_since.reset();
  }
}

bool EscapeDelayRunning(const TerminalState& t) {
  return t.held_since && std::chrono::steady_clock::now() - *t.held_since < kEscapeDelay;
}

void TerminalPumpInput() {
  TerminalState& t = State();
  if (!t.started) return;
  TerminalWatchInput();
  const bool resize_signalled = ResizeSignalled.exchange(false);
  const bool ask = t.input_seen || !t.input_idle || t.library_holds || resize_signalled ||
                   t.held_since.has_value();
  t.input_seen = false;
  t.input_idle = false;
  if (!ask) return;
  // Until it answers that it has nothing, the library may hold more.
  t.library_holds = true;
  // A terminal that never stops sending (a stuck key repeat, a program
  // writing into it) still lets the page go on: the rest waits for the next
  // look.
  for (int inputs = 0; inputs < kMostInputsALook; ++inputs) {
    // Everything the terminal holds is read, as the PC's keyboard interrupt
    // took every key: what finds the buffer full is thrown away, so a paste
    // or a held key cannot keep the pages busy for minutes. While the
    // too-small notice stands every key is dropped: the user cannot see what
    // it would do; the prompt that replaces it the user can see and answer.
    wint_t wc = 0;
    const int result = wget_wch(t.keys, &wc);
    const bool resized = result == KEY_CODE_YES && wc == KEY_RESIZE;
    KeyEvent key{};
    bool complete = false;
    if (result == ERR && EscapeDelayRunning(t)) {
      // What may still follow the ESC is looked for again once the delay
      // is over.
      t.library_holds = false;
      break;
    }
    if (result == ERR || resized) {
      complete = FlushKey(&t.decoder, &key);  // nothing followed a held ESC
    } else {
      complete =
          FeedKey(&t.decoder, result == KEY_CODE_YES, static_cast<uint32_t>(wc), t.ctrl, &key);
    }
    NoteWhatTheDecoderHolds(t);
    if (complete && (!TooSmallNow() || !t.prompt.empty())) PushKey(key);
    if (result == ERR) {
      t.library_holds = false;
      break;
    }
    if (resized) HandleResize();
  }
}

int TerminalMsUntilKeyDue() {
  const TerminalState& t = State();
  if (!t.started || !t.held_since) return -1;
  const auto left = *t.held_since + kEscapeDelay - std::chrono::steady_clock::now();
  // Rounded up, so that the wait ends once the delay is over, not just before.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

int TerminalInputFd() {
  const TerminalState& t = State();
  if (!t.started || t.input_hung_up || t.input_seen) return -1;
  return STDIN_FILENO;
}

void TerminalInputPolled(short revents) {
  TerminalState& t = State();
  if (!t.started || t.input_hung_up) return;
  // The wait has looked: no look of its own for a while.
  t.last_watch = std::chrono::steady_clock::now();
  if (InputHungUp(revents)) {
    LoseTerminal();
  } else if (revents & POLLIN) {
    t.input_seen = true;
  } else {
    t.input_idle = true;
  }
}

void TerminalWaitInput(int timeout_ms) {
  TerminalState& t = State();
  pollfd fds[2] = {{WakeFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t count = t.started && !t.input_hung_up ? 2 : 1;
  const int ready = poll(fds, count, timeout_ms);
  if (count == 2 && ready > 0 && InputHungUp(fds[1].revents)) {
    LoseTerminal();
  } else if (count == 2 && (ready < 0 || (fds[1].revents & POLLIN))) {
    // Input, or a signal that may be a resize: the next key check looks.
    t.input_seen = true;
  }
}

void TerminalWatchInput() {
  TerminalState& t = State();
  if (!t.started || t.input_hung_up) return;
  // The link calls this with every byte: a look costs a system call, so it
  // is taken only every so often.
  const auto now = std::chrono::steady_clock::now();
  if (now - t.last_watch < kWatchInterval) return;
  t.last_watch = now;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) > 0 && InputHungUp(input.revents)) LoseTerminal();
}

void ShowPromptWhenTooSmall(const std::string& prompt) {
  TerminalState& t = State();
  t.prompt = prompt;
  t.notice_shown = false;  // drawn again with the prompt at the next present
}

void TerminalBell() {
  if (State().started) beep();
}

}  // namespace platform
