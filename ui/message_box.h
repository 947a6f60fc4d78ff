#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Shows text in a double frame at column x, row y (its first character),
// waits for a key (one typed before counts), restores the screen and returns
// the key's character code: 0 for an extended key, whose scan code the key
// reader returns next.
uint8_t MessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                   const std::string& footer, const std::string& text);

}  // namespace ui
