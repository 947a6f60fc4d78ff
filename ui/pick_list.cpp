// The pick list: items in columns under a moving bar, scrolled so that the
// current item stays in view, with a jump by initial letter or a prefix
// search typed into a box below the list.
#include "ui/pick_list.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "text/text.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace ui {

namespace {

constexpr uint8_t kUpMark = 0x18;    // the display font's upward arrow
constexpr uint8_t kDownMark = 0x19;  // and its downward arrow
// ExitKey and ch after a key that the list has used up: the list goes on,
// and the key takes part in no search step.
constexpr uint8_t kGoesOn = 0xFF;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kFirstExitless = 0x20;  // ExitKey from here up: the list goes on
constexpr uint8_t kSearchModeMask = 0x7F;

// While the key reader still holds back an extended key's scan code, a wait
// for a key returns at once; the list then looks again after this pause, so
// that it does not spin until a key reaches the buffer.
constexpr int kHeldScanPollMs = 20;

// What the user typed last, kept after the list returns.
std::string Search;

// One call's parameters and positions. Indexes are kept in int, so that a
// step past either end of a 16-bit range cannot wrap.
struct List {
  int x, y;
  int width;  // ItemWidth
  int rows, columns;
  const std::string* items;
  std::ptrdiff_t stride;
  int first, last;
  int search_mode;
  int page;  // P = Columns x Rows
  int top, current, last_visible;
  uint8_t upper_frame, lower_frame;  // frame characters under the scroll marks
};

// The key of one cycle.
struct Key {
  uint8_t ch;
  uint8_t sc;
  bool extended;
};

const std::string& ItemText(const List& l, int i) {
  const char* base = reinterpret_cast<const char*>(l.items);
  return *reinterpret_cast<const std::string*>(base + (i - 1) * l.stride);
}

bool Shown(const List& l, int i) {
  const int k = i - l.top;
  return i >= l.first && i <= l.last && k >= 0 && k < l.page;
}

// First (bar) column of visible item i; its row is RowOf.
int BarColumn(const List& l, int i) {
  return l.x + ((i - l.top) / l.rows) * (l.width + 2);
}

int RowOf(const List& l, int i) {
  return l.y + (i - l.top) % l.rows;
}

void PaintBar(const List& l, int i, uint8_t attr) {
  if (!Shown(l, i)) return;
  const int col = BarColumn(l, i) - 1;
  const int row = RowOf(l, i) - 1;
  if (col < 0 || col >= platform::kScreenColumns || row < 0 || row >= platform::kScreenRows) return;
  PaintAttrRun(static_cast<uint8_t>(col), static_cast<uint8_t>(row), static_cast<uint8_t>(l.width),
               attr);
}

int UpperAscii(int ch) {
  return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

int Next(const List& l, int i) {
  return i >= l.last ? l.first : i + 1;
}

bool BeginsWith(const List& l, int i, int ch) {
  const std::string& s = ItemText(l, i);
  return !s.empty() && UpperAscii(static_cast<uint8_t>(s[0])) == ch;
}

bool MatchesSearch(const List& l, int i) {
  const std::string& s = ItemText(l, i);
  return s.size() >= Search.size() && text::UpperCaseText(s.substr(0, Search.size())) == Search;
}

// Only character bytes are written: the attributes stay as the clear made
// them, the marks take the frame's.
void DrawPage(const List& l) {
  // 1. The texts of the visible items, cut to the item width.
  for (int i = l.top; i <= l.last_visible; ++i) {
    if (!Shown(l, i)) continue;
    const std::string& s = ItemText(l, i);
    const int n = std::min(static_cast<int>(s.size()), l.width);
    for (int c = 0; c < n; ++c) PutChar(BarColumn(l, i) + 1 + c, RowOf(l, i), s[c]);
  }
  // 2. and 3. The scroll marks, or the frame as it was.
  PutChar(l.x, l.y - 1, l.top > l.first ? kUpMark : l.upper_frame);
  const int wd = l.columns * (l.width + 2) - 1;
  PutChar(l.x + wd - 1, l.y + l.rows, l.last_visible < l.last ? kDownMark : l.lower_frame);
}

// The list area as spaces in ListAttr; the console window is the list's.
void ClearListArea() {
  platform::SetTextAttr(ColourScheme.ListAttr);
  platform::ClrScr();
}

// Waits until a key is in the keyboard buffer and looks at it without
// taking it.
void WaitForBufferedKey(uint8_t* ch, uint8_t* sc) {
  while (!text::PeekKey(ch, sc)) {
    uint8_t held = 0;
    if (platform::HeldScanCode(&held)) {
      platform::Delay(kHeldScanPollMs);
    } else {
      platform::WaitForKey();
    }
  }
}

// One-cycle step 3: the key, straight from the keyboard or through the
// search box. An extended key's scan code stays with the key reader.
Key ReadListKey(List& l, uint8_t& exit_key) {
  Key key{0, 0, false};
  if (Search.empty()) {
    if (l.current == 0) l.current = l.top;
    WaitForBufferedKey(&key.ch, &key.sc);
    exit_key = platform::ReadKey();
  } else {
    const char* footer = l.current > 0 ? "Search" : "New";
    exit_key =
        MessageBox(static_cast<uint8_t>(l.x + 2), static_cast<uint8_t>(l.y + l.rows + 1),
                   ColourScheme.InputAttr, "", footer, text::FitText(Search + "_", l.width + 1));
    key.ch = exit_key;
    if (key.ch == 0) platform::HeldScanCode(&key.sc);
  }
  key.extended = key.ch == 0;
  return key;
}

// One-cycle step 4's table: the new CurrentIndex for a movement key's scan
// code; false for any other key. div and mod truncate toward zero.
bool MovementTarget(const List& l, uint8_t sc, int* target) {
  const int cur = l.current, top = l.top, rows = l.rows;
  const bool one_column = l.columns == 1;
  switch (sc) {
    case platform::scan::kUp:
      *target = cur - 1;
      return true;
    case platform::scan::kDown:
      *target = cur + 1;
      return true;
    case platform::scan::kLeft:
      *target = cur - rows;
      return true;
    case platform::scan::kRight:
      *target = cur + rows;
      return true;
    case platform::scan::kPgUp:
      if (one_column)
        *target = cur - (rows - 1);
      else if ((cur - top) % rows == 0)
        *target = cur - rows;
      else
        *target = top + rows * ((cur - top - 1) / rows);
      return true;
    case platform::scan::kPgDn:
      if (one_column)
        *target = cur + (rows - 1);
      else if ((cur - top) % rows == rows - 1)
        *target = cur + rows;
      else
        *target = top - 1 + rows * ((cur - top + rows) / rows);
      return true;
    case platform::scan::kHome:
      *target = top;
      return true;
    case platform::scan::kEnd:
      *target = l.last_visible;
      return true;
    case platform::scan::kCtrlHome:
    case platform::scan::kCtrlPgUp:
      *target = l.first;
      return true;
    case platform::scan::kCtrlEnd:
    case platform::scan::kCtrlPgDn:
      *target = l.last;
      return true;
    default:
      return false;
  }
}

// One-cycle step 4: a movement key moves the bar and ends a search; any
// other extended key keeps its scan code for the caller.
void ApplyMovement(List& l, Key& key, uint8_t& exit_key) {
  if (!key.extended) return;
  int target = 0;
  if (!MovementTarget(l, key.sc, &target)) {
    key.ch = kGoesOn;
    return;
  }
  platform::ReadKey();  // the scan code: the caller never sees a movement key
  l.current = std::max(target, l.first);
  exit_key = kGoesOn;
  Search.clear();
}

// One-cycle step 6, for ch from "!" to "Z": the next item beginning with ch,
// wrapping round; with SearchMode 2 the only such item is picked at once.
void JumpToInitial(List& l, int ch, uint8_t& exit_key) {
  if (ch < 0x21 || ch > 0x5A || l.current <= 0) return;
  for (int i = Next(l, l.current); i != l.current; i = Next(l, i)) {
    if (BeginsWith(l, i, ch)) {
      l.current = i;
      break;
    }
  }
  if (l.search_mode != 2 || !BeginsWith(l, l.current, ch)) return;
  int i = Next(l, l.current);
  while (i != l.current && !BeginsWith(l, i, ch)) i = Next(l, i);
  if (i == l.current) exit_key = kEnter;
}

// One-cycle step 7, sub-steps 1-5 in order.
void PrefixSearch(List& l, Key& key, uint8_t& exit_key) {
  // 1. Del acts as Backspace while there is something to delete.
  if (key.extended && key.sc == platform::scan::kDel && !Search.empty()) {
    platform::ReadKey();
    key.ch = kBackspace;
    exit_key = kBackspace;
  }
  // 2. Backspace takes the last character back.
  if (key.ch == kBackspace && !Search.empty()) {
    Search.pop_back();
    key.ch = kGoesOn;
    exit_key = kGoesOn;
  }
  // 3. A character is added while the search text has room.
  if (key.ch >= 0x20 && key.ch <= 0xFE && static_cast<int>(Search.size()) < l.width) {
    Search.push_back(static_cast<char>(key.ch));
  }
  // 4. The first item from the current one on that begins with the text.
  if (!Search.empty() && l.current > 0) {
    int i = l.current;
    do {
      if (MatchesSearch(l, i)) {
        l.current = i;
        break;
      }
      i = Next(l, i);
    } while (i != l.current);
  }
  // 5. Nothing matches: the character is dropped again, or no item is current.
  if (!Search.empty() && !(l.current > 0 && MatchesSearch(l, l.current))) {
    if (l.search_mode == 3)
      Search.pop_back();
    else
      l.current = 0;
  }
}

// One-cycle step 8: the bar follows CurrentIndex; the page scrolls by as
// many items as it takes to show it.
void UpdatePosition(List& l, int p, int t) {
  if (l.current <= 0) {
    if (p > 0) PaintBar(l, p, ColourScheme.ListAttr);
    return;
  }
  if (l.current == p) return;
  l.current = std::clamp(l.current, l.first, l.last);
  // 1.-5. Into view.
  if (l.current > l.last_visible) {
    l.last_visible = l.current;
    l.top = l.last_visible - l.page + 1;
  }
  if (l.current < l.top) {
    l.top = l.current;
    l.last_visible = l.top + l.page - 1;
  }
  if (l.top < l.first) {
    l.top = l.first;
    l.last_visible = l.top + l.page - 1;
  }
  if (l.last_visible > l.last) {
    l.last_visible = l.last;
    l.top = l.last_visible - l.page + 1;
  }
  if (l.top < l.first) l.top = l.first;
  if (l.top == t) {
    if (p > 0) PaintBar(l, p, ColourScheme.ListAttr);
  } else {
    ClearListArea();
    DrawPage(l);
  }
}

// One cycle, steps 1-9; true when the list ends.
bool OneCycle(List& l, uint8_t& exit_key) {
  // 1.
  const int p = l.current;
  const int t = l.top;
  // 2.
  if (l.current > 0) PaintBar(l, l.current, ColourScheme.BarAttr);
  // 3.
  Key key = ReadListKey(l, exit_key);
  // 4.
  ApplyMovement(l, key, exit_key);
  if (l.search_mode != 0) {
    // 5. ExitKey keeps the key as typed.
    const int ch = UpperAscii(key.ch);
    key.ch = static_cast<uint8_t>(ch);
    // 6.
    if (l.search_mode <= 2) JumpToInitial(l, ch, exit_key);
    // 7.
    if (l.search_mode >= 3 && key.ch != 0) PrefixSearch(l, key, exit_key);
  }
  // 8.
  UpdatePosition(l, p, t);
  // 9.
  return exit_key < kFirstExitless;
}

// Set-up steps 1-7.
void SetUp(List& l, const std::string& title, const std::string& footer, uint8_t frame_style) {
  // 1.
  l.rows = std::min(l.rows, l.last - l.first + 1);
  l.page = l.columns * l.rows;
  const int wd = l.columns * (l.width + 2) - 1;
  // 2.
  OpenWindow(static_cast<uint8_t>(l.x), static_cast<uint8_t>(l.y), static_cast<uint8_t>(wd),
             static_cast<uint8_t>(l.rows));
  HideCursor();
  DrawFrame(title, footer, ColourScheme.BoxAttr, frame_style);
  // 3.
  ClearListArea();
  // 4.
  Search.clear();
  // 5.
  l.upper_frame = CellChar(l.x, l.y - 1);
  l.lower_frame = CellChar(l.x + wd - 1, l.y + l.rows);
  // 6.
  l.last_visible = std::min(l.top + l.page - 1, l.last);
  if (l.last_visible < l.current) {
    l.last_visible = l.current;
    l.top = std::max(l.last_visible - l.page + 1, l.first);
  }
  // 7.
  DrawPage(l);
}

}  // namespace

void PickList(uint8_t x, uint8_t y, uint8_t item_width, uint8_t rows, uint8_t columns,
              const std::string* items, int16_t first_index, std::ptrdiff_t item_stride,
              int16_t last_index, const std::string& title, const std::string& footer,
              uint8_t frame_style, uint8_t mode, int16_t& top_index, int16_t& current_index,
              uint8_t& exit_key) {
  // No caller shows an empty list or one without rows or columns; such a
  // call draws nothing, reads no item and returns as if ESC had been pressed.
  if (first_index > last_index || rows == 0 || columns == 0) {
    Search.clear();
    current_index = 0;
    exit_key = 0x1B;
    return;
  }
  List l{};
  l.x = x;
  l.y = y;
  l.width = item_width;
  l.rows = rows;
  l.columns = columns;
  l.items = items;
  l.stride = item_stride;
  l.first = first_index;
  l.last = last_index;
  l.search_mode = mode & kSearchModeMask;
  // Indexes outside the items are pulled in, so that no item outside them
  // is ever read.
  l.top = std::clamp<int>(top_index, first_index, last_index);
  l.current = current_index == 0 ? 0 : std::clamp<int>(current_index, first_index, last_index);
  SetUp(l, title, footer, frame_style);
  while (!OneCycle(l, exit_key)) {
  }
  if (mode & kKeepOnScreen) {
    DropWindow();
  } else {
    CloseWindow();
  }
  top_index = static_cast<int16_t>(l.top);
  current_index = static_cast<int16_t>(l.current);
}

const std::string& SearchText() {
  return Search;
}

}  // namespace ui
