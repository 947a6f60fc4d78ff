// The window kit's base: screen cells, the colour scheme, the cursor.
#include "ui/screen.h"

#include <string>

#include "term/console.h"

namespace ui {

namespace {

constexpr ColourSchemeRecord kColourValues = {0x07, 0x1E, 0x5E, 0x1F, 0x70, 0x4F};
constexpr ColourSchemeRecord kMonochromeValues = {0x07, 0x0F, 0x78, 0x0F, 0x70, 0x0F};
constexpr uint8_t kMonochromeAdapterBarAttr = 0x70;

// Start line 20 hex: bit 5 makes the cursor invisible; the end line is unused.
constexpr uint16_t kHiddenCursorShape = 0x2000;

// First cell of the screen. The colour and the monochrome adapter share the
// one virtual screen, so both modes land on the same buffer.
uint8_t* VideoBase = nullptr;

uint8_t* Screen() {
  if (VideoBase == nullptr) VideoBase = tolv::term::VideoMemory();
  return VideoBase;
}

bool OnScreen(int col, int row) {
  return col >= 1 && col <= tolv::term::kScreenColumns && row >= 1 &&
         row <= tolv::term::kScreenRows;
}

size_t CellOffset(int col, int row) {
  return static_cast<size_t>((row - 1) * tolv::term::kScreenColumns + (col - 1)) * 2;
}

// Modes 1, 3, 5 and 8 upward are colour modes; 0, 2, 4, 6 and 7 are not.
bool IsColourMode(uint8_t mode) {
  return mode == 1 || mode == 3 || mode == 5 || mode >= 8;
}

// The scheme in use: written only by InitScreen.
ColourSchemeRecord Scheme = kColourValues;

}  // namespace

const ColourSchemeRecord& ColourScheme() {
  return Scheme;
}

void InitScreen() {
  VideoBase = tolv::term::VideoMemory();
  const uint8_t mode = tolv::term::BiosVideoMode();
  if (IsColourMode(mode)) {
    Scheme = kColourValues;
    tolv::term::TextMode(tolv::term::kModeColour);
    return;
  }
  Scheme = kMonochromeValues;
  if (mode == tolv::term::kModeMonochrome) Scheme.BarAttr = kMonochromeAdapterBarAttr;
  tolv::term::TextMode(tolv::term::kModeBlackWhite);
}

void HideCursor() {
  SetCursorShape(kHiddenCursorShape);
}

void SetCursorShape(uint16_t shape) {
  tolv::term::SetCursorShape(shape);
}

void PaintAttrRun(uint8_t col, uint8_t row, uint8_t n, uint8_t attr) {
  const uint8_t last = static_cast<uint8_t>(col + n);
  if (last < col) return;
  for (int c = col; c <= last; ++c) {
    if (!OnScreen(c + 1, row + 1)) continue;
    Screen()[CellOffset(c + 1, row + 1) + 1] = attr;
  }
  tolv::term::VideoChanged();
}

void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  if (!OnScreen(col, row)) return;
  uint8_t* cell = Screen() + CellOffset(col, row);
  cell[0] = ch;
  cell[1] = attr;
  tolv::term::VideoChanged();
}

void PutChar(int col, int row, uint8_t ch) {
  if (!OnScreen(col, row)) return;
  Screen()[CellOffset(col, row)] = ch;
  tolv::term::VideoChanged();
}

uint8_t CellChar(int col, int row) {
  if (!OnScreen(col, row)) return ' ';
  return Screen()[CellOffset(col, row)];
}

uint8_t CellAttr(int col, int row) {
  if (!OnScreen(col, row)) return 0;
  return Screen()[CellOffset(col, row) + 1];
}

void WriteDoubleRule() {
  tolv::term::Write(std::string(tolv::term::kScreenColumns, '\xCD'));
}

}  // namespace ui
