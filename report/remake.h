// What tolv-report does: a session's report made anew from its folder's
// session.json alone, at any time after the run, with facts given
// afterwards, in either language.
#pragma once

#include <string>
#include <vector>

#include "recordings/report.h"
#include "recordings/session_record.h"

namespace report {

// The facts of the vehicle given on the command line; empty: not given.
struct GivenFacts {
  recordings::VehicleFacts vehicle;
};

struct Remake {
  std::string folder;  // the session's folder
  std::string output;  // -o: a file, "-" for stdout, empty for the session's report
  recordings::Language language = recordings::Language::kRussian;
  GivenFacts given;
  bool save = false;  // --save: the facts given go into session.json too
};

inline constexpr int kRemade = 0;
inline constexpr int kNoSession = 1;  // no readable session.json, or of a newer schema

// Reads FOLDER/session.json into record. False with one line in why (the
// file and the reason) when it is missing, unreadable, not a session's
// record, or of a newer schema.
bool LoadSession(const std::string& folder, recordings::SessionRecord* record, std::string* why);

// Each vehicle fact from what was given, else the record's, else the
// TOLV_VEHICLE_* variables'; the workshop's from the record, else its file.
// What is wrong with the variables or the file is added to notes.
void FillFacts(const GivenFacts& given, recordings::SessionRecord* record,
               std::vector<std::string>* notes);

// Where the page goes by default: the report the session recorded, when it
// stands in the folder, else FOLDER/report.html.
std::string DefaultOutput(const std::string& folder, const recordings::SessionRecord& record);

// Does it all: the page written (whole, or the old one left as it was), and
// with `save` session.json rewritten the same way. Returns the exit status;
// every line for the user goes to *out (stdout) or *err (stderr).
int RunRemake(const Remake& remake, std::string* out, std::string* err);

}  // namespace report
