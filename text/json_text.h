// Pieces of JSON text as the programs write them by hand: strings, and
// numbers given as the text a page shows.
#pragma once

#include <string>
#include <string_view>

namespace text {

// utf8 as a JSON string, quotes included: the quote, the backslash and the
// control characters escaped, what is not UTF-8 replaced by U+FFFD, so that
// the text is always valid JSON and valid UTF-8.
std::string JsonString(std::string_view utf8);
void AppendJsonString(std::string* out, std::string_view utf8);

// Whether text is a number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?
// with an optional exponent. "780.0" and "-1.250" are; " 1", "1.", ".5",
// "nan" and "00" are not.
bool IsJsonNumber(std::string_view text);
// A value as the page shows it: the number as it stands when it is one,
// null when the text is empty (nothing shown), else the text as a string.
void AppendJsonValue(std::string* out, std::string_view text);

}  // namespace text
