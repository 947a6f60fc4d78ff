// The terminal's character set, from the locale's character type, through
// the C library's own conversion (wcrtomb, mbrtowc: glibc's iconv tables).
#include "term/codeset.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "text/cp866.h"

namespace tolv::term {
namespace {

bool CodesetIsUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The character set glibc gives the C and POSIX locales, and a locale that
// could not be set.
bool CodesetIsAscii() {
  return std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0;
}

// The UTF-8 locales to try for the character type: C.UTF-8 (glibc has it),
// the user's own language in UTF-8, then English.
std::vector<std::string> Utf8Locales() {
  std::vector<std::string> names = {"C.UTF-8", "C.utf8"};
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr) {
    const std::string name = current;
    const std::string language = name.substr(0, name.find_first_of(".@"));
    if (!language.empty() && language != "C" && language != "POSIX") {
      names.push_back(language + ".UTF-8");
    }
  }
  names.push_back("en_US.UTF-8");
  return names;
}

// A glyph the set lacks, in ASCII: the arrows of the pick list's scroll
// marks as the nearest, anything else as '?'.
std::string StandIn(unsigned char byte) {
  switch (byte) {
    case 0x18:
      return "^";
    case 0x19:
      return "v";
    case 0x1A:
      return ">";
    case 0x1B:
      return "<";
    default:
      return "?";
  }
}

// The glyphs and the typed characters of the locale's one-byte character
// set. False when it lacks a glyph the screens are made of.
bool OneByteSet(Codeset* c) {
  bool whole = true;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char32_t glyph = text::Cp866ToUnicode(byte);
    char out[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t n = glyph < 0x20 || glyph == 0x7F
                         ? static_cast<size_t>(-1)
                         : std::wcrtomb(out, static_cast<wchar_t>(glyph), &state);
    // A glyph of one byte, and not a control code of the set.
    const bool shown = n == 1 && (static_cast<unsigned char>(out[0]) >= 0x20) &&
                       static_cast<unsigned char>(out[0]) != 0x7F;
    c->glyphs[byte] = shown ? std::string(out, 1) : StandIn(byte);
    if (!shown && ScreenGlyph(byte)) whole = false;
  }
  for (int b = 0x80; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    wchar_t ch = 0;
    std::mbstate_t state{};
    const size_t n = std::mbrtowc(&ch, &in, 1, &state);
    c->high[b - 0x80] = n == 1 && ch >= 0xA0 ? static_cast<char32_t>(ch) : 0;
  }
  return whole;
}

}  // namespace

bool ScreenGlyph(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xF1) || byte == 0xF8;
}

bool TakeUtf8CharacterType(const std::vector<std::string>& candidates) {
  if (CodesetIsUtf8()) return true;
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  const std::string user_ctype = found != nullptr ? found : "C";
  for (const std::string& name : candidates) {
    if (std::setlocale(LC_CTYPE, name.c_str()) != nullptr && CodesetIsUtf8()) return true;
  }
  std::setlocale(LC_CTYPE, user_ctype.c_str());
  return false;
}

bool TakeCodeset(Codeset* codeset, std::string* why) {
  Codeset c;
  // The character type alone: the terminal's bytes are all the tester takes
  // from the user's locale. Numbers, dates and collation stay "C", so a
  // locale that writes a decimal comma changes nothing on the screens.
  std::setlocale(LC_CTYPE, "");
  c.name = nl_langinfo(CODESET);
  if (CodesetIsAscii() && !TakeUtf8CharacterType(Utf8Locales())) {
    *why = "the locale's character set is not UTF-8 and no UTF-8 locale (C.UTF-8) is installed";
    return false;
  }
  if (CodesetIsUtf8()) {
    c.name = "UTF-8";
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<char>(b);
      c.glyphs[static_cast<size_t>(b)] = text::Cp866ToUtf8(std::string_view(&byte, 1));
    }
    *codeset = c;
    return true;
  }
  c.utf8 = false;
  if (MB_CUR_MAX != 1 || !OneByteSet(&c)) {
    // One line on an 80-column terminal, with "tolv: " in front.
    *why = "the locale's " + c.name + " cannot show the screens; use a UTF-8 or KOI8-R locale";
    return false;
  }
  *codeset = c;
  return true;
}

}  // namespace tolv::term
