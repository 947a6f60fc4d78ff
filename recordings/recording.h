// The files the tester records into beside its screens (the line trace, the
// live values, the report), each named by an environment variable or found
// in the session's folder, and the one writer that writes them.
//
// A recording never stops the tester. Lines are kept in memory and handed to
// the file whole, a batch at a time, by WriteRecordings: the foreground calls
// it where it has nothing to wait for (after a request has gone out), never
// between an answer and the next frame. What a file cannot take at once (a
// FIFO whose reader is stopped, a full disk) is dropped in whole lines and
// counted; the trace says how much and from when, and so does a note after
// the end. A recording never follows a symlink and never writes into a
// device: only a regular file or a FIFO. A recording whose file's name ends
// in .gz is kept gzip-compressed, each batch a gzip member of its own
// (gzip.h), so the file is whole after every write.
//
// The recordings start all or nothing: every file is checked and opened
// before any is changed (BeginRecordingStart), and a start refused for one
// of them leaves every file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recordings {

// Lines a file could not take, one stretch of them or the run's total.
struct RecordingLoss {
  uint64_t lines = 0;
  uint64_t bytes = 0;
  int64_t from = -1;  // RecordingTime of the first line lost; -1 while none is
  int64_t until = -1;
  int error = 0;  // what the file said (EAGAIN: a reader that did not keep up)
};

struct RecordingFile {
  std::string variable;        // the environment variable that names the file
  std::string path;            // empty while nothing is recorded
  const char* unit = "lines";  // what its lines are to the user ("rows" of a CSV)
  int fd = -1;
  bool fifo = false;           // written without blocking, at most PIPE_BUF bytes a write
  std::string pending;         // whole lines not yet written
  uint64_t written_at_ns = 0;  // monotonic time of the last write
  RecordingLoss losing;        // the stretch being lost now
  RecordingLoss lost;          // everything lost in the run
  bool reserve = false;        // room for the closing lines is set aside on the disk
  bool gzip = false;           // each batch written as a gzip member
  bool whole = false;          // written whole at the end (ReserveWholeRecording)
  bool emptied = true;         // a file that was there has been emptied (see BeginRecordingStart)
};

// The session's folder: from now on a recording whose variable is unset takes
// its file there (TOLV_TRACE line.trace.gz, TOLV_CSV values.csv, TOLV_REPORT
// report.html), created new, never replacing one.
void SetSessionFolder(const std::string& dir);
const std::string& SessionFolder();
// The file a recording of `variable` goes to: the variable's value, else the
// session's file, else empty.
std::string RecordingPath(const char* variable);

// Creates (or empties) the file of the recording named by `variable` (see
// RecordingPath). True when nothing is to be recorded or the file is open.
// False with one line in why naming the variable, the path and the reason
// when it cannot be created, or is a symlink, a directory or a device;
// nothing is open then and nothing was changed.
bool OpenRecordingFile(const char* variable, RecordingFile* file, std::string* why);

// Whether lines go to a file (or, for one written whole, whether it is to be
// written at the end).
bool Recording(const RecordingFile& file);

// Starting the recordings all or nothing. Between the two calls,
// OpenRecordingAt and ReserveWholeRecording check and open files without
// changing any: a file already there is emptied, and the lines added
// meanwhile (a CSV's header row) are written, only by EndRecordingStart(true).
// EndRecordingStart(false) closes every file opened since the start began and
// removes those it created, so that nothing is left as it was not. Meanwhile
// two recordings that name one file (by its path, or a link to it) are refused.
void BeginRecordingStart();
void EndRecordingStart(bool keep);

// A recording written whole at the end by WriteWholeRecording (the report,
// session.json), checked now: not a symlink, a directory or a device; a new
// file can be made in its folder (a read-only folder is refused); a FIFO has
// a reader, and is opened now. False with one line in why, as
// OpenRecordingAt; the file then records nothing.
bool ReserveWholeRecording(const std::string& name, const std::string& path, RecordingFile* file,
                           std::string* why);

// The bytes free to the tester on the filesystem that holds path (a file or
// its folder); -1 when it cannot be told.
long long FreeBytesAt(const std::string& path);
// The filesystem's number for path (its folder's when path is not there); -1
// when it cannot be told.
long long FilesystemOf(const std::string& path);

// Adds one line (without its line end) to those to be written.
void AddLine(RecordingFile* file, std::string_view line);

// Hands the pending lines to the file. A FIFO takes them without blocking, a
// PIPE_BUF of whole lines a write; a regular file in one write once the disk
// has room for them and the closing lines. What is not taken is dropped and
// counted, never a part line.
void WritePendingLines(RecordingFile* file);
// Writes the pending lines once they fill a batch or the last write is a
// second old. A write can wait on the disk for milliseconds while other
// programs fill it, too long to spend on every exchange.
void WriteLinesWhenDue(RecordingFile* file);
// Whether WriteLinesWhenDue would write now, were `more_waiting` lines made
// as well: a module that keeps its records as they came makes its lines only
// then, a second's worth at a time, rather than one at every exchange.
bool LinesDue(const RecordingFile& file, bool more_waiting);

// Writes the pending lines, then `closing` (whole lines, into the room set
// aside for them), and closes. What the run lost becomes a note after the end.
// Its totals stay for LossTotals.
void CloseRecordingFile(RecordingFile* file, std::string_view closing = {});

// The one writer: a recording's module registers how it brings its lines to
// its file (its own batches, when due); WriteRecordings runs them all.
void AddRecordingWriter(void (*write_when_due)());
void WriteRecordings();

// A stretch of lost lines has ended (a write went through again, or the
// file closes): the trace registers how it says so.
void SetLossListener(void (*listener)(const RecordingFile& file, const RecordingLoss& loss));
// The trace's comment on a stretch of lost lines.
std::string LossComment(const RecordingFile& file, const RecordingLoss& loss);
// The trace's closing comments: for each recording that lost lines in the
// run, `# lost in all NAME N lines B bytes from T to T: reason`, a line each.
std::string LossTotals();
// The lines the recording of `variable` lost in the run so far.
uint64_t LostLines(const std::string& variable);
// Forgets the totals of earlier recordings: the trace, which starts first,
// begins a run's with it.
void ForgetLossTotals();
// The note after the end on what a recording lost in the run; empty when none.
std::string LossNote(const RecordingFile& file);

// The recordings' time base: the moment the port was opened. RecordingTime is
// the nanoseconds since (0 before).
void SetRecordingTimeBase(uint64_t monotonic_ns);
int64_t RecordingTime();
// Nanoseconds as the recordings write seconds: 12.345678.
std::string RecordingSeconds(int64_t ns);
void AppendRecordingSeconds(std::string* out, int64_t ns);

// A wall-clock moment in local time as ISO 8601 with the UTC offset, e.g.
// 2026-12-22T14:03:11+01:00, or with milliseconds 2026-12-22T14:03:11.123+01:00.
std::string LocalIsoTime(long long seconds, int millis, bool with_millis);
// Now, the same way.
std::string LocalIsoTimeNow(bool with_millis);

// Creates the file at path for a recording shown to the user as `name`, as
// OpenRecordingFile does; with `fresh` it must not be there yet.
bool OpenRecordingAt(const std::string& name, const std::string& path, bool fresh,
                     RecordingFile* file, std::string* why);

// Writes text as the whole of a recording's file (the report, session.json)
// and closes it: a new file beside it, written whole and renamed over the old
// one, so that the old file stays as it was when the disk has no room; a
// FIFO gets it in a bounded wait for its reader. True when written; else why
// says so (the name, the path, the reason).
bool WriteWholeRecording(RecordingFile* file, const std::string& text, std::string* why);

}  // namespace recordings
