// Every fact of a session, as session.json holds it: what the report is made
// of, by the tester at the end of a run and by tolv-report at any time after.
// The file's form is the JSON Schema doc/session-1.schema.json; its "schema"
// member is kSessionSchema, raised whenever a member changes its meaning or
// goes, so that a reader refuses what it cannot read instead of guessing.
// Texts are UTF-8; a text from outside (a device path, a workshop's address)
// is kept printable (text/printable.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/line_counts.h"

namespace recordings {

inline constexpr int kSessionSchema = 1;

// The workshop's own facts (the workshop file) and the vehicle's (the
// TOLV_VEHICLE_* variables, tolv-report's options). Empty: not given.
struct WorkshopFacts {
  std::string name, address, telephone, mechanic;
  bool operator==(const WorkshopFacts&) const = default;
};
struct VehicleFacts {
  std::string model;  // make and model
  std::string plate, vin, mileage, customer, job, remarks;
  bool operator==(const VehicleFacts&) const = default;
};

// A moment of the session: the local wall-clock time (ISO 8601 with the UTC
// offset) and the seconds since the port was opened (the recordings' clock).
struct SessionMoment {
  std::string time;
  double elapsed_s = 0;
  bool operator==(const SessionMoment&) const = default;
};

// One thing the fault pages did, in order: a reading of the fault memory, a
// watch of one fault while its clear was asked for again and again, a clear
// of all faults confirmed.
struct FaultStep {
  enum Kind { kReading, kWatch, kClearAll } kind = kReading;
  SessionMoment at;
  // A reading: whether a read brought data at all (false: the memory was not
  // read, and faults is empty), the faults stored, and those of them the
  // reads did not agree on (set in some reads, not in others).
  bool memory_read = true;
  std::vector<int> faults;
  std::vector<int> intermittent;
  // A watch: the fault, whether it stayed cleared (the list's `*`), and
  // whether it was seen set again after it had read clear.
  int fault = 0;
  bool cleared = false;
  bool came_and_went = false;
  bool operator==(const FaultStep&) const = default;
};

// A key on the live page that the mechanic made a mark with.
struct MarkStep {
  int number = 0;
  std::string key;  // its name: SPACE, X, F1
  SessionMoment at;
  bool operator==(const MarkStep&) const = default;
};

// A live value over the session, as the page showed it: its lowest,
// highest and last text (and the numbers they stand for). Not seen: no
// answer brought it.
struct ValueRange {
  std::string name;  // the row's name: rpm
  std::string unit;  // as the page shows it: 1/мин
  bool seen = false;
  double min = 0, max = 0, last = 0;
  std::string min_text, max_text, last_text;
  bool operator==(const ValueRange&) const = default;
};

// Where a recording of the session went; `lost` lines it could not write.
struct RecordingPlace {
  std::string variable;  // TOLV_TRACE, TOLV_CSV, TOLV_REPORT
  std::string path;      // a name alone for a file beside session.json
  uint64_t lost = 0;
  bool operator==(const RecordingPlace&) const = default;
};

struct AdapterFacts {
  std::string by_id, name, vendor, product, description;
  int latency_ms = -1;  // -1: none known
  bool operator==(const AdapterFacts&) const = default;
};

struct SessionRecord {
  int schema = kSessionSchema;
  std::string tester;           // the tester's version as its header shows it: V0.7r
  std::string package_version;  // 0.7.0
  std::string started, ended;   // local time, ISO 8601 with the offset
  int exit_status = 0;
  int com = 1;
  std::string device;
  AdapterFacts adapter;  // its name empty: no USB adapter
  bool identified = false;
  std::array<int, 4> ident{};   // the identification's four words
  std::string operating_hours;  // as the page shows it; empty when none was read
  tolv::link::LineCountsRecord counts;
  std::vector<FaultStep> steps;
  std::vector<MarkStep> marks;
  std::vector<ValueRange> values;  // rows 2 to 14 of the live page
  std::vector<RecordingPlace> recordings;
  WorkshopFacts workshop;
  VehicleFacts vehicle;
  std::vector<std::string> notes;  // printed after the end, without "tolv: "
  bool operator==(const SessionRecord&) const = default;
};

// The record as session.json holds it: one JSON object, its members in a
// fixed order, two spaces an indent, a line end last.
std::string SessionJson(const SessionRecord& record);

// session.json's text read back. False with one line in why when it is not
// JSON, not an object of this form, or of a newer schema than this program
// knows (why then says so).
bool ReadSessionJson(const std::string& text, SessionRecord* record, std::string* why);

// Hours with one decimal, as the operating-time box shows them: 77.1.
std::string FormatHours(double hours);

// The ECU's identification as the header shows it (K5-TR V2.15) and as the
// rack page does (K5-TR V3/2.7.15).
std::string EcuVersionText(const SessionRecord& record);
std::string EcuFullVersionText(const SessionRecord& record);

}  // namespace recordings
