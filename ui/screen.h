// The window kit's base: screen cells, the colour scheme, the cursor.
#pragma once

#include <cstdint>

namespace ui {

struct ColourSchemeRecord {
  uint8_t NormalAttr;  // normal text; frames of the operating-time box and the rack page
  uint8_t ListAttr;    // pick-list body and items; frame of the fault detail window
  uint8_t BarAttr;     // pick-list selection bar
  uint8_t BoxAttr;     // pick-list frame; the information message box
  uint8_t InputAttr;   // pick-list search box
  uint8_t AlertAttr;   // clear-all confirmation; text of a fault still active
};

// The scheme in use, chosen by InitWindowKit (InitScreen).
const ColourSchemeRecord& ColourScheme();

// Start-up of the kit: window stack, colour or monochrome scheme, text mode.
// The kit's windows sit on this base, so its start-up is theirs
// (windows.cpp).
void InitWindowKit();
// Start-up of the base: colour or monochrome scheme, text mode.
void InitScreen();

void HideCursor();
void SetCursorShape(uint16_t shape);

// Attribute of the cells col..col + n of row (0-based), n + 1 cells; 8-bit
// arithmetic, nothing painted when col + n wraps below col.
void PaintAttrRun(uint8_t col, uint8_t row, uint8_t n, uint8_t attr);

// Direct cell access, 1-based column and row; outside the screen: ignored
// (reads give a space in attribute 0).
void PutCell(int col, int row, uint8_t ch, uint8_t attr);
void PutChar(int col, int row, uint8_t ch);
uint8_t CellChar(int col, int row);
uint8_t CellAttr(int col, int row);

// Writes the double rule that parts a page's body from its heading or its
// command line: a double-line character in every column, from the cursor on.
void WriteDoubleRule();

}  // namespace ui
