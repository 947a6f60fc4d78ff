/*
 * Rebuilds a session's report page from its session.json, with later facts laid over the recorded
 * ones. RunRemake drives it: LoadSession parses the record, the given facts are saved back if
 * asked, FillFacts completes the record in memory, and the rendered page goes to the output string
 * or a file. Saving comes before filling, so facts from the environment or the workshop file never
 * reach session.json. Failures come back as a status and a line of text; nothing here prints or
 * exits.
 */
#include "report/remake.h"

#include "recordings/gzip.h"
#include "recordings/recording.h"
#include "recordings/workshop.h"
#include "text/printable.h"

namespace report {

namespace {

// Shared by the load and the save, so both address the same file.
constexpr char kSessionFile[] = "session.json";
// A session's record is some kilobytes; a long session's with its marks,
// some hundreds. Anything larger is no record of the tester's.
constexpr size_t kMostRecordBytes = size_t{64} * 1024 * 1024;

// Holds a pointer to a member, so one loop can treat the same fact in the record, the options and
// the environment alike.
struct VehicleField {
  std::string recordings::VehicleFacts::*field;
};
// Drives both the fill and the save: a fact added to VehicleFacts but not listed here would be
// neither filled in nor saved.
constexpr VehicleField kVehicleFields[] = {
    {&recordings::VehicleFacts::model},    {&recordings::VehicleFacts::plate},
    {&recordings::VehicleFacts::vin},      {&recordings::VehicleFacts::mileage},
    {&recordings::VehicleFacts::customer}, {&recordings::VehicleFacts::job},
    {&recordings::VehicleFacts::remarks}};

// True only when every workshop fact is unset; a single recorded one makes it false.
bool Empty(const recordings::WorkshopFacts& w) {
  return w == recordings::WorkshopFacts{};
}

std::string Named(const std::string& path) {
  return text::PrintableText(path);
}

}  // namespace

// A parse failure gets the path put before its reason, while a read failure passes on the reader's
// reason as it is, made printable.
bool LoadSession(const std::string& folder, recordings::SessionRecord* record, std::string* why) {
  const std::string path = folder + "/" + kSessionFile;
  std::string text, reason;
  if (!recordings::ReadMaybeGzipped(path, kMostRecordBytes, &text, &reason)) {
    *why = Named(reason);
    return false;
  }
  if (!recordings::ReadSessionJson(text, record, &reason)) {
    *why = Named(path) + ": " + reason;
    return false;
  }
  return true;
}

void FillFacts(const GivenFacts& given, recordings::SessionRecord* record,
               std::vector<std::string>* notes) {
  // Read once up front, so notes on bad variables appear even when an option or the record
  // supplies the fact.
  const recordings::VehicleFacts from_environment = recordings::VehicleFromEnvironment(notes);
  for (const VehicleField& f : kVehicleFields) {
    // A reference into the record, so assigning changes it in place. With plate "A" recorded,
    // option "B" gives "B", and no option leaves "A" whatever the environment holds.
    std::string& fact = record->vehicle.*f.field;
    const std::string& option = given.vehicle.*f.field;
    if (!option.empty()) {
      fact = text::PrintableText(option);
    } else if (fact.empty()) {
      fact = from_environment.*f.field;
    }
  }
  // Taken whole or not at all: a record with only a workshop name gets no address from the file.
  if (Empty(record->workshop)) {
    record->workshop = recordings::ReadWorkshopFile(recordings::WorkshopFilePath(), notes);
  }
}

std::string DefaultOutput(const std::string& folder, const recordings::SessionRecord& record) {
  for (const recordings::RecordingPlace& place : record.recordings) {
    // Only a bare file name counts as standing in the folder: "r.html" gives FOLDER/r.html, while
    // "/tmp/r.html" and "sub/r.html" are passed over.
    if (place.variable == "TOLV_REPORT" && !place.path.empty() &&
        place.path.find('/') == std::string::npos) {
      return folder + "/" + place.path;
    }
  }
  return folder + "/report.html";
}

int RunRemake(const Remake& remake, std::string* out, std::string* err) {
  recordings::SessionRecord record;
  std::string why;
  if (!LoadSession(remake.folder, &record, &why)) {
    *err += "tolv-report: " + why + "\n";
    return kNoSession;
  }
  // Done before the page is made: a failed save ends the run without a page, but a page that fails
  // later leaves the saved facts in place.
  if (remake.save) {
    // Only what was given goes into the record: the file and the variables
    // stay the report's own.
    recordings::SessionRecord saved = record;
    for (const VehicleField& f : kVehicleFields) {
      const std::string& option = remake.given.vehicle.*f.field;
      if (!option.empty()) saved.vehicle.*f.field = text::PrintableText(option);
    }
    recordings::RecordingFile file;
    const std::string path = remake.folder + "/" + kSessionFile;
    // The write is tried only if the reservation succeeded; either failure leaves its reason in
    // why.
    if (!recordings::ReserveWholeRecording(kSessionFile, path, &file, &why) ||
        !recordings::WriteWholeRecording(&file, recordings::SessionJson(saved), &why)) {
      *err += "tolv-report: " + why + "\n";
      return kNoSession;
    }
  }
  std::vector<std::string> notes;
  FillFacts(remake.given, &record, &notes);
  // Notes don't touch the status; the page is still made.
  for (const std::string& note : notes) *err += "tolv-report: " + note + "\n";
  const std::string page = recordings::ReportPage(record, remake.language);
  // Returns without a "wrote" line, which would otherwise end up inside the page on standard
  // output.
  if (remake.output == "-") {
    *out += page;
    return kRemade;
  }
  const std::string target =
      remake.output.empty() ? DefaultOutput(remake.folder, record) : remake.output;
  recordings::RecordingFile file;
  if (!recordings::ReserveWholeRecording("the report", target, &file, &why) ||
      !recordings::WriteWholeRecording(&file, page, &why)) {
    *err += "tolv-report: " + why + "\n";
    return kNoSession;
  }
  *out += "wrote " + Named(target) + "\n";
  return kRemade;
}

}  // namespace report
