// The fault memory pages: the stored faults by code and name, a fault's
// description and cause, the live watch while the ECU is asked to clear it,
// and clearing the whole fault memory.
#pragma once

#include <string>

namespace app {

// Runs the pages until the user leaves with ESC.
void FaultPage();

// Reads the fault memory (until it answers), draws the page's background and
// lists the 16 lowest stored faults.
void BuildFaultList();

// Writes text word-wrapped to the console window's width minus 3, each line
// after the first indented by two spaces.
void WriteWrapped(std::string text);

}  // namespace app
