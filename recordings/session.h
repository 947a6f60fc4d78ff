// The session's files, started all or nothing, and its record at the end.
//
// TOLV_SESSIONS=DIR gives each run a folder DIR/YYYY-MM-DDTHH-MM-SS/ (with
// -2, -3... when two start in the same second) holding line.trace.gz,
// values.csv, report.html and session.json; nothing in DIR is ever
// overwritten, and a recording whose own variable names a file goes there
// instead. session.json holds every fact of the session (session_record.h);
// without a session folder it stands beside TOLV_REPORT's page. The report
// is made from it, in Russian or, with TOLV_REPORT_LANG=en, in English.
#pragma once

#include <string>

#include "app/records.h"
#include "recordings/report.h"
#include "recordings/session_record.h"

namespace recordings {

// Starts every recording of the run: the session's folder, the trace, the
// CSV, the report and session.json. Every path is checked and every file
// opened before any is changed; true when all are (or none is asked for).
// False with one line in why when one of them cannot be: then every file is
// as it was and no session folder is left behind. The workshop's and the
// vehicle's facts are read here; what is wrong with them becomes a note
// after the end, never a refusal; so does too little free space for an hour
// of recordings.
bool StartRecordings(std::string* why);

// The language TOLV_REPORT_LANG asks for (ru when unset or empty). False
// with one line in why for any other value.
bool ReportLanguageFromEnvironment(Language* language, std::string* why);

// The COM port the run uses (1 until told): the start-up tells it once the
// port is chosen.
void NoteSessionPort(int port);
// The ECU that answered the identification: the connection tells it.
void NoteSessionEcu(const app::EcuIdentRecord& ident);

// The session's record as it stands now, with exit status and end time.
SessionRecord SessionSoFar(int exit_status);

}  // namespace recordings
