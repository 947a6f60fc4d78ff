// What the tester tells the user about the line after the end, below the
// fatal message on the user's terminal: an adapter that holds bytes back, and
// a diagnosis when the line never worked or failed too often.
#pragma once

#include <string>
#include <vector>

#include "link/line_counts.h"
#include "serial/com_table.h"
#include "serial/latency_timer.h"

namespace tolv::link {

// Marks that the ECU has answered its identification in this run: FNRq128
// calls it when an answer with data passes its checks (09 09 alone names no
// ECU). The line's diagnosis weighs it.
void NoteEcuIdentified();
// Whether it has (the report says which ECU it was).
bool EcuWasIdentified();

// The live page's log reads a second on an adapter whose latency timer is
// ms (0: none), from the rates measured at a few timers (kLiveRates in
// line_report.cpp, the one table of them), and the most the line carries at
// 38400 Bd.
double LiveRateAt(int ms);
constexpr double kLineLimit = 96.4;

// The note on a latency timer above 2 ms: its value, the live page's rate
// with it, and the command that sets it to 1 ms. Empty for a timer of 2 ms
// or less, or a device without one.
std::string LatencyNote(const serial::LatencyTimer& timer);

// What the diagnosis finds, for a page that says it in its own words: of the
// line, nothing to say, nothing came back (not even the echo), an
// identification answered only without data (`ident_no_data` times), the
// echo but never an answer, or too many answers failed (`failed` of
// `requests`: more than 5% of at least 100, or any while the ECU was never
// identified); more than 5% of the log reads answered without data
// (`log_no_data` of `log_reads`), or old (`stale`); and how often and how
// long the adapter was gone, which is no failure: nothing was sent meanwhile.
struct LineVerdict {
  enum Kind { kNone, kNothingBack, kIdentWithoutData, kEchoOnly, kAnswersFailed } kind = kNone;
  uint64_t failed = 0, requests = 0;
  uint64_t ident_no_data = 0;
  bool log_without_data = false;
  bool old_answers = false;
  uint64_t log_reads = 0, log_no_data = 0, stale = 0;
  uint64_t device_losses = 0, device_absent_ms = 0;
};
LineVerdict JudgeLine(const LineCountsRecord& counts, bool identified);
// A share in percent as the diagnosis writes it: one decimal, none when whole.
std::string PercentText(uint64_t part, uint64_t whole);

// The diagnosis of a run on the line at path, in English: a line for each
// finding of JudgeLine. None after a clean run, nor of the line after one
// that ended before any answer was weighed.
std::vector<std::string> LineDiagnosis(const LineCountsRecord& counts, bool identified,
                                       const std::string& path);

// How COM `port` came to its path, for after a run whose line never worked
// or whose port never opened: which device it was and why (its variable, the
// default, the only USB serial adapter), the adapters present when the
// variable named none of them (with the converters that have no tty, and
// what became of them), and what to do: set the variable, or run
// tolv-doctor. None when the variable named one of the adapters present, or
// there are none to name.
std::vector<std::string> PortChoiceNotes(int port, const serial::PortChoice& choice);

// All of them for COM `port`, for the exit chain to print after the end:
// called by the exit handler once the port is closed.
void AddLineNotes(int port);

// Marks that the COM port could not be opened (missing, unusable, held by
// another program): called before the end that says so.
void NotePortNotOpened();
// For a port that never opened, the notes on how COM `port` came to its
// path, as after a line that never worked; nothing otherwise. Called by the
// exit handler.
void AddPortNotes(int port);

}  // namespace tolv::link
