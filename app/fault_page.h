// The fault memory pages: the stored faults by code and name, a fault's
// description and cause, the live watch while the ECU is asked to clear it,
// and clearing the whole fault memory.
#pragma once

namespace app {

// Runs the pages until the user leaves with ESC.
void FaultPage();

}  // namespace app
