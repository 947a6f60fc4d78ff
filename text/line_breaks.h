// Text broken into lines for a screen or a terminal of a given width.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `text` with each of its lines broken at spaces into lines of at most
// `width` characters (UTF-8 sequences count as one), joined by line_end; a
// word longer than a line stands alone on its line, whole. The line breaks
// text has ("\r\n" or "\n") stay, as line_end.
std::string BreakAtSpaces(const std::string& text, size_t width,
                          const std::string& line_end = "\r\n");

}  // namespace platform
