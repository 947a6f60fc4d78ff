// The live values as CSV, TOLV_CSV=FILE: a header row (wall_time, then each
// row of the live page by its name with the unit in brackets, then the
// operating time), then one row for every answered log read of the live
// page, redrawn or not: the local wall-clock time in ISO 8601 with
// milliseconds, then each value exactly as the page shows it, blanks
// trimmed. UTF-8.
#pragma once

#include <string>

#include "app/records.h"

namespace app {

// Creates the file named by TOLV_CSV (nothing to do when it is unset or
// empty) and arranges for its last rows on every way out. False with one line
// in why (the variable, the path, the reason) when it cannot be created.
bool StartLiveCsv(std::string* why);

// The row of the log block just read (LogBuffer, with EcuStatus), after the
// header on the first call; written to the file between exchanges, in
// batches (see WriteLinesWhenDue).
void RecordLiveValues();

// The header of the rows the page shows (ParamRowCount of them).
std::string LiveCsvHeader();
// One row: the wall time as given, then the page's texts of log and status.
std::string LiveCsvRow(const std::string& wall_time, const LogBufferRecord& log,
                       const EcuStatusRecord& status);

}  // namespace app
