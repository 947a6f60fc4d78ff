// The pick list: items in columns under a moving bar, scrolled so that the
// current item stays in view, with a jump by initial letter or a prefix
// search typed into a box below the list.
#include "ui/pick_list.h"

#include <algorithm>
#include <cstdint>

#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/text.h"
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

// What the user typed last, kept after the list returns. Written by the
// list's own steps alone (SetUp, ApplyMovement, PrefixSearch); read through
// SearchText.
std::string Search;

// One call's parameters and positions. Indexes are kept in int, so that a
// step past either end of a 16-bit range cannot wrap.
struct List {
  int x, y;
  int width;  // ItemWidth
  int rows, columns;
  std::span<const std::string> items;
  int first, last;  // 1 and the number of items
  int search_mode;
  int page;  // P = Columns x Rows
  int top, current, last_visible;
  uint8_t upper_frame, lower_frame;  // frame characters under the scroll marks
};

// The key of one cycle: ch as the search steps see it, sc its scan code.
struct CycleKey {
  uint8_t ch;
  uint8_t sc;
  bool extended;
};

const std::string& ItemText(const List& list, int i) {
  return list.items[static_cast<size_t>(i - 1)];
}

bool Shown(const List& list, int i) {
  const int k = i - list.top;
  return i >= list.first && i <= list.last && k >= 0 && k < list.page;
}

// First (bar) column of visible item i; its row is RowOf.
int BarColumn(const List& list, int i) {
  return list.x + ((i - list.top) / list.rows) * (list.width + 2);
}

int RowOf(const List& list, int i) {
  return list.y + (i - list.top) % list.rows;
}

void PaintBar(const List& list, int i, uint8_t attr) {
  if (!Shown(list, i)) return;
  const int col = BarColumn(list, i) - 1;
  const int row = RowOf(list, i) - 1;
  if (col < 0 || col >= tolv::term::kScreenColumns || row < 0 || row >= tolv::term::kScreenRows)
    return;
  PaintAttrRun(static_cast<uint8_t>(col), static_cast<uint8_t>(row),
               static_cast<uint8_t>(list.width), attr);
}

int Next(const List& list, int i) {
  return i >= list.last ? list.first : i + 1;
}

bool BeginsWith(const List& list, int i, int ch) {
  const std::string& s = ItemText(list, i);
  return !s.empty() && ui::UpperCaseAscii(static_cast<uint8_t>(s[0])) == ch;
}

bool MatchesSearch(const List& list, int i) {
  const std::string& s = ItemText(list, i);
  return s.size() >= Search.size() && ui::UpperCaseText(s.substr(0, Search.size())) == Search;
}

// Only character bytes are written: the attributes stay as the clear made
// them, the marks take the frame's.
void DrawPage(const List& list) {
  // The texts of the visible items, cut to the item width.
  for (int i = list.top; i <= list.last_visible; ++i) {
    if (!Shown(list, i)) continue;
    const std::string& s = ItemText(list, i);
    const int n = std::min(static_cast<int>(s.size()), list.width);
    for (int c = 0; c < n; ++c) PutChar(BarColumn(list, i) + 1 + c, RowOf(list, i), s[c]);
  }
  // The scroll marks where items lie beyond the page, else the frame as it was.
  PutChar(list.x, list.y - 1, list.top > list.first ? kUpMark : list.upper_frame);
  const int wd = list.columns * (list.width + 2) - 1;
  PutChar(list.x + wd - 1, list.y + list.rows,
          list.last_visible < list.last ? kDownMark : list.lower_frame);
}

// The list area as spaces in ListAttr; the console window is the list's.
void ClearListArea() {
  tolv::term::SetTextAttr(ColourScheme().ListAttr);
  tolv::term::ClrScr();
}

// The cycle's key, straight from the keyboard (once it waits in the buffer)
// or, while a search is under way, through the search box.
CycleKey ReadListKey(List& list, uint8_t& exit_key) {
  tolv::term::Key read{};
  if (Search.empty()) {
    if (list.current == 0) list.current = list.top;
    tolv::term::WaitForBufferedKey();
    read = tolv::term::ReadKey();
  } else {
    const char* footer = list.current > 0 ? "Search" : "New";
    read =
        MessageBox(static_cast<uint8_t>(list.x + 2), static_cast<uint8_t>(list.y + list.rows + 1),
                   ColourScheme().InputAttr, "", footer, ui::FitText(Search + "_", list.width + 1));
  }
  exit_key = read.ch;
  return {read.ch, read.scan, read.ch == 0};
}

// The movement keys' table: the new CurrentIndex for a movement key's scan
// code; false for any other key. div and mod truncate toward zero.
bool MovementTarget(const List& list, uint8_t sc, int* target) {
  const int cur = list.current, top = list.top, rows = list.rows;
  const bool one_column = list.columns == 1;
  switch (sc) {
    case tolv::term::scan::kUp:
      *target = cur - 1;
      return true;
    case tolv::term::scan::kDown:
      *target = cur + 1;
      return true;
    case tolv::term::scan::kLeft:
      *target = cur - rows;
      return true;
    case tolv::term::scan::kRight:
      *target = cur + rows;
      return true;
    case tolv::term::scan::kPgUp:
      if (one_column)
        *target = cur - (rows - 1);
      else if ((cur - top) % rows == 0)
        *target = cur - rows;
      else
        *target = top + rows * ((cur - top - 1) / rows);
      return true;
    case tolv::term::scan::kPgDn:
      if (one_column)
        *target = cur + (rows - 1);
      else if ((cur - top) % rows == rows - 1)
        *target = cur + rows;
      else
        *target = top - 1 + rows * ((cur - top + rows) / rows);
      return true;
    case tolv::term::scan::kHome:
      *target = top;
      return true;
    case tolv::term::scan::kEnd:
      *target = list.last_visible;
      return true;
    case tolv::term::scan::kCtrlHome:
    case tolv::term::scan::kCtrlPgUp:
      *target = list.first;
      return true;
    case tolv::term::scan::kCtrlEnd:
    case tolv::term::scan::kCtrlPgDn:
      *target = list.last;
      return true;
    default:
      return false;
  }
}

// A movement key moves the bar and ends a search, and the caller never sees
// it; any other extended key goes back to the caller with its scan code.
void ApplyMovement(List& list, CycleKey& key, uint8_t& exit_key) {
  if (!key.extended) return;
  int target = 0;
  if (!MovementTarget(list, key.sc, &target)) {
    key.ch = kGoesOn;
    return;
  }
  list.current = std::max(target, list.first);
  exit_key = kGoesOn;
  Search.clear();
}

// The search modes, from here to PrefixSearch's end, with the search box of
// ReadListKey and the search text's tests above, are the window kit's: the
// tester's one list, the fault list, runs with kSearchNone, so only the
// kit's own tests (tests/ui/pick_list_test.cpp) run them. They are kept
// whole, as the kit has them, for a list that searches.

// The initial-letter jump, for ch from "!" to "Z": the next item beginning
// with ch, wrapping round; with kSearchInitialPick the only such item is
// picked at once.
void JumpToInitial(List& list, int ch, uint8_t& exit_key) {
  if (ch < 0x21 || ch > 0x5A || list.current <= 0) return;
  for (int i = Next(list, list.current); i != list.current; i = Next(list, i)) {
    if (BeginsWith(list, i, ch)) {
      list.current = i;
      break;
    }
  }
  if (list.search_mode != kSearchInitialPick || !BeginsWith(list, list.current, ch)) return;
  int i = Next(list, list.current);
  while (i != list.current && !BeginsWith(list, i, ch)) i = Next(list, i);
  if (i == list.current) exit_key = kEnter;
}

// The prefix search: the key edits the search text, then the bar goes to
// the first item from the current one on that begins with it.
void PrefixSearch(List& list, CycleKey& key, uint8_t& exit_key) {
  // Del acts as Backspace while there is something to delete.
  if (key.extended && key.sc == tolv::term::scan::kDel && !Search.empty()) {
    key.ch = kBackspace;
    exit_key = kBackspace;
  }
  // Backspace takes the last character back.
  if (key.ch == kBackspace && !Search.empty()) {
    Search.pop_back();
    key.ch = kGoesOn;
    exit_key = kGoesOn;
  }
  // A character is added while the search text has room.
  if (key.ch >= 0x20 && key.ch <= 0xFE && static_cast<int>(Search.size()) < list.width) {
    Search.push_back(static_cast<char>(key.ch));
  }
  // The first item from the current one on that begins with the text.
  if (!Search.empty() && list.current > 0) {
    int i = list.current;
    do {
      if (MatchesSearch(list, i)) {
        list.current = i;
        break;
      }
      i = Next(list, i);
    } while (i != list.current);
  }
  // Nothing matches: the character is dropped again, or no item is current.
  if (!Search.empty() && !(list.current > 0 && MatchesSearch(list, list.current))) {
    if (list.search_mode == kSearchPrefix)
      Search.pop_back();
    else
      list.current = 0;
  }
}

// The bar follows CurrentIndex; the page scrolls by as many items as it
// takes to show it. previous and previous_top are CurrentIndex and TopIndex
// as the cycle began.
void UpdatePosition(List& list, int previous, int previous_top) {
  if (list.current <= 0) {
    if (previous > 0) PaintBar(list, previous, ColourScheme().ListAttr);
    return;
  }
  if (list.current == previous) return;
  list.current = std::clamp(list.current, list.first, list.last);
  // Into view, the page kept within the items.
  if (list.current > list.last_visible) {
    list.last_visible = list.current;
    list.top = list.last_visible - list.page + 1;
  }
  if (list.current < list.top) {
    list.top = list.current;
    list.last_visible = list.top + list.page - 1;
  }
  if (list.top < list.first) {
    list.top = list.first;
    list.last_visible = list.top + list.page - 1;
  }
  if (list.last_visible > list.last) {
    list.last_visible = list.last;
    list.top = list.last_visible - list.page + 1;
  }
  if (list.top < list.first) list.top = list.first;
  if (list.top == previous_top) {
    if (previous > 0) PaintBar(list, previous, ColourScheme().ListAttr);
  } else {
    ClearListArea();
    DrawPage(list);
  }
}

// One cycle: paint the bar, read a key, move or search, follow the bar;
// true when the list ends, *exit_key then the key that ended it.
bool OneCycle(List& list, tolv::term::Key* exit) {
  const int previous = list.current;
  const int previous_top = list.top;
  if (list.current > 0) PaintBar(list, list.current, ColourScheme().BarAttr);
  uint8_t exit_key = 0;
  CycleKey key = ReadListKey(list, exit_key);
  exit->scan = key.sc;
  // With the end asked for, the list ends where it stands.
  if (runtime::EndRequested()) return true;
  ApplyMovement(list, key, exit_key);
  if (list.search_mode != kSearchNone) {
    // The search looks at the key upper-cased; ExitKey keeps it as typed.
    const int ch = ui::UpperCaseAscii(key.ch);
    key.ch = static_cast<uint8_t>(ch);
    if (list.search_mode <= kSearchInitialPick) JumpToInitial(list, ch, exit_key);
    if (list.search_mode >= kSearchPrefix && key.ch != 0) PrefixSearch(list, key, exit_key);
  }
  UpdatePosition(list, previous, previous_top);
  exit->ch = exit_key;
  // A control code ends the list; kGoesOn and characters do not.
  return exit_key < kFirstExitless;
}

// Opens the framed window and draws the first page.
void SetUp(List& list, const ListFrame& frame) {
  // No more rows than items.
  list.rows = std::min(list.rows, list.last - list.first + 1);
  list.page = list.columns * list.rows;
  const int wd = list.columns * (list.width + 2) - 1;
  OpenWindow(static_cast<uint8_t>(list.x), static_cast<uint8_t>(list.y), static_cast<uint8_t>(wd),
             static_cast<uint8_t>(list.rows));
  HideCursor();
  DrawFrame(frame.title, frame.footer, ColourScheme().BoxAttr, frame.style);
  ClearListArea();
  Search.clear();
  // The frame characters under the scroll marks, put back where no mark stands.
  list.upper_frame = CellChar(list.x, list.y - 1);
  list.lower_frame = CellChar(list.x + wd - 1, list.y + list.rows);
  // The page from TopIndex on, moved down if the current item lies beyond it.
  list.last_visible = std::min(list.top + list.page - 1, list.last);
  if (list.last_visible < list.current) {
    list.last_visible = list.current;
    list.top = std::max(list.last_visible - list.page + 1, list.first);
  }
  DrawPage(list);
}

}  // namespace

tolv::term::Key PickList(const ListGeometry& geometry, const ListFrame& frame,
                         std::span<const std::string> items, ListPosition& position, uint8_t mode) {
  // No caller shows an empty list or one without rows or columns; such a
  // call draws nothing, reads no item and returns as if ESC had been pressed.
  const int count = static_cast<int>(std::min<size_t>(items.size(), INT16_MAX));
  if (count == 0 || geometry.rows == 0 || geometry.columns == 0) {
    Search.clear();
    position.current = 0;
    return {tolv::term::kEsc, tolv::term::scan::kEscape};
  }
  List list{};
  list.x = geometry.x;
  list.y = geometry.y;
  list.width = geometry.item_width;
  list.rows = geometry.rows;
  list.columns = geometry.columns;
  list.items = items.first(static_cast<size_t>(count));
  list.first = 1;
  list.last = count;
  list.search_mode = mode & kSearchModeMask;
  // Indexes outside the items are pulled in, so that no item outside them
  // is ever read.
  list.top = std::clamp<int>(position.top, 1, count);
  list.current = position.current == 0 ? 0 : std::clamp<int>(position.current, 1, count);
  SetUp(list, frame);
  tolv::term::Key exit{};
  while (!OneCycle(list, &exit)) {
  }
  if (mode & kKeepOnScreen) {
    DropWindow();
  } else {
    CloseWindow();
  }
  position.top = static_cast<int16_t>(list.top);
  position.current = static_cast<int16_t>(list.current);
  return exit;
}

const std::string& SearchText() {
  return Search;
}

}  // namespace ui
