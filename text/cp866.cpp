/*
 * Converts text between UTF-8 and code page 866, one Unicode character at a time. Cp866ToUnicode
 * alone holds the mapping, with tables for the irregular ranges and offsets for the letters;
 * UnicodeToCp866 searches it backwards, so a changed table entry from 80 up changes both
 * directions. NextUtf8 feeds the way in and AppendUtf8 the way out. The trip is not reversible for
 * bytes 01-1F: their pictures become '?' on the way back.
 */
#include "text/cp866.h"

#include <algorithm>
#include <array>

namespace text {
namespace {

// 00-1F and 7F as the PC display font draws them.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// B0-DF: shades, box drawing and blocks, as in code page 437.
constexpr std::array<char32_t, 48> kBoxGlyphs = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
};

// F0-FF.
constexpr std::array<char32_t, 16> kHighGlyphs = {
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8-FF
};

}  // namespace

char32_t NextUtf8(std::string_view text, size_t* pos) {
  // Needs *pos < text.size(). The lead is consumed even when it is malformed, so a caller's loop
  // moves on with each call.
  auto lead = static_cast<uint8_t>(text[(*pos)++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  uint8_t lower = 0x80;  // the bounds of the byte after the lead
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    // The four narrowed bounds shut out overlong forms (E0, F0), surrogates (ED) and numbers past
    // 10FFFF (F4) at the second byte, before it is consumed.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0xFFFD;
  }
  // Keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. D0 9F gives 10 hex, then
  // 10 << 6 | 1F = U+041F, which is byte 8F in code page 866.
  char32_t ch = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (*pos >= text.size()) return 0xFFFD;
    auto next = static_cast<uint8_t>(text[*pos]);
    // Returns without moving *pos, so the offending byte is read again as a lead.
    if (next < lower || next > upper) return 0xFFFD;
    lower = 0x80;
    upper = 0xBF;
    ch = (ch << 6) | (next & 0x3F);
    ++*pos;
  }
  return ch;
}

void AppendUtf8(std::string* out, char32_t ch) {
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

char32_t Cp866ToUnicode(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  if (byte < 0xB0) return 0x0410 + (byte - 0x80);  // А..я up to п
  if (byte < 0xE0) return kBoxGlyphs[byte - 0xB0];
  if (byte < 0xF0) return 0x0440 + (byte - 0xE0);  // р..я
  return kHighGlyphs[byte - 0xF0];
}

bool UnicodeToCp866(char32_t ch, uint8_t* byte) {
  if (ch >= 0x20 && ch < 0x7F) {
    *byte = static_cast<uint8_t>(ch);
    return true;
  }
  // Starts at 80, so neither 7F nor the pictures below 20 are found; *byte is untouched on
  // failure.
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (Cp866ToUnicode(static_cast<uint8_t>(b)) == ch) {
      *byte = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

std::string Utf8ToCp866(std::string_view utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t ch = NextUtf8(utf8, &pos);
    uint8_t byte = '?';
    if (ch < 0x80) {
      // ASCII bypasses UnicodeToCp866, which refuses control codes; a line feed therefore stays 0A
      // here.
      byte = static_cast<uint8_t>(ch);
    } else if (!UnicodeToCp866(ch, &byte)) {
      byte = '?';
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string Cp866Field(std::string_view utf8, int length) {
  std::string text = Utf8ToCp866(utf8);
  // Cut after the conversion, where a character is one byte, so none is split. A negative length
  // gives an empty field.
  text.resize(static_cast<size_t>(std::max(length, 0)), ' ');
  return text;
}

std::string Cp866ToUtf8(std::string_view bytes) {
  std::string out;
  // Control bytes turn into pictures too: 0A comes out as U+25D9, not as a line end.
  for (char c : bytes) AppendUtf8(&out, Cp866ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace text
