// The keyboard: a BIOS-style buffer of (character code, scan code) pairs,
// 15 deep, filled from the terminal (terminal.h) or by tests.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct KeyEvent {
  uint8_t ch;    // character code; 0 for an extended key
  uint8_t scan;  // PC scan code
};

constexpr int kKeyBufferSize = 15;

// Scan codes of the PC keyboard.
namespace scan {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B, kF8 = 0x42, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kCtrlEnd = 0x75, kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84;
}  // namespace scan

// Puts a key at the buffer's tail; false (and the key dropped) when full.
bool PushKey(KeyEvent key);
// Number of keys waiting in the buffer (not counting a held-back scan code).
int KeysWaiting();
// The BIOS look: the key at the buffer's head without taking it. Pulls
// pending terminal input in first. Does not see a held-back scan code.
bool PeekBiosKey(KeyEvent* key);

// The console's key reader. KeyPressed: a key waits, in the buffer or as the
// held-back scan code of an extended key. ReadKey waits for a key and returns
// its character code; for an extended key 0, and the scan code on the next
// call. Both act on a pending Ctrl-C first and present the screen before
// waiting.
bool KeyPressed();
uint8_t ReadKey();

// Blocks until a key waits (in the buffer or as a held-back scan code)
// without taking it; presents the screen first and acts on a pending Ctrl-C.
void WaitForKey();
// The scan code that ReadKey holds back after returning 0 for an extended
// key, without taking it; false when none is held back.
bool HeldScanCode(uint8_t* scan);

// Throws away the scan code that ReadKey holds back after returning 0 for an
// extended key, so that a key read and ignored is gone whole. Nothing
// happens when none is held back.
void DropHeldScanCode();

// Reads a line with echo until ENTER; returns it without the ENTER. Returns at
// once (empty) while the program ends on SIGTERM or SIGHUP.
std::string ReadLine();

// Empties the buffer and the held-back scan code (tests).
void ResetKeyboard();

}  // namespace platform
