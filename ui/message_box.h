#pragma once

#include <cstdint>
#include <string>

#include "term/keyboard.h"

namespace ui {

// Shows text in a double frame at column x, row y (its first character),
// waits for a key (one typed before counts), restores the screen and returns
// the key whole: ch 0 for an extended key, with its scan code beside it.
tolv::term::Key MessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                           const std::string& footer, const std::string& text);

// The box drawn with its window left open (the box's row is the console
// window, the cursor hidden); CloseWindow removes it. False, with nothing
// drawn and no window opened, when text is empty or the box would leave the
// screen.
bool OpenMessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                    const std::string& footer, const std::string& text);

}  // namespace ui
