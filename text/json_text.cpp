/*
 * Writes strings and ready-made number texts as JSON. AppendJsonValue picks the form: null for
 * empty text, the bare text where IsJsonNumber accepts it, and otherwise a string through
 * AppendJsonString, which decodes and re-encodes each character so that malformed bytes come out
 * as U+FFFD.
 */
#include "text/json_text.h"

#include <cstdio>

#include "text/cp866.h"

namespace text {

namespace {

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips the digits at text[*i]; false when there is none.
bool Digits(std::string_view text, size_t* i) {
  const size_t from = *i;
  while (*i < text.size() && Digit(text[*i])) ++*i;
  return *i > from;
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view utf8) {
  out->push_back('"');
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t ch = NextUtf8(utf8, &pos);
    switch (ch) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (ch < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(ch));
          out->append(escaped);
        } else {
          AppendUtf8(out, ch);
        }
    }
  }
  out->push_back('"');
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  AppendJsonString(&out, utf8);
  return out;
}

bool IsJsonNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    // A leading zero stands alone: in "00" the second digit is left over and the check at the end
    // fails.
    ++i;
  } else if (!Digits(text, &i)) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!Digits(text, &i)) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!Digits(text, &i)) return false;
  }
  // Anything left over, such as a space or a unit, makes it no number.
  return i == text.size();
}

void AppendJsonValue(std::string* out, std::string_view text) {
  if (text.empty()) {
    out->append("null");
  } else if (IsJsonNumber(text)) {
    out->append(text);
  } else {
    AppendJsonString(out, text);
  }
}

}  // namespace text
