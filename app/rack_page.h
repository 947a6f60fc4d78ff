// The rack position page: the ECU's full version, the operating time and the
// rack positions SRPOS, IRPOS and RPOS, refreshed until a key is pressed.
#pragma once

#include <cstdint>
#include <string>

#include "app/records.h"
#include "link/link.h"

namespace app {

// "K5-TR V" word 3 "/" word 0 "." word 2 "." word 1 of the identification.
std::string RackPageTitle(const EcuIdentRecord& ident);

// Runs the page and returns the upper-cased key that ended it, the live
// page's next command (0 for an extended key, or when the end was asked for).
uint8_t RackPage(tolv::link::Link& link, EcuRecords& records);

}  // namespace app
