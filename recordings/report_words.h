// The report's own words, in Russian and in English: one record of them per
// language, every member filled, so that neither page can miss a word.
#pragma once

#include <string>
#include <vector>

#include "recordings/report.h"

namespace recordings {

struct ReportWords {
  const char* lang;  // the page's lang attribute
  const char* title;
  const char* job_title;  // before the job number in the title
  const char* telephone;
  // The facts of the session and the vehicle.
  const char* vehicle;
  const char* plate;
  const char* vin;
  const char* mileage;
  const char* customer;
  const char* job;
  const char* date;
  const char* time;
  const char* ecu;
  const char* ecu_silent;
  const char* operating_time;
  const char* hours;
  const char* mechanic;
  // The faults.
  const char* faults_found;
  const char* code;
  const char* bit;
  const char* name;
  const char* description;
  const char* cause;
  const char* outcome;
  const char* no_faults;
  const char* never_read;
  const char* not_read;  // a reading that brought no data
  // What was done.
  const char* done;
  const char* clock;
  const char* action;
  const char* watch;
  const char* clear_all;
  const char* nothing_done;
  // Outcomes.
  const char* stayed_cleared;
  const char* cleared;
  const char* came_back;
  const char* not_cleared;
  const char* went_away;
  const char* not_checked;
  const char* intermittent;
  const char* all_cleared;
  const char* came_back_list;
  const char* clear_not_checked;
  // The faults at the end.
  const char* faults_at_end;
  const char* not_read_after_clear;
  // The values, the marks, the remarks, the signatures.
  const char* ranges;
  const char* parameter;
  const char* lowest;
  const char* highest;
  const char* last;
  const char* unit;
  const char* no_values;
  const char* marks;
  const char* mark;
  const char* key;
  const char* remarks;
  const char* signed_mechanic;
  const char* signed_customer;
  // The technician's part.
  const char* technician;
  const char* tester;
  const char* port;
  const char* adapter;
  const char* latency;
  const char* ms;
  const char* started;
  const char* ended;
  const char* exit_status;
  const char* line_health;
  const char* frames_sent;
  const char* echo_bytes;
  const char* answers_passed;
  const char* answers_failed;
  const char* answers_empty;
  const char* device_losses;
  const char* line_fine;
  const char* readings;
  const char* faults;
  const char* recordings;
  const char* recording;
  const char* file;
  const char* lost;
  const char* none;
};

const ReportWords& WordsOf(Language language);

// The outcome of a fault as the page names it.
const char* OutcomeWord(const ReportWords& w, FaultOutcome outcome);

// The line's diagnosis in the page's language: what the notes after the end
// say, for a run on the device.
std::vector<std::string> DiagnosisLines(const SessionRecord& record, Language language);

// What an exit status means.
std::string ExitStatusText(int status, Language language);

// A session's length from its start and end (ISO 8601 with offsets): "22 мин",
// "1 ч 05 мин"; empty when either cannot be read.
std::string DurationText(const std::string& started, const std::string& ended, Language language);

}  // namespace recordings
