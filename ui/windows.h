// Framed windows on a stack that saves and restores the screen beneath.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Frame styles: 0 half blocks, 1 single line, 2 double line, 3-5 shades,
// 6 full block, 7..255 the style byte itself.
constexpr uint8_t kFrameHalfBlocks = 0;
constexpr uint8_t kFrameSingle = 1;
constexpr uint8_t kFrameDouble = 2;

// Start-up of the stack (InitWindowKit): forgets every open window and
// leaves the bottom slot only.
void InitWindowStack();

// Saves the cells under the window and its border, pushes a record, makes
// the rectangle the console window. Draws nothing.
void OpenWindow(uint8_t x, uint8_t y, uint8_t width, uint8_t height);
// Clears the current console window and frames it, title and footer centred.
void DrawFrame(const std::string& title, const std::string& footer, uint8_t attr, uint8_t style);
// Restores the screen and the console state of the last window opened.
void CloseWindow();
// Restores the console state only; the window stays visible.
void DropWindow();

// Number of open windows (tests).
int OpenWindowCount();

}  // namespace ui
