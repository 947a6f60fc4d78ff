// A framed, multi-column list with a moving bar, scrolling and search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

constexpr uint8_t kKeepOnScreen = 0x80;  // Mode bit 7: drop the window at the end

// SearchMode, the low seven bits of Mode.
constexpr uint8_t kSearchNone = 0;         // typed characters are ignored
constexpr uint8_t kSearchInitial = 1;      // a character jumps to the next item it begins
constexpr uint8_t kSearchInitialPick = 2;  // as 1; the only item it begins is picked at once
constexpr uint8_t kSearchPrefix = 3;     // a typed prefix; a character matching nothing is dropped
constexpr uint8_t kSearchPrefixNew = 4;  // 4 and up: as 3, but such a text stays, no item current

// Items are std::string objects where the caller keeps them: item i lies at
// (const char*)items + (i - 1) * item_stride bytes. The list reads them in
// place and never copies them.
void PickList(uint8_t x, uint8_t y, uint8_t item_width, uint8_t rows, uint8_t columns,
              const std::string* items, int16_t first_index, std::ptrdiff_t item_stride,
              int16_t last_index, const std::string& title, const std::string& footer,
              uint8_t frame_style, uint8_t mode, int16_t& top_index, int16_t& current_index,
              uint8_t& exit_key);

// The search text as the last list left it.
const std::string& SearchText();

}  // namespace ui
