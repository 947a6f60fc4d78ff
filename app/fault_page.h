// The fault memory pages: the stored faults by code and name, a fault's
// description and cause, the live watch while the ECU is asked to clear it,
// and clearing the whole fault memory.
#pragma once

#include <string>
#include <vector>

#include "link/link.h"

namespace app {

// Runs the pages until the user leaves with ESC.
void FaultPage(tolv::link::Link& link);

// Reads the fault memory until the ECU has repeated itself with data (see
// fault_reads.h), draws the page's background and lists the 16 lowest
// stored faults. With the live page under the page, its values blank after
// a second without log data while the reads bring none. False, with nothing
// drawn, when ESC or the end came first.
bool BuildFaultList(tolv::link::Link& link, bool over_live_page);

// Writes text word-wrapped to the console window's width minus 3, each line
// after the first indented by two spaces (WrappedLines).
void WriteWrapped(std::string text);

// The lines of WriteWrapped for lines of `length` characters: each breaks
// after its last space within the line (never in the indent), a word longer
// than the line breaks hard at the line's end. A line too short to hold
// text after the indent ends the text there; length < 1 gives no line.
std::vector<std::string> WrappedLines(std::string text, int length);

}  // namespace app
