// The key decoder: the bytes the terminal sends, each with the time it came,
// become PC keys of the BIOS buffer. A pure function of its input: what it
// needs of the terminal (its character set, the key strings of its terminfo
// entry) is looked up once at start and passed in, so it can be tested and
// fuzzed without a terminal.
//
// Terminals send most PC keys as sequences that begin with ESC, and Alt with a
// key as ESC and the key; the user's own ESC is the same byte. What follows an
// ESC belongs to it only when it came within the escape delay of it: ESC and
// ENTER typed 50 ms apart are two keys, however they are read, and an ESC with
// nothing behind it is ESC alone once the delay is over (KeyDecoderDueNs).
// The sequences known are the terminfo entry's and, whatever TERM says, those
// of xterm (with its modifier forms, ESC [ 1 ; 5 H is Ctrl+Home), VT220, rxvt
// (ESC [ 7 ^ is Ctrl+Home, ESC [ 7 $ Shift+Home, ESC O a Ctrl+Up) and the
// Linux console (ESC [ [ A to E are F1 to F5); any other control sequence is
// thrown away whole, never read as an Alt chord and its bytes as keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "term/key_buffer.h"

namespace tolv::term {

// What follows an ESC within this long belongs to it.
constexpr int64_t kEscapeDelayNs = 25'000'000;

// What the decoder knows of the terminal.
struct KeyInput {
  // Typed characters come in UTF-8, or in a character set of one byte each,
  // whose bytes 80-FF are then these characters in Unicode (0: none).
  bool utf8 = true;
  char32_t high[128] = {};
  // The key strings of the terminal's terminfo entry, each beginning with
  // ESC, and the PC keys they stand for. They win over the common sequences.
  struct Sequence {
    std::string bytes;
    KeyEvent key;
  };
  std::vector<Sequence> sequences;
};

// What the decoder holds between bytes: an ESC and what came within the delay
// after it, or the first bytes of a character in UTF-8.
struct KeyDecoder {
  static constexpr int kRoom = 16;
  uint8_t held[kRoom] = {};
  int length = 0;     // bytes held; past kRoom only counted (a sequence that is no key)
  int64_t since = 0;  // when the first byte held came
};

// One byte gives at most this many keys (a held ESC sequence decided by the
// byte's lateness, two ESCs, and the byte's own).
constexpr int kMostKeysAByte = 4;
struct DecodedKeys {
  KeyEvent keys[kMostKeysAByte] = {};
  int count = 0;
};

// One byte of the terminal that came at at_ns (monotonic): the keys it
// completes go to *out, in the order typed. Bytes that came before it must
// have been fed before it.
void FeedKeyByte(KeyDecoder* decoder, const KeyInput& input, uint8_t byte, int64_t at_ns,
                 DecodedKeys* out);

// When what the decoder holds is decided by time alone (its first byte's time
// and the escape delay), -1 when it holds nothing that waits for time.
int64_t KeyDecoderDueNs(const KeyDecoder& decoder);

// Decides what is held once now_ns has reached its due time: an ESC alone is
// ESC, two are two ESC keys, ESC [ and ESC O the Alt chords of [ and O, a
// terminfo key string that a longer one begins with that key; a sequence cut
// short is thrown away. Nothing happens before the due time.
void FlushDueKeys(KeyDecoder* decoder, const KeyInput& input, int64_t now_ns, DecodedKeys* out);

// A typed character (Unicode) as the PC key that types it: control
// characters as ENTER, BS, TAB, ESC and the Ctrl letters, the others as their
// code page 866 byte with the key's scan code. False (key untouched) for a
// character code page 866 lacks.
bool DecodeCharacter(char32_t ch, KeyEvent* key);

}  // namespace tolv::term
