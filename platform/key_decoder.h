// The key decoder: one input of the terminal library (a character or a key
// code) becomes a PC key of the BIOS buffer. A pure function: the only
// terminal facts it needs, the codes of the Ctrl variants, are looked up once
// at start and passed in, so it can be tested and fuzzed without a terminal.
#pragma once

#include <cstdint>

#include "platform/key_buffer.h"

namespace platform {

// Key codes that terminfo assigns to Ctrl+Home, Ctrl+End, Ctrl+PgUp and
// Ctrl+PgDn; the numbers differ between terminals. 0: the terminal has none.
struct CtrlKeyCodes {
  int home = 0;
  int end = 0;
  int page_up = 0;
  int page_down = 0;
};

// One input: is_key_code is true for a function key code of the terminal
// library (wget_wch's KEY_CODE_YES), false for a typed character in Unicode.
// Returns false (key untouched) for input without a PC key: unknown key
// codes, and characters that code page 866 lacks.
bool DecodeKey(bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl, KeyEvent* key);

// Terminals send Alt+key as ESC followed by the key. An input that follows
// the ESC within the terminal's escape delay makes the two the PC's Alt
// chord: an extended key, 0 and the key's scan code (Alt+F: 0, 21 hex). A
// chord whose key has no scan code is no key. ESC followed by ESC is no
// chord but two ESC keys. The decoder holds the ESC until the next input, or
// the end of the terminal's input once the delay is over (the terminal
// keeps the time), shows which it is.
//
// ESC [ and ESC O begin a control sequence that the terminal library did not
// know (its terminal description lacks the key): the common xterm and VT220
// ones for the PC keys (ESC [ 1 9 ~ is F8, ESC [ 6 ~ PgDn, ESC O P F1) are
// read as those keys; any other is thrown away whole, up to its final byte.
// ESC [ or ESC O with nothing after it at once is the Alt chord of [ or O.
struct KeyDecoder {
  bool esc_held = false;
  char introducer = 0;  // '[' or 'O' while a sequence is being read; 0 otherwise
  uint8_t length = 0;   // parameter and intermediate bytes so far
  char bytes[8] = {};   // the first of them; a longer sequence is no PC key
};

// One input as DecodeKey takes it, with the ESC held back. True with *key
// when the input completes a PC key; *key is untouched otherwise.
bool FeedKey(KeyDecoder* decoder, bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl,
             KeyEvent* key);
// The terminal has nothing more to give at once: a held ESC is ESC alone,
// ESC [ and ESC O their Alt chords, a sequence begun and not ended is thrown
// away. True with *key where that is a key; *key is untouched otherwise.
bool FlushKey(KeyDecoder* decoder, KeyEvent* key);

}  // namespace platform
