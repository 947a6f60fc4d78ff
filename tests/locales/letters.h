// The letters of a script in a UTF-8 text: where the English report or the
// English texts would show a Russian letter they must not.
#pragma once

#include <string>

namespace test_locales {

// Where the first Cyrillic letter (U+0400 to U+04FF) stands in text, or npos.
inline size_t FirstCyrillic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xD0 && c <= 0xD3 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace test_locales
