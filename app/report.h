// The report for the customer, TOLV_REPORT=FILE.html: one self-contained
// page (no script, nothing fetched, every text escaped, UTF-8) laid out to
// print on A4, in the screens' language: when and with what the session ran,
// the ECU's identification, the line's health, the faults as first read,
// each watch and clear and how it ended, the faults at the end, and each
// live value's lowest, highest and last reading. Written whole, after the
// link has closed, however the tester ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/records.h"
#include "link/line_counts.h"
#include "platform/adapters.h"

namespace app {

// Opens the file named by TOLV_REPORT (or the session's report.html) and
// arranges for the page on every way out. False with one line in why when
// it cannot be created.
bool StartReport(std::string* why);

// What the fault pages did, as they did it: a reading of the fault memory
// (the numbers of the faults stored), a watch of one fault that ended with
// it cleared (the list's `*`) or set again, a clear of all faults confirmed.
void ReportFaultList(const std::vector<uint16_t>& faults);
void ReportWatch(uint16_t fault, bool stayed_cleared);
void ReportClearAll();

// A live value over the session, as the page showed it.
struct ValueSpan {
  bool seen = false;
  double low = 0, high = 0;
  std::string low_text, high_text, last_text;
};

// One thing the fault pages did: read the fault memory (the faults stored),
// watch a fault (cleared: it stayed cleared), clear all faults.
struct FaultStep {
  enum Kind { kReading, kWatch, kClearAll } kind = kReading;
  int64_t at = 0;                // since the port was opened
  std::vector<uint16_t> faults;  // a reading
  uint16_t fault = 0;            // a watch
  bool cleared = false;          // a watch
};

// Everything the page shows, gathered.
struct ReportFacts {
  std::string started;  // local time, ISO 8601
  std::string version;  // the tester's
  int com = 1;
  std::string device;
  platform::SerialAdapter adapter;  // name empty: no USB adapter
  bool identified = false;
  EcuIdentRecord ident;
  std::string operating_hours;  // as the page shows it; empty when no value was recorded
  tolv::link::LineCountsRecord counts;
  std::vector<std::string> diagnosis;
  std::vector<FaultStep> steps;   // in order
  std::vector<ValueSpan> values;  // rows 2 to ParamRowCount, from [0]
  std::vector<std::string> recording_notes;
};

// The page of facts.
std::string ReportPage(const ReportFacts& facts);

// How a fault of the first reading ended, by the steps after it: cleared
// (gone at the last reading, or a watch that left it cleared), came back (set
// again after a clear was asked for, as a fault whose cause stays does), or
// stored (never cleared).
enum class FaultOutcome { kCleared, kCameBack, kStored };
FaultOutcome OutcomeOf(const std::vector<FaultStep>& steps, uint16_t fault);

// Text made safe for HTML: &, <, >, " and ' escaped, what is not UTF-8 or a
// control character replaced by U+FFFD.
std::string HtmlText(const std::string& utf8);

}  // namespace app
