// The rack position page: the ECU's full version, the operating time and the
// rack positions SRPOS, IRPOS and RPOS, refreshed until a key is pressed.
#pragma once

#include <string>

namespace app {

// "K5-TR V" word 3 "/" word 0 "." word 2 "." word 1 of the identification.
std::string RackPageTitle();

// Runs the page; the upper-cased key that ended it is left in PageCommand.
void RackPage();

}  // namespace app
