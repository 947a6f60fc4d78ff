// A folder per session, TOLV_SESSIONS=DIR: each run gets DIR/YYYY-MM-DDTHH-MM-SS/
// (with -2, -3... when two start in the same second) holding line.trace,
// values.csv, report.html and session.txt: the tester's version, the device
// and its adapter, the ECU, the exit status and the notes printed after the
// end. Nothing in DIR is ever overwritten. A recording whose own variable
// names a file goes there instead, and session.txt says where.
#pragma once

#include <string>

namespace app {

// Makes the session's folder (DIR itself too, when it is not there) and
// arranges for session.txt as the very last thing written on every way out;
// call it before the recordings start. True when TOLV_SESSIONS is unset or
// empty, or the folder is made. False with one line in why (the variable,
// the path, the reason) when it cannot be made.
bool StartSession(std::string* why);

}  // namespace app
