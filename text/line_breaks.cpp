/*
 * Breaks text in two stages: SplitLines cuts it at the line ends it has, and BreakLine fills each
 * piece word by word up to the width. Widths count characters, so Cyrillic in UTF-8 is not broken
 * early.
 */
#include "text/line_breaks.h"

#include <algorithm>
#include <vector>

namespace text {

namespace {

// Characters, not bytes: a UTF-8 continuation byte adds none.
size_t Width(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    // Two separators in a row give an empty part, which lets BreakLine keep double spaces inside a
    // line.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// One line of text broken at its spaces.
std::string BreakLine(const std::string& line, size_t width, const std::string& line_end) {
  std::string out;
  std::string current;
  for (const std::string& word : Split(line, ' ')) {
    // The 1 is the joining space. At width 5, "ab cd ef" keeps "ab cd" (2 + 1 + 2) and moves "ef"
    // down.
    if (!current.empty() && Width(current) + 1 + Width(word) > width) {
      out += current + line_end;
      current = word;
    } else {
      if (!current.empty()) current += ' ';
      current += word;
    }
  }
  return out + current;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) return lines;
    // compare stops at the text's end, so a lone CR there counts as one.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

std::string BreakAtSpaces(const std::string& text, size_t width, const std::string& line_end) {
  std::string out;
  const std::vector<std::string_view> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += line_end;
    out += BreakLine(std::string(lines[i]), width, line_end);
  }
  return out;
}

}  // namespace text
