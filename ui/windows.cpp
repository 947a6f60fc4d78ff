// Framed windows on a stack that saves and restores the screen beneath.
#include "ui/windows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "term/console.h"
#include "ui/screen.h"

namespace ui {

namespace {

constexpr int kColumns = tolv::term::kScreenColumns;
constexpr int kRows = tolv::term::kScreenRows;
constexpr int kRowBytes = kColumns * 2;

// One open window: the screen rectangle it saved (1-based, already clipped
// to the screen) and the console state in force when it was opened.
struct WindowRecord {
  std::vector<uint8_t> SavedCells;  // row after row, two bytes a cell
  int Left = 1;
  int Top = 1;
  int Right = 0;
  int Bottom = 0;
  uint8_t SavedAttr = 0;
  uint16_t SavedCursorShape = 0;
  int SavedCursorX = 1;
  int SavedCursorY = 1;
  uint16_t SavedWindowMin = 0;  // low byte column, high byte row, 0-based
  uint16_t SavedWindowMax = 0;
};

// The open windows, the most recent last. No window is open when it is empty
// (the bottom slot alone). Written by InitWindowStack, OpenWindow,
// CloseWindow and DropWindow alone.
std::vector<WindowRecord> Stack;

// The eight characters in the order top-left, top line, top-right, left side,
// bottom-left, bottom line, bottom-right, right side.
struct FrameChars {
  uint8_t TopLeft, Top, TopRight, Left, BottomLeft, Bottom, BottomRight, Right;
};

constexpr FrameChars kStyleChars[] = {
    {0xDE, 0xDF, 0xDD, 0xDE, 0xDE, 0xDC, 0xDD, 0xDD},  // half blocks
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9, 0xB3},  // single line
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC, 0xBA},  // double line
};
constexpr uint8_t kShadeBase = 0xAD;  // styles 3..5: light, medium, dark shade
constexpr uint8_t kFullBlockStyle = 6;
constexpr uint8_t kFullBlock = 0xDB;

FrameChars CharsOfStyle(uint8_t style) {
  if (style < 3) return kStyleChars[style];
  uint8_t c = style;
  if (style <= 5) c = static_cast<uint8_t>(style + kShadeBase);
  if (style == kFullBlockStyle) c = kFullBlock;
  return {c, c, c, c, c, c, c, c};
}

uint8_t* CellAt(int col, int row) {
  return tolv::term::VideoMemory() + static_cast<std::ptrdiff_t>(row - 1) * kRowBytes +
         static_cast<std::ptrdiff_t>(col - 1) * 2;
}

// The screen under the record's rectangle into its saved cells, and back,
// one row at a time as a block.
void SaveCells(WindowRecord& r) {
  const int width = r.Right - r.Left + 1;
  const int height = r.Bottom - r.Top + 1;
  if (width <= 0 || height <= 0) return;
  const size_t row_bytes = static_cast<size_t>(width) * 2;
  r.SavedCells.resize(row_bytes * static_cast<size_t>(height));
  for (int row = r.Top; row <= r.Bottom; ++row) {
    std::memcpy(&r.SavedCells[static_cast<size_t>(row - r.Top) * row_bytes], CellAt(r.Left, row),
                row_bytes);
  }
}

void RestoreCells(const WindowRecord& r) {
  const int width = r.Right - r.Left + 1;
  if (width <= 0 || r.SavedCells.empty()) return;
  const size_t row_bytes = static_cast<size_t>(width) * 2;
  for (int row = r.Top; row <= r.Bottom; ++row) {
    std::memcpy(CellAt(r.Left, row), &r.SavedCells[static_cast<size_t>(row - r.Top) * row_bytes],
                row_bytes);
  }
  tolv::term::VideoChanged();
}

// Console state back as the record found it, then the record goes.
void PopRestoringConsole() {
  const WindowRecord& r = Stack.back();
  tolv::term::SetTextAttr(r.SavedAttr);
  tolv::term::Window((r.SavedWindowMin & 0xFF) + 1, (r.SavedWindowMin >> 8) + 1,
                     (r.SavedWindowMax & 0xFF) + 1, (r.SavedWindowMax >> 8) + 1);
  tolv::term::GotoXY(r.SavedCursorX, r.SavedCursorY);
  SetCursorShape(r.SavedCursorShape);
  Stack.pop_back();
}

// Frame cells, 0-based; cells off the screen are skipped.
void PutFrameCell(int col, int row, uint8_t ch, uint8_t attr) {
  PutCell(col + 1, row + 1, ch, attr);
}

// Writes " text " centred into the character bytes of frame row `row`
// between columns L and R (0-based); attributes stay as the line drew them.
void PutCentred(const std::string& s, int row, int left, int right) {
  const std::string padded = " " + s + " ";
  const int n = static_cast<int>(padded.size());
  for (int i = 1; i <= n; ++i) {
    PutChar(left + i + (right - left - n) / 2 + 1, row + 1, static_cast<uint8_t>(padded[i - 1]));
  }
}

bool Fits(const std::string& s, int left, int right) {
  return !s.empty() && static_cast<int>(s.size()) + 2 <= right - left;
}

}  // namespace

void InitWindowStack() {
  Stack.clear();
}

void InitWindowKit() {
  InitWindowStack();
  InitScreen();
}

int OpenWindowCount() {
  return static_cast<int>(Stack.size());
}

void OpenWindow(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
  // The console state to come back to.
  WindowRecord r;
  r.SavedAttr = tolv::term::TextAttr();
  r.SavedCursorX = tolv::term::WhereX();
  r.SavedCursorY = tolv::term::WhereY();
  r.SavedCursorShape = tolv::term::CursorShape();
  r.SavedWindowMin = tolv::term::WindMin();
  r.SavedWindowMax = tolv::term::WindMax();
  // The inner rectangle, in 8-bit arithmetic.
  r.Left = x;
  r.Top = y;
  r.Right = static_cast<uint8_t>(x + width - 1);
  r.Bottom = static_cast<uint8_t>(y + height - 1);
  // The console window (the console refuses a rectangle off the screen).
  tolv::term::Window(r.Left, r.Top, r.Right, r.Bottom);
  // The frame border, where the screen has room for it.
  if (r.Left > 1) --r.Left;
  if (r.Right < kColumns) ++r.Right;
  if (r.Top > 1) --r.Top;
  if (r.Bottom < kRows) ++r.Bottom;
  // Cells off the screen are neither saved nor restored.
  r.Left = std::max(r.Left, 1);
  r.Top = std::max(r.Top, 1);
  r.Right = std::min(r.Right, kColumns);
  r.Bottom = std::min(r.Bottom, kRows);
  // The cells beneath.
  SaveCells(r);
  // Pushed: the record is filled, the slot above it empty.
  Stack.push_back(std::move(r));
}

void CloseWindow() {
  if (Stack.empty()) return;
  RestoreCells(Stack.back());
  PopRestoringConsole();
}

void DropWindow() {
  if (Stack.empty()) return;
  PopRestoringConsole();
}

void DrawFrame(const std::string& title, const std::string& footer, uint8_t attr, uint8_t style) {
  // The window cleared.
  tolv::term::ClrScr();
  // The window's corners, 0-based.
  const uint16_t min = tolv::term::WindMin();
  const uint16_t max = tolv::term::WindMax();
  const int l = min & 0xFF, t = min >> 8, r = max & 0xFF, b = max >> 8;
  // The style's characters.
  const FrameChars fc = CharsOfStyle(style);
  // Sides, never in the last screen row.
  for (int row = std::max(t - 1, 0); row <= std::min(b + 1, kRows - 2); ++row) {
    if (l > 0) PutFrameCell(l - 1, row, fc.Left, attr);
    if (r < kColumns - 1) PutFrameCell(r + 1, row, fc.Right, attr);
  }
  // Top and bottom lines.
  for (int col = std::max(l - 1, 0); col <= std::min(r + 1, kColumns - 1); ++col) {
    if (t > 0) PutFrameCell(col, t - 1, fc.Top, attr);
    if (b < kRows - 1) PutFrameCell(col, b + 1, fc.Bottom, attr);
  }
  // Corners.
  if (t > 0) {
    if (l > 0) PutFrameCell(l - 1, t - 1, fc.TopLeft, attr);
    if (r < kColumns - 1) PutFrameCell(r + 1, t - 1, fc.TopRight, attr);
  }
  if (b < kRows - 1) {
    if (l > 0) PutFrameCell(l - 1, b + 1, fc.BottomLeft, attr);
    if (r < kColumns - 1) PutFrameCell(r + 1, b + 1, fc.BottomRight, attr);
  }
  // Title and footer, each only where it fits with its two spaces.
  if (t > 0 && Fits(title, l, r)) PutCentred(title, t - 1, l, r);
  if (b < kRows - 1 && Fits(footer, l, r)) PutCentred(footer, b + 1, l, r);
}

}  // namespace ui
