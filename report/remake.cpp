#include "report/remake.h"

#include "recordings/gzip.h"
#include "recordings/recording.h"
#include "recordings/workshop.h"
#include "text/printable.h"

namespace report {

namespace {

constexpr char kSessionFile[] = "session.json";
// A session's record is some kilobytes; a long session's with its marks,
// some hundreds. Anything larger is no record of the tester's.
constexpr size_t kMostRecordBytes = size_t{64} * 1024 * 1024;

struct VehicleField {
  std::string app::VehicleFacts::*field;
};
constexpr VehicleField kVehicleFields[] = {
    {&app::VehicleFacts::model},   {&app::VehicleFacts::plate},    {&app::VehicleFacts::vin},
    {&app::VehicleFacts::mileage}, {&app::VehicleFacts::customer}, {&app::VehicleFacts::job},
    {&app::VehicleFacts::remarks}};

bool Empty(const app::WorkshopFacts& w) {
  return w == app::WorkshopFacts{};
}

std::string Named(const std::string& path) {
  return platform::PrintableText(path);
}

}  // namespace

bool LoadSession(const std::string& folder, app::SessionRecord* record, std::string* why) {
  const std::string path = folder + "/" + kSessionFile;
  std::string text, reason;
  if (!platform::ReadMaybeGzipped(path, kMostRecordBytes, &text, &reason)) {
    *why = Named(reason);
    return false;
  }
  if (!app::ReadSessionJson(text, record, &reason)) {
    *why = Named(path) + ": " + reason;
    return false;
  }
  return true;
}

void FillFacts(const GivenFacts& given, app::SessionRecord* record,
               std::vector<std::string>* notes) {
  const app::VehicleFacts from_environment = app::VehicleFromEnvironment(notes);
  for (const VehicleField& f : kVehicleFields) {
    std::string& fact = record->vehicle.*f.field;
    const std::string& option = given.vehicle.*f.field;
    if (!option.empty()) {
      fact = platform::PrintableText(option);
    } else if (fact.empty()) {
      fact = from_environment.*f.field;
    }
  }
  if (Empty(record->workshop)) {
    record->workshop = app::ReadWorkshopFile(app::WorkshopFilePath(), notes);
  }
}

std::string DefaultOutput(const std::string& folder, const app::SessionRecord& record) {
  for (const app::RecordingPlace& place : record.recordings) {
    if (place.variable == "TOLV_REPORT" && !place.path.empty() &&
        place.path.find('/') == std::string::npos) {
      return folder + "/" + place.path;
    }
  }
  return folder + "/report.html";
}

int RunRemake(const Remake& remake, std::string* out, std::string* err) {
  app::SessionRecord record;
  std::string why;
  if (!LoadSession(remake.folder, &record, &why)) {
    *err += "tolv-report: " + why + "\n";
    return kNoSession;
  }
  if (remake.save) {
    // Only what was given goes into the record: the file and the variables
    // stay the report's own.
    app::SessionRecord saved = record;
    for (const VehicleField& f : kVehicleFields) {
      const std::string& option = remake.given.vehicle.*f.field;
      if (!option.empty()) saved.vehicle.*f.field = platform::PrintableText(option);
    }
    platform::RecordingFile file;
    const std::string path = remake.folder + "/" + kSessionFile;
    if (!platform::ReserveWholeRecording(kSessionFile, path, &file, &why) ||
        !platform::WriteWholeRecording(&file, app::SessionJson(saved), &why)) {
      *err += "tolv-report: " + why + "\n";
      return kNoSession;
    }
  }
  std::vector<std::string> notes;
  FillFacts(remake.given, &record, &notes);
  for (const std::string& note : notes) *err += "tolv-report: " + note + "\n";
  const std::string page = app::ReportPage(record, remake.language);
  if (remake.output == "-") {
    *out += page;
    return kRemade;
  }
  const std::string target =
      remake.output.empty() ? DefaultOutput(remake.folder, record) : remake.output;
  platform::RecordingFile file;
  if (!platform::ReserveWholeRecording("the report", target, &file, &why) ||
      !platform::WriteWholeRecording(&file, page, &why)) {
    *err += "tolv-report: " + why + "\n";
    return kNoSession;
  }
  *out += "wrote " + Named(target) + "\n";
  return kRemade;
}

}  // namespace report
