// The character set the terminal shows and types in, from the locale's
// character type (LC_CTYPE): UTF-8; or the locale's own where that is a set
// of one byte a character holding every character the screens are made of
// (KOI8-R, CP866: the Cyrillic letters, the frames, the degree sign). A
// locale without a character set of its own (C, POSIX: ASCII) takes a UTF-8
// character type, as nearly every terminal now shows UTF-8. Any other set
// (CP1251, ISO-8859-5) would show garbage: the tester does not start.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tolv::term {

struct Codeset {
  std::string name;  // as the C library names it: UTF-8, KOI8-R, IBM866
  bool utf8 = true;
  // Each code page 866 byte as the terminal shows it, one column each; a
  // byte the set lacks as its nearest ASCII (the arrows) or '?'.
  std::array<std::string, 256> glyphs;
  // Bytes 80-FF of a one-byte set as the characters they type (0: none).
  char32_t high[128] = {};
};

// Takes the character type of the user's locale (LC_CTYPE alone; numbers and
// the rest stay "C") and the terminal's character set from it. False with a
// one-line reason naming what is needed when the screens cannot be shown in
// it, or when a UTF-8 character type is needed and none is installed.
bool TakeCodeset(Codeset* codeset, std::string* why);

// Makes the character type (LC_CTYPE) UTF-8 where it is not: the first of
// `candidates` that the system accepts with the UTF-8 character set. The
// rest of the locale stays as the user set it. False when none can be set;
// the character type is then as it was found.
bool TakeUtf8CharacterType(const std::vector<std::string>& candidates);

// The code page 866 bytes the screens are made of: printable ASCII, the
// Cyrillic letters (Ё and ё too), the shades, frames and blocks, the degree
// sign. A one-byte character set must hold them all.
bool ScreenGlyph(unsigned char byte);

}  // namespace tolv::term
