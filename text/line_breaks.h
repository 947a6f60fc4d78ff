// Text broken into lines for a screen or a terminal of a given width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The lines of text: CR, LF and a CR LF pair each end one; the last is what
// follows the last end (empty when text ends with one). Views into text.
std::vector<std::string_view> SplitLines(std::string_view text);

// `text` with each of its lines broken at spaces into lines of at most
// `width` characters (UTF-8 sequences count as one), joined by line_end; a
// word longer than a line stands alone on its line, whole. The line breaks
// text has (SplitLines) stay, as line_end.
std::string BreakAtSpaces(const std::string& text, size_t width,
                          const std::string& line_end = "\r\n");

}  // namespace text
