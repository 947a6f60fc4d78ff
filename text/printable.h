// Text from outside the tester (a device path, a workshop's address, a
// customer's name) made safe for a record: every file the tester writes
// holds it on one line, as UTF-8, and a reader sees what was there.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The text with each control character (00-1F, 7F) and each byte that is not
// part of a valid UTF-8 character written as \xNN (upper-case hex):
// "/dev/tty\x1B[2J" stays readable and can never move a cursor or end a
// line. Valid UTF-8 without control characters comes back as it was, so a
// text made printable once stays as it is when it is made so again.
std::string PrintableText(std::string_view text);

// The length of the valid UTF-8 character (shortest form, no surrogate, at
// most U+10FFFF) that starts text[at], or 0 when none does.
size_t Utf8CharLength(std::string_view text, size_t at);

}  // namespace text
