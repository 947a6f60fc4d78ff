// A file the tester records into beside its screens (the line trace, the
// live values), named by an environment variable. It is created at start,
// replacing a file that is there, with the user's umask; lines are kept in
// memory and written whole, between exchanges, so a recording never holds
// half a line and never waits on the disk in the middle of an exchange.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct RecordingFile {
  std::string variable;  // the environment variable that names the file
  std::string path;      // empty while the variable is unset or empty
  int fd = -1;
  std::string pending;         // whole lines not yet written
  std::string error;           // why writing stopped; empty while the file takes every line
  uint64_t written_at_ns = 0;  // monotonic time of the last write
};

// Creates (or empties) the file named by the environment variable
// `variable`: a plain path, opened as it stands. True when the variable is unset or empty
// (nothing is recorded) or the file is open. False with one line in why
// naming the variable, the path and the reason when it cannot be created;
// nothing is open then.
bool OpenRecordingFile(const char* variable, RecordingFile* file, std::string* why);

// Whether lines go to a file (it is open and writing has not failed).
bool Recording(const RecordingFile& file);

// Adds one line (without its line end) to those to be written.
void AddLine(RecordingFile* file, std::string_view line);

// Writes the pending lines. A write error stops the recording, keeps the
// reason in file->error, and leaves what was written whole.
void WritePendingLines(RecordingFile* file);
// Writes the pending lines once they fill a batch or the last write is a
// second old. A write can wait on the disk for milliseconds while other
// programs fill it, too long to spend on every exchange.
void WriteLinesWhenDue(RecordingFile* file);

// Writes the pending lines and closes. When writing failed on the way, one
// line naming the variable, the path and the reason goes to stderr.
void CloseRecordingFile(RecordingFile* file);

// A wall-clock moment in local time as ISO 8601 with the UTC offset, e.g.
// 2026-12-22T14:03:11+01:00, or with milliseconds 2026-12-22T14:03:11.123+01:00.
std::string LocalIsoTime(long long seconds, int millis, bool with_millis);
// Now, the same way.
std::string LocalIsoTimeNow(bool with_millis);

}  // namespace platform
