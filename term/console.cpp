// The console on the virtual screen: window, cursor, text attribute and the
// writes through them. The real terminal only ever sees the screen through
// Present, which the waits call.
#include "term/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/exit.h"
#include "runtime/wait.h"
#include "runtime/wake.h"
#include "term/terminal.h"
#include "text/real_format.h"

namespace tolv::term {
namespace {

constexpr uint8_t kNormalAttr = 0x07;
// At the line's waits the terminal is brought up to date at most this often:
// a page that changes a value with every exchange (the rack page) would
// otherwise be drawn a hundred times a second, more than an eye follows.
constexpr uint64_t kWaitPresentIntervalNs = 40'000'000;
// While a page writes a long run of text the terminal is brought up to date
// this often, so that output shows even between waits; longer than the
// waits' interval, so that a page that waits on the line is drawn at its
// waits, after the next request has gone out.
constexpr uint64_t kWritePresentIntervalNs = 100'000'000;
// The pages' command row (screen row 24), 0-based.
constexpr int kCommandRow = 23;

// The PC's text screen as the pages write it. Written by the console's
// routines alone (the writes, the window, the cursor, the presents), begun
// by InitConsole.
struct ConsoleState {
  uint8_t video[kVideoBytes];
  // Window corners, 0-based screen columns and rows, inclusive.
  int left = 0, top = 0, right = kScreenColumns - 1, bottom = kScreenRows - 1;
  // Cursor, 1-based, relative to the window.
  int x = 1, y = 1;
  uint8_t attr = kNormalAttr;
  uint8_t video_mode = kModeColour;
  uint16_t cursor_shape = kDefaultCursorShape;
  bool check_break = true;
  // A cell may have changed since the last present.
  bool changed = true;
  uint64_t last_present_ns = 0;  // on the console's clock
  // A key was taken: what the page writes for it is shown at once, up to the
  // first wait on the line after it, not 40 ms later.
  bool present_at_once = false;
  int redraws_open = 0;  // WholeRedraw scopes: no present meanwhile
  // Behind the last character written on the command row (screen row 24),
  // 0-based; -1 before one was.
  int park_row = -1, park_column = -1;
  int time_party = -1;  // the console's party of the one wait

  ConsoleState() { FillScreen(); }
  void FillScreen() {
    for (int i = 0; i < kVideoBytes; i += 2) {
      video[i] = ' ';
      video[i + 1] = kNormalAttr;
    }
  }
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

uint8_t* Cell(int column, int row) {  // 0-based screen coordinates
  return State().video + static_cast<std::ptrdiff_t>(row * kScreenColumns + column) * 2;
}

void FillRow(int row, int from, int to, uint8_t attr) {
  State().changed = true;
  for (int column = from; column <= to; ++column) {
    uint8_t* cell = Cell(column, row);
    cell[0] = ' ';
    cell[1] = attr;
  }
}

// Moves the window's rows up by one and blanks its last row.
void ScrollWindowUp() {
  ConsoleState& s = State();
  const int bytes = WindowWidth() * 2;
  for (int row = s.top; row < s.bottom; ++row) {
    std::memmove(Cell(s.left, row), Cell(s.left, row + 1), static_cast<size_t>(bytes));
  }
  FillRow(s.bottom, s.left, s.right, s.attr);
}

void LineFeed() {
  ConsoleState& s = State();
  if (s.y < WindowHeight()) {
    ++s.y;
  } else {
    ScrollWindowUp();
  }
}

void PutGlyph(uint8_t byte) {
  ConsoleState& s = State();
  s.changed = true;
  const int column = s.left + s.x - 1, row = s.top + s.y - 1;
  uint8_t* cell = Cell(column, row);
  cell[0] = byte;
  cell[1] = s.attr;
  if (row == kCommandRow) {
    s.park_row = row;
    s.park_column = std::min(column + 1, kScreenColumns - 1);
  }
  if (s.x < WindowWidth()) {
    ++s.x;
  } else {
    s.x = 1;
    LineFeed();
  }
}

void PutByte(uint8_t byte) {
  ConsoleState& s = State();
  switch (byte) {
    case '\r':
      s.x = 1;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      if (s.x > 1) --s.x;
      break;
    case '\a':
      TerminalBell();
      break;
    default:
      PutGlyph(byte);
  }
}

// During writes the terminal follows at most every kWritePresentIntervalNs.
void PresentIfDue() {
  if (!TerminalStarted()) return;
  if (runtime::ConsoleNowNs() - State().last_present_ns >= kWritePresentIntervalNs) Present();
}

// The console's party of the one wait: the screen is shown once its time has
// come, so that a silent line's wait shows a change too. 40 ms past the
// present's own time: on a busy line the change shows at the next wait's
// PollBreak, and only a silent line's wait is ended for it. At once after a
// key, and when the terminal needs the whole screen (Ctrl-L, a resize); never
// during a redraw, nor while the terminal has not taken the last present (it
// asks again once it has).
int64_t PresentDueNs() {
  const ConsoleState& s = State();
  if (!TerminalStarted() || s.redraws_open > 0 || TerminalOutputPending()) return -1;
  if (TerminalWantsPresent()) return 0;
  if (!s.changed) return -1;
  // The party's time is on the wait's clock, the present's on the console's.
  const uint64_t now = runtime::ConsoleNowNs();
  const uint64_t due = s.present_at_once ? now : s.last_present_ns + 2 * kWaitPresentIntervalNs;
  const uint64_t wait_now = runtime::MonotonicNs();
  return static_cast<int64_t>(due > now ? wait_now + (due - now) : wait_now);
}

void PresentInTheWait(int /*fd*/, short /*revents*/) {
  Present();
}

// True when a signal should cut a wait short.
bool SignalWaiting() {
  return runtime::PendingTermination() != 0 || (State().check_break && runtime::BreakPending());
}

}  // namespace

int WindowWidth() {
  return State().right - State().left + 1;
}
int WindowHeight() {
  return State().bottom - State().top + 1;
}

uint8_t* VideoMemory() {
  return State().video;
}
void VideoChanged() {
  State().changed = true;
}

uint8_t BiosVideoMode() {
  return State().video_mode;
}
void SetBiosVideoMode(uint8_t mode) {
  State().video_mode = mode;
}

void TextMode(uint8_t /*mode*/) {
  ConsoleState& s = State();
  s.left = 0;
  s.top = 0;
  s.right = kScreenColumns - 1;
  s.bottom = kScreenRows - 1;
  s.attr = kNormalAttr;
  s.FillScreen();
  s.changed = true;
  s.x = 1;
  s.y = 1;
  PresentIfDue();
}

uint16_t CursorShape() {
  return State().cursor_shape;
}
void SetCursorShape(uint16_t shape) {
  State().cursor_shape = shape;
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows) return;
  if (left > right || top > bottom) return;
  ConsoleState& s = State();
  s.left = left - 1;
  s.top = top - 1;
  s.right = right - 1;
  s.bottom = bottom - 1;
  s.x = 1;
  s.y = 1;
}

uint16_t WindMin() {
  return static_cast<uint16_t>(State().top << 8 | State().left);
}
uint16_t WindMax() {
  return static_cast<uint16_t>(State().bottom << 8 | State().right);
}

void ClrScr() {
  ConsoleState& s = State();
  for (int row = s.top; row <= s.bottom; ++row) FillRow(row, s.left, s.right, s.attr);
  s.x = 1;
  s.y = 1;
  PresentIfDue();
}

void ClrEol() {
  ConsoleState& s = State();
  FillRow(s.top + s.y - 1, s.left + s.x - 1, s.right, s.attr);
  PresentIfDue();
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
  State().x = x;
  State().y = y;
}

int WhereX() {
  return State().x;
}
int WhereY() {
  return State().y;
}

uint8_t TextAttr() {
  return State().attr;
}
void SetTextAttr(uint8_t attr) {
  State().attr = attr;
}

void Write(std::string_view bytes) {
  runtime::ActOnSignals(State().check_break);
  for (char c : bytes) PutByte(static_cast<uint8_t>(c));
  PresentIfDue();
}

void WriteLn(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void SetCheckBreak(bool on) {
  State().check_break = on;
}
bool CheckBreak() {
  return State().check_break;
}

// The flush of the empty write: the link calls this before it waits on the
// line and as it sends, so the screen is brought up to date as the line is
// waited on: at once after a key, else at most every kWaitPresentIntervalNs.
void PollBreak() {
  runtime::ActOnSignals(State().check_break);
  ConsoleState& s = State();
  if (!s.present_at_once && runtime::ConsoleNowNs() - s.last_present_ns < kWaitPresentIntervalNs)
    return;
  Present();
  // The page a key brought is out once the line is first waited on after it.
  if (!s.changed) s.present_at_once = false;
}

void PresentSoon() {
  State().present_at_once = true;
}

void BeginWholeRedraw() {
  ++State().redraws_open;
}

void EndWholeRedraw() {
  ConsoleState& s = State();
  if (s.redraws_open > 0) --s.redraws_open;
}

void Sound(int /*hz*/) {
  TerminalBell();
}
void NoSound() {}

void Delay(int ms) {
  Present();
  const uint64_t deadline =
      runtime::ConsoleNowNs() + static_cast<uint64_t>(std::max(ms, 0)) * 1'000'000;
  for (;;) {
    runtime::DrainWake();
    if (SignalWaiting() || runtime::EndRequested()) break;
    const uint64_t now = runtime::ConsoleNowNs();
    if (now >= deadline) break;
    // A wake from the serial receiver only ends this round; the deadline stays.
    // Rounded up, so that the sleep ends at the deadline, not just before it.
    runtime::ConsoleSleep(static_cast<int>((deadline - now + 999'999) / 1'000'000));
  }
  runtime::ActOnSignals(State().check_break);
}

void Present() {
  if (!TerminalStarted()) return;
  ConsoleState& s = State();
  // A redraw under way is shown whole or not at all.
  if (s.redraws_open > 0) return;
  const ScreenImage screen{s.video,          s.cursor_shape, s.top + s.y - 1,
                           s.left + s.x - 1, s.park_row,     s.park_column};
  // A terminal that has not taken the last present yet gets the newest
  // screen once it has: the change stays to be shown.
  if (!TerminalPresent(screen, s.changed)) return;
  s.changed = false;
  s.last_present_ns = runtime::ConsoleNowNs();
}

void InitConsole() {
  TextMode(kModeColour);
  ConsoleState& s = State();
  s.cursor_shape = kDefaultCursorShape;
  s.park_row = s.park_column = -1;
  s.redraws_open = 0;
  if (TerminalStarted()) {
    s.video_mode = TerminalHasColours() ? kModeColour : kModeMonochrome;
    if (s.time_party < 0) s.time_party = runtime::JoinWait({-1, 0, PresentInTheWait, PresentDueNs});
  }
}

}  // namespace tolv::term
