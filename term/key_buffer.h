// The BIOS-style key buffer: (character code, scan code) pairs, 15 deep. The
// terminal fills it; the console's key reader (keyboard.h) takes from it.
#pragma once

#include <cstdint>

namespace tolv::term {

struct KeyEvent {
  uint8_t ch;    // character code; 0 for an extended key
  uint8_t scan;  // PC scan code
};

constexpr int kKeyBufferSize = 15;

// The character code of ESC, as the pages compare it; its scan code is
// scan::kEscape.
constexpr uint8_t kEsc = 0x1B;

// Scan codes of the PC keyboard.
namespace scan {
constexpr uint8_t kEscape = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B, kF8 = 0x42, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kCtrlEnd = 0x75, kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84;
}  // namespace scan

// Puts a key at the buffer's tail; false (and the key dropped) when full.
bool PushKey(KeyEvent key);
// Number of keys waiting in the buffer.
int KeysWaiting();
// The key at the buffer's head: PeekBufferedKey leaves it there,
// TakeBufferedKey takes it. Both false, `key` untouched, when none waits.
bool PeekBufferedKey(KeyEvent* key);
bool TakeBufferedKey(KeyEvent* key);
// Empties the buffer.
void ClearKeyBuffer();

}  // namespace tolv::term
