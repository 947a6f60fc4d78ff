// The report a customer signs: one self-contained HTML page (no script,
// nothing fetched, every text escaped, UTF-8) laid out to print on A4, made
// from a session's record alone, by the tester at the end of a run
// (TOLV_REPORT) and by tolv-report at any time after; the same record gives
// the same page, byte for byte.
//
// First the customer's part: the workshop, the vehicle and the customer, the
// date with the start and the end, the ECU, the faults found and how each
// ended, what was done (each watch and clear of all faults with its clock
// time and outcome), the faults at the end, the values' ranges over the
// session, the marks, the remarks and the lines to sign. Then, on a page of
// its own, the technician's: the tester, the port and the adapter, the
// line's health and its diagnosis, each reading of the fault memory, the
// recordings. Russian, as the screens are, or English.
#pragma once

#include <string>
#include <vector>

#include "recordings/session_record.h"

namespace recordings {

enum class Language { kRussian, kEnglish };

// The language a name asks for: "ru" or "en"; false for any other.
bool LanguageNamed(const std::string& name, Language* language);

// The page of a session's record.
std::string ReportPage(const SessionRecord& record, Language language);

// How a fault ended, by the steps of the session: a watch left it cleared
// (the list's `*`); a reading after a clear no longer had it; it was set
// again after a clear was asked for (as a fault whose cause stays); it was
// never cleared; it went from the memory with no clear asked for; a clear of
// all faults was asked for and no reading came after it.
enum class FaultOutcome {
  kStayedCleared,
  kCleared,
  kCameBack,
  kNotCleared,
  kWentAway,
  kNotChecked
};
FaultOutcome OutcomeOf(const std::vector<FaultStep>& steps, int fault);

// Every fault any reading found, in the order of their bits.
std::vector<int> FaultsFound(const std::vector<FaultStep>& steps);

// Whether the session saw the fault come and go: a reading named it so, or
// a watch saw it set again after it had read clear.
bool SeenIntermittent(const std::vector<FaultStep>& steps, int fault);

// The faults at the end: the last reading that brought data, with every
// later watch's outcome applied (a fault a watch left cleared is not there,
// one it saw set again is). Unknown when no reading brought data, or a clear
// of all faults came after the last one.
struct FaultsAtEnd {
  enum Known { kKnown, kNeverRead, kNotReadAfterClear } known = kNeverRead;
  std::vector<int> faults;
};
FaultsAtEnd FaultsAtTheEnd(const std::vector<FaultStep>& steps);

// Text made safe for HTML: &, <, >, " and ' escaped, and what could move a
// cursor or is not UTF-8 made printable (text/printable.h).
std::string HtmlText(const std::string& utf8);

}  // namespace recordings
