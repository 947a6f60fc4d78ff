// session.json written and read through nlohmann's JSON (Debian's
// nlohmann-json3-dev): its ordered object keeps the members in the order a
// person reads them, and its parser takes untrusted text without throwing.
#include "recordings/session_record.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "link/line_report.h"

namespace recordings {

namespace {

using Json = nlohmann::ordered_json;

// The highest fault number, the highest latency timer a driver takes.
constexpr int kLastFault = 127;
constexpr int kMostLatencyMs = 255;

// The words are the ones ReadStep compares with, so a word changed here must change there too. A
// reading leaves the switch by break, and the return below it also gives any value outside the
// enum a word.
const char* KindName(FaultStep::Kind kind) {
  switch (kind) {
    case FaultStep::kWatch:
      return "watch";
    case FaultStep::kClearAll:
      return "clear_all";
    case FaultStep::kReading:
      break;
  }
  return "reading";
}

// Seconds to the millisecond, as the CSV has them.
double Millis(double seconds) {
  // Rounded to the nearest thousandth, a half away from zero: 12.3456 becomes 12345.6, then 12346,
  // then 12.346.
  return std::round(seconds * 1000.0) / 1000.0;
}

// The two members are appended to what the object already holds, and Reader::Moment looks them up
// under the same names.
void AddMoment(Json* j, const SessionMoment& at) {
  (*j)["time"] = at.time;
  (*j)["elapsed_s"] = Millis(at.elapsed_s);
}

// The kind decides which members follow the moment, and ReadStep expects just these for it. A
// clear of all faults has nothing beyond its kind and moment.
Json StepJson(const FaultStep& s) {
  Json j;
  j["kind"] = KindName(s.kind);
  AddMoment(&j, s.at);
  switch (s.kind) {
    case FaultStep::kReading:
      j["memory_read"] = s.memory_read;
      j["faults"] = s.faults;
      j["intermittent"] = s.intermittent;
      break;
    case FaultStep::kWatch:
      j["fault"] = s.fault;
      j["outcome"] = s.cleared ? "stayed_cleared" : "came_back";
      // True or false here, but a list of fault numbers under the same name in a reading; a reader
      // must look at "kind" before taking it.
      j["intermittent"] = s.came_and_went;
      break;
    case FaultStep::kClearAll:
      break;
  }
  return j;
}

Json ValueJson(const ValueRange& v) {
  // A value never seen is written as null, not as the 0 its fields start with, which would pass
  // for a measured one. ReadValue gets `seen` back from the null.
  const auto number = [&v](double x) { return v.seen ? Json(x) : Json(nullptr); };
  return Json{{"name", v.name},
              {"unit", v.unit},
              {"min", number(v.min)},
              {"max", number(v.max)},
              {"last", number(v.last)},
              {"shown", {{"min", v.min_text}, {"max", v.max_text}, {"last", v.last_text}}}};
}

// An adapter without a name counts as none and becomes null, which ReadRecord takes by leaving the
// adapter's fields as they were. A negative latency means not known and is written as null too.
Json AdapterJson(const AdapterFacts& a) {
  if (a.name.empty()) return nullptr;
  return Json{{"name", a.name},
              {"by_id", a.by_id},
              {"vendor", a.vendor},
              {"product", a.product},
              {"description", a.description},
              {"latency_ms", a.latency_ms >= 0 ? Json(a.latency_ms) : Json(nullptr)}};
}

// The counts a reader may find besides the six every record has: answers
// without data, old log answers, fault reads that disagreed, the log reads,
// how long the device was gone.
using CountField = uint64_t tolv::link::LineCountsRecord::*;
// One table serves both ways: CountsJson writes every entry, and ReadRecord reads an entry only
// where the file has it. A count added here is therefore written and read without further code,
// and records that lack it still read.
constexpr std::pair<const char*, CountField> kMoreCounts[] = {
    {"answers_no_data", &tolv::link::LineCountsRecord::answers_no_data},
    {"answers_stale", &tolv::link::LineCountsRecord::answers_stale},
    {"fault_reads_disagreed", &tolv::link::LineCountsRecord::fault_reads_disagreed},
    {"ident_no_data", &tolv::link::LineCountsRecord::ident_no_data},
    {"log_reads", &tolv::link::LineCountsRecord::log_reads},
    {"log_no_data", &tolv::link::LineCountsRecord::log_no_data},
    {"device_absent_ms", &tolv::link::LineCountsRecord::device_absent_ms},
};

Json CountsJson(const tolv::link::LineCountsRecord& c) {
  Json j{{"frames_sent", c.frames_sent},       {"echo_bytes", c.echo_bytes},
         {"answers_passed", c.answers_passed}, {"answers_failed", c.answers_failed},
         {"answers_empty", c.answers_empty},   {"device_losses", c.device_losses}};
  for (const auto& [name, field] : kMoreCounts) j[name] = c.*field;
  return j;
}

// Reading: each member looked up and its type checked; the first that is
// missing or of another type is named in the reason.
struct Reader {
  // Empty while all is well. The first reason set here stays, and from then on Member finds
  // nothing, so the remaining reads run through with defaults and ReadSessionJson needs to look
  // only once, at the end.
  std::string problem;

  // The pointer leads into the parsed document and holds only as long as that does. The member's
  // presence is checked before the lookup because the library's const operator[] must not be asked
  // for a missing key.
  const Json* Member(const Json& object, const char* name) {
    if (!problem.empty()) return nullptr;
    if (!object.is_object() || !object.contains(name)) {
      problem = std::string("no member \"") + name + "\"";
      return nullptr;
    }
    return &object[name];
  }
  // Only the first reason is kept, so a later failure that merely follows from an earlier one does
  // not hide it.
  void Fail(const char* name, const std::string& what) {
    if (problem.empty()) problem = std::string("\"") + name + "\" is not " + what;
  }
  std::string Text(const Json& object, const char* name) {
    const Json* m = Member(object, name);
    if (m == nullptr) return "";
    if (!m->is_string()) {
      Fail(name, "a string");
      return "";
    }
    return m->get<std::string>();
  }
  // A text that may be null (then empty).
  std::string TextOrNull(const Json& object, const char* name) {
    const Json* m = Member(object, name);
    return m == nullptr || m->is_null() ? "" : Text(object, name);
  }
  template <typename T>
  T Whole(const Json& object, const char* name) {
    const Json* m = Member(object, name);
    if (m == nullptr) return T{};
    // The check goes by how the number is written: 3 passes, while 3.0 is parsed as a
    // floating-point number and is refused.
    if (!m->is_number_integer()) {
      Fail(name, "a whole number");
      return T{};
    }
    return m->get<T>();
  }
  double Number(const Json& object, const char* name, bool* present = nullptr) {
    const Json* m = Member(object, name);
    // Passing `present` is what allows a null: it then gives 0 with `present` false and no
    // problem. Without it a null is refused as not a number. Whole numbers pass in both cases.
    if (present != nullptr) *present = m != nullptr && !m->is_null();
    if (m == nullptr || (present != nullptr && m->is_null())) return 0;
    if (!m->is_number()) {
      Fail(name, "a number");
      return 0;
    }
    return m->get<double>();
  }
  bool Flag(const Json& object, const char* name) {
    const Json* m = Member(object, name);
    if (m == nullptr) return false;
    if (!m->is_boolean()) {
      Fail(name, "true or false");
      return false;
    }
    return m->get<bool>();
  }
  const Json& List(const Json& object, const char* name) {
    // The result is a reference, so a failure needs a list that outlives the call; callers can
    // loop over it without a check and make no rounds.
    static const Json kEmpty = Json::array();
    const Json* m = Member(object, name);
    if (m == nullptr) return kEmpty;
    if (!m->is_array()) {
      Fail(name, "a list");
      return kEmpty;
    }
    return *m;
  }
  // A whole number from `low` to `high`.
  int Ranged(const Json& object, const char* name, int low, int high) {
    const Json* m = Member(object, name);
    if (m == nullptr) return low;
    // The type is checked before the value is taken, and the limits are compared in 64 bits:
    // 4294967297 cut to an int first could pass for 1. On failure the result is `low`, so it stays
    // within the limits.
    if (!m->is_number_integer() || m->get<int64_t>() < low || m->get<int64_t>() > high) {
      Fail(name, ("a whole number from " + std::to_string(low) + " to " + std::to_string(high)));
      return low;
    }
    return m->get<int>();
  }
  // One element of the wrong type or out of range empties the whole result, so a caller gets no
  // partly read list. An empty list in the file is valid.
  std::vector<int> Numbers(const Json& object, const char* name, int low, int high) {
    std::vector<int> out;
    for (const Json& n : List(object, name)) {
      if (!n.is_number_integer() || n.get<int64_t>() < low || n.get<int64_t>() > high) {
        Fail(name, ("a list of whole numbers from " + std::to_string(low) + " to " +
                    std::to_string(high)));
        return {};
      }
      out.push_back(n.get<int>());
    }
    return out;
  }
  SessionMoment Moment(const Json& object) {
    // Braces evaluate from left to right, so when both members are missing it is "time" that is
    // named.
    return SessionMoment{Text(object, "time"), Number(object, "elapsed_s")};
  }
};

// Reads what StepJson wrote. The kind comes first because it decides which other members must be
// there.
FaultStep ReadStep(Reader& r, const Json& j) {
  FaultStep s;
  const std::string kind = r.Text(j, "kind");
  s.at = r.Moment(j);
  if (kind == "reading") {
    s.kind = FaultStep::kReading;
    s.memory_read = r.Flag(j, "memory_read");
    s.faults = r.Numbers(j, "faults", 0, kLastFault);
    s.intermittent = r.Numbers(j, "intermittent", 0, kLastFault);
  } else if (kind == "watch") {
    s.kind = FaultStep::kWatch;
    s.fault = r.Ranged(j, "fault", 0, kLastFault);
    const std::string outcome = r.Text(j, "outcome");
    // A missing outcome also comes here, as an empty text, but Fail then keeps the reason already
    // noted.
    if (outcome != "stayed_cleared" && outcome != "came_back") r.Fail("outcome", "an outcome");
    s.cleared = outcome == "stayed_cleared";
    s.came_and_went = r.Flag(j, "intermittent");
  } else if (kind == "clear_all") {
    s.kind = FaultStep::kClearAll;
  } else {
    // Reached for an unknown word and also when "kind" is missing or no string; in the latter case
    // the earlier reason stands.
    r.Fail("kind", "reading, watch or clear_all");
  }
  return s;
}

ValueRange ReadValue(Reader& r, const Json& j) {
  ValueRange v;
  v.name = r.Text(j, "name");
  v.unit = r.Text(j, "unit");
  bool known = false;
  // Whether the value was seen is taken from "min" alone. For "max" and "last", `known` is passed
  // only so that a null is accepted and read as 0.
  v.min = r.Number(j, "min", &v.seen);
  v.max = r.Number(j, "max", &known);
  v.last = r.Number(j, "last", &known);
  if (const Json* shown = r.Member(j, "shown")) {
    v.min_text = r.Text(*shown, "min");
    v.max_text = r.Text(*shown, "max");
    v.last_text = r.Text(*shown, "last");
  }
  return v;
}

// Fills `out` as it goes and does not stop at a problem, so after one `out` is a mix of read
// values and defaults and must be dropped. The order of the reads decides which of several
// problems is named.
void ReadRecord(Reader& r, const Json& j, SessionRecord* out) {
  if (const Json* tester = r.Member(j, "tester")) {
    out->tester = r.Text(*tester, "version");
    out->package_version = r.Text(*tester, "package_version");
  }
  out->started = r.Text(j, "started");
  out->ended = r.Text(j, "ended");
  out->exit_status = r.Ranged(j, "exit_status", 0, 255);
  if (const Json* port = r.Member(j, "port")) {
    out->com = r.Ranged(*port, "com", 1, 2);
    out->device = r.Text(*port, "device");
    const Json* a = r.Member(*port, "adapter");
    if (a != nullptr && !a->is_null()) {
      out->adapter.name = r.Text(*a, "name");
      out->adapter.by_id = r.Text(*a, "by_id");
      out->adapter.vendor = r.Text(*a, "vendor");
      out->adapter.product = r.Text(*a, "product");
      out->adapter.description = r.Text(*a, "description");
      // Null becomes -1, the negative value AdapterJson writes as null again, so an unknown
      // latency survives the round trip.
      const Json* ms = r.Member(*a, "latency_ms");
      out->adapter.latency_ms =
          ms == nullptr || ms->is_null() ? -1 : r.Ranged(*a, "latency_ms", 0, kMostLatencyMs);
    }
  }
  // There is no flag for the identification: a null "ecu" says the ECU was not identified. The
  // version texts beside "ident" are not read, since they are made again from the words.
  const Json* ecu = r.Member(j, "ecu");
  out->identified = ecu != nullptr && !ecu->is_null();
  if (out->identified) {
    const std::vector<int> words = r.Numbers(*ecu, "ident", 0, 0xFFFF);
    if (words.size() != 4) r.Fail("ident", "four words");
    // Bounded by both sizes, because a list of another length is noted as a problem but still
    // comes through here.
    for (size_t i = 0; i < 4 && i < words.size(); ++i) out->ident[i] = words[i];
  }
  bool hours = false;
  // Null is allowed and means no operating time. The upper limit is 65535 / 16 = 4095.9375, so
  // 4095.9 passes and 4096 does not.
  const double operating = r.Number(j, "operating_hours", &hours);
  // The status word holds 1/16 hours.
  if (hours && !(operating >= 0 && operating <= 0xFFFF / 16.0)) {
    r.Fail("operating_hours", "a number of hours from 0 to 4096");
  }
  out->operating_hours = hours ? FormatHours(operating) : "";
  if (const Json* line = r.Member(j, "line")) {
    if (const Json* c = r.Member(*line, "counts")) {
      out->counts.frames_sent = r.Whole<uint64_t>(*c, "frames_sent");
      out->counts.echo_bytes = r.Whole<uint64_t>(*c, "echo_bytes");
      out->counts.answers_passed = r.Whole<uint64_t>(*c, "answers_passed");
      out->counts.answers_failed = r.Whole<uint64_t>(*c, "answers_failed");
      out->counts.answers_empty = r.Whole<uint64_t>(*c, "answers_empty");
      out->counts.device_losses = r.Whole<uint64_t>(*c, "device_losses");
      for (const auto& [name, field] : kMoreCounts) {
        // Unlike the six counts above, these may be absent; the field then keeps its default. One
        // that is present must still be a whole number.
        if (c->is_object() && c->contains(name)) out->counts.*field = r.Whole<uint64_t>(*c, name);
      }
    }
  }
  for (const Json& s : r.List(j, "fault_steps")) out->steps.push_back(ReadStep(r, s));
  for (const Json& m : r.List(j, "marks")) {
    out->marks.push_back(
        MarkStep{r.Ranged(m, "number", 1, INT32_MAX), r.Text(m, "key"), r.Moment(m)});
  }
  for (const Json& v : r.List(j, "values")) out->values.push_back(ReadValue(r, v));
  for (const Json& p : r.List(j, "recordings")) {
    out->recordings.push_back(RecordingPlace{r.Text(p, "variable"), r.Text(p, "path"),
                                             r.Whole<uint64_t>(p, "lost_lines")});
  }
  if (const Json* w = r.Member(j, "workshop")) {
    // Each of these members must be in the file, though its text may be empty; the same goes for
    // the vehicle's.
    out->workshop = WorkshopFacts{r.Text(*w, "name"), r.Text(*w, "address"),
                                  r.Text(*w, "telephone"), r.Text(*w, "mechanic")};
  }
  if (const Json* v = r.Member(j, "vehicle")) {
    out->vehicle = VehicleFacts{r.Text(*v, "model"),   r.Text(*v, "plate"),    r.Text(*v, "vin"),
                                r.Text(*v, "mileage"), r.Text(*v, "customer"), r.Text(*v, "job"),
                                r.Text(*v, "remarks")};
  }
  for (const Json& n : r.List(j, "notes")) {
    if (!n.is_string()) r.Fail("notes", "a list of texts");
    if (n.is_string()) out->notes.push_back(n.get<std::string>());
  }
}

}  // namespace

std::string FormatHours(double hours) {
  // One decimal, as the operating-time box shows it; never through printf,
  // whose decimal sign follows the locale.
  const long long tenths = std::llround(std::fabs(hours) * 10.0);
  // The number is put together from whole tenths: 12.34 gives 123 and so "12.3". The minus is left
  // out when nothing remains after rounding, so -0.04 gives "0.0", not "-0.0".
  return std::string(hours < 0 && tenths != 0 ? "-" : "") + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10);
}

// ReadRecord looks the members up by these same names and fails on a required one it misses. The
// report is made from this text as read back, so a member renamed on one side only costs the
// session its report.
std::string SessionJson(const SessionRecord& r) {
  Json j;
  j["schema"] = r.schema;
  j["tester"] = {{"name", "TOLV"}, {"version", r.tester}, {"package_version", r.package_version}};
  j["started"] = r.started;
  j["ended"] = r.ended;
  j["exit_status"] = r.exit_status;
  j["port"] = {{"com", r.com}, {"device", r.device}, {"adapter", AdapterJson(r.adapter)}};
  if (r.identified) {
    j["ecu"] = {{"ident", r.ident},
                {"version", EcuVersionText(r)},
                {"full_version", EcuFullVersionText(r)}};
  } else {
    j["ecu"] = nullptr;
  }
  double hours = 0;
  const char* text = r.operating_hours.c_str();
  // Only the number at the start counts, with a point in every locale: "123.4 h" gives 123.4. An
  // empty text, or one that does not begin with a number, gives null.
  const bool known =
      !r.operating_hours.empty() &&
      std::from_chars(text, text + r.operating_hours.size(), hours).ec == std::errc{};
  j["operating_hours"] = known ? Json(hours) : Json(nullptr);
  j["line"] = {{"counts", CountsJson(r.counts)},
               {"diagnosis", tolv::link::LineDiagnosis(r.counts, r.identified, r.device)}};
  // Set to an empty list before the loop, as are the other lists below, so that a session without
  // entries still has the member; Reader::List refuses a missing one.
  j["fault_steps"] = Json::array();
  for (const FaultStep& s : r.steps) j["fault_steps"].push_back(StepJson(s));
  j["marks"] = Json::array();
  for (const MarkStep& m : r.marks) {
    Json mark = {{"number", m.number}, {"key", m.key}};
    AddMoment(&mark, m.at);
    j["marks"].push_back(mark);
  }
  j["values"] = Json::array();
  for (const ValueRange& v : r.values) j["values"].push_back(ValueJson(v));
  j["recordings"] = Json::array();
  for (const RecordingPlace& p : r.recordings) {
    j["recordings"].push_back({{"variable", p.variable}, {"path", p.path}, {"lost_lines", p.lost}});
  }
  const WorkshopFacts& w = r.workshop;
  j["workshop"] = {{"name", w.name},
                   {"address", w.address},
                   {"telephone", w.telephone},
                   {"mechanic", w.mechanic}};
  const VehicleFacts& v = r.vehicle;
  j["vehicle"] = {{"model", v.model},     {"plate", v.plate},       {"vin", v.vin},
                  {"mileage", v.mileage}, {"customer", v.customer}, {"job", v.job},
                  {"remarks", v.remarks}};
  j["notes"] = r.notes;
  // Whatever a text holds, the file is UTF-8: a byte that is not becomes U+FFFD.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ReadSessionJson(const std::string& text, SessionRecord* record, std::string* why) {
  // The last argument turns exceptions off: a text that does not parse comes back as a discarded
  // value, tested next.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    *why = "not JSON";
    return false;
  }
  if (!j.is_object() || !j.contains("schema") || !j["schema"].is_number_integer()) {
    *why = "no \"schema\" number: not a session of the tester";
    return false;
  }
  // Taken in 64 bits and checked against both limits before it is narrowed to an int below.
  // Schemas from 1 up to this program's own are accepted.
  const int64_t schema = j["schema"].get<int64_t>();
  if (schema > kSessionSchema || schema < 1) {
    *why = "of schema " + std::to_string(schema) + ", which this program cannot read (it reads " +
           std::to_string(kSessionSchema) + ")";
    return false;
  }
  // Read into a record of its own and moved out only once no problem is left, so on false the
  // caller's record is untouched.
  SessionRecord out;
  out.schema = static_cast<int>(schema);
  Reader r;
  ReadRecord(r, j, &out);
  if (!r.problem.empty()) {
    *why = r.problem;
    return false;
  }
  *record = std::move(out);
  return true;
}

// Words 0 and 1 without padding: for the words 3, 7, 2, 45 this gives "K5-TR V3.7".
std::string EcuVersionText(const SessionRecord& r) {
  return "K5-TR V" + std::to_string(r.ident[0]) + "." + std::to_string(r.ident[1]);
}

// The order is word 3, then 0, 2 and 1: the words 3, 7, 2, 45 give "K5-TR V45/3.2.7".
std::string EcuFullVersionText(const SessionRecord& r) {
  return "K5-TR V" + std::to_string(r.ident[3]) + "/" + std::to_string(r.ident[0]) + "." +
         std::to_string(r.ident[2]) + "." + std::to_string(r.ident[1]);
}

}  // namespace recordings
