// Code page 866: the PC's Cyrillic character set, as the screen shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The glyph that a byte shows on the PC display, in Unicode. The control range
// 00-1F and 7F show as the display font's pictures (18 is an up arrow, 19 a
// down arrow), not as control codes.
char32_t Cp866ToUnicode(uint8_t byte);

// The code page 866 byte of a Unicode character; false when it has none.
// Printable ASCII maps to itself; the display pictures of 00-1F are not
// looked up (a typed character never becomes a control code).
bool UnicodeToCp866(char32_t ch, uint8_t* byte);

// UTF-8 text to code page 866 bytes. Characters without a byte become '?'.
std::string Utf8ToCp866(std::string_view utf8);
// UTF-8 text as a record's text field holds it: code page 866, filled with
// spaces to `length` bytes; a longer text keeps its first `length` bytes, as
// a short string does.
std::string Cp866Field(std::string_view utf8, int length);

// Code page 866 bytes to UTF-8, every byte by its display glyph.
std::string Cp866ToUtf8(std::string_view bytes);

// Decodes one UTF-8 sequence at text[*pos] and moves *pos past it. A
// malformed one yields U+FFFD for each maximal part of it, as the WHATWG
// decoder does: a byte that cannot begin a sequence, an overlong form, a
// surrogate or a number past 10FFFF is malformed, and the byte that breaks a
// sequence off begins anew.
char32_t NextUtf8(std::string_view text, size_t* pos);
// Appends a character (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string* out, char32_t ch);

}  // namespace text
