/*
 * Keeps one session in memory, built from the tester's JSON lines, and renders it as the JSON text
 * the pages get. Apply parses a line, ApplyObject takes its fields by the line's class, then the
 * version rises and waiting threads wake. WaitForChange lets a thread sleep until then, and
 * Snapshot gives it the text. One mutex guards the session, version, stop flag and cached text;
 * ApplyObject, ApplyValues, Fresh and View do not lock and need it held. Values are stored by
 * column position, so columns must arrive before values can be kept.
 */
#include "web/live_state.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace web {

namespace {

using nlohmann::json;

// Stands for a missing number inside the vectors of doubles. NaN equals nothing, itself included,
// so it has to be tested with std::isnan; Value turns it into null.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The line's rate is counted over this many of the tester's seconds.
constexpr double kRateSeconds = 2;

std::string Text(const json& j, const char* key) {
  // On a JSON value that is no object, find gives end(), so a missing key, a wrong type and a null
  // parent all end in the fallback without an exception.
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

double Number(const json& j, const char* key, double otherwise) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : otherwise;
}

// A whole number from low to high, or otherwise: a number outside them (or
// outside an int's range) is none the tester writes.
int WholeNumber(const json& j, const char* key, int otherwise, int low, int high) {
  const double x = Number(j, key, otherwise);
  // The range is tested on the double, before the cast, because converting a double that an int
  // cannot hold is undefined. A fraction within the range is cut: 2.7 gives 2.
  return x >= low && x <= high ? static_cast<int>(x) : otherwise;
}

Column ColumnOf(const json& j) {
  Column c;
  if (!j.is_object()) return c;
  c.name = Text(j, "name");
  c.label = Text(j, "label");
  c.unit = Text(j, "unit");
  c.decimals = WholeNumber(j, "decimals", 0, 0, 20);
  return c;
}

Fault FaultOf(const json& j) {
  Fault f;
  if (!j.is_object()) return f;
  // A bit that is missing or outside 0 to 127 becomes -1, so the outcome map cannot file it under
  // a real bit.
  f.bit = WholeNumber(j, "bit", -1, 0, 127);
  f.code = WholeNumber(j, "code", 0, 0, 255);
  f.name = Text(j, "name");
  return f;
}

// A number for the page: null where there is none.
json Value(double v) {
  return std::isnan(v) ? json(nullptr) : json(v);
}

json ColumnView(const Column& c) {
  return {{"name", c.name}, {"label", c.label}, {"unit", c.unit}, {"decimals", c.decimals}};
}

}  // namespace

void LiveState::Connected() {
  std::lock_guard lock(mutex_);
  // A connection is a session of its own: nothing of the one before stands.
  s_ = Session{};
  s_.connected = true;
  // The version is not part of Session and keeps counting, so what a page saw of the former
  // session cannot match the new one.
  ++version_;
  changed_.notify_all();
}

void LiveState::Disconnected(const std::string& why) {
  std::lock_guard lock(mutex_);
  // The same failure reported again, as by repeated attempts to connect, wakes nobody.
  if (!s_.connected && s_.problem == why) return;
  s_.connected = false;
  // After an end line an empty reason leaves the problem as it was, so an error the tester sent
  // before ending stays readable. Without an end line it clears the old text.
  if (!why.empty() || !s_.ended) s_.problem = why;
  ++version_;
  changed_.notify_all();
}

bool LiveState::Apply(const std::string& line, Clock::time_point now) {
  // With exceptions turned off, a malformed line parses to a discarded value, which is no object
  // either. Parsing is done before the lock is taken, so readers do not wait for it.
  const json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return false;
  std::lock_guard lock(mutex_);
  ApplyObject(j, now);
  ++version_;
  changed_.notify_all();
  return true;
}

void LiveState::ApplyValues(const json& j, Clock::time_point now) {
  const auto values = j.find("values");
  if (values == j.end() || !values->is_object()) return;
  s_.values.assign(s_.columns.size(), kNone);
  for (size_t i = 0; i < s_.columns.size(); ++i) {
    s_.values[i] = Number(*values, s_.columns[i].name.c_str(), kNone);
  }
  const double hours = Number(j, "operating_time_h", kNone);
  s_.operating_hours = std::isnan(hours) ? std::nullopt : std::optional<double>(hours);
  s_.elapsed = Number(j, "elapsed_s", s_.elapsed);
  s_.have_values = true;
  s_.blank = false;
  s_.values_at = now;
  s_.recent.push_back(s_.elapsed);
  // An entry exactly two seconds old goes too: at 10.0 the one at 8.0 is dropped and 8.1 stays.
  while (!s_.recent.empty() && s_.recent.front() <= s_.elapsed - kRateSeconds) {
    s_.recent.pop_front();
  }
  // A time earlier than the last point's is kept at once; otherwise a clock that began anew would
  // add no point until it had caught up.
  if (s_.history.empty() || s_.elapsed >= s_.history.back().t + kChartStepSeconds ||
      s_.elapsed < s_.history.back().t) {
    s_.history.push_back({s_.elapsed, s_.values});
  }
  // Points leave from the front only. With elapsed at 75, a front point at 14.9 goes and one at 15
  // stays; a front point later than the present goes as well.
  while (!s_.history.empty() &&
         (s_.history.front().t < s_.elapsed - kChartSeconds || s_.history.front().t > s_.elapsed)) {
    s_.history.pop_front();
  }
}

void LiveState::ApplyObject(const json& j, Clock::time_point now) {
  const std::string kind = Text(j, "class");
  if (kind == "values") {
    ApplyValues(j, now);
  } else if (kind == "hello") {
    s_.tester = Text(j, "tester");
    s_.device = Text(j, "device");
    s_.page = Text(j, "page");
    const auto ecu = j.find("ecu");
    s_.ecu = ecu != j.end() && ecu->is_object() ? Text(*ecu, "version") : "";
    s_.ecu_full = ecu != j.end() && ecu->is_object() ? Text(*ecu, "full") : "";
    const auto columns = j.find("columns");
    if (columns != j.end() && columns->is_array()) {
      s_.columns.clear();
      for (const json& c : *columns) s_.columns.push_back(ColumnOf(c));
    }
    if (const auto hours = j.find("operating_time"); hours != j.end()) s_.hours = ColumnOf(*hours);
  } else if (kind == "blank") {
    // The old values stay stored, but Fresh turns false and View sends nulls until the next values
    // line lifts the flag.
    s_.blank = true;
  } else if (kind == "page") {
    s_.page = Text(j, "page");
  } else if (kind == "faults") {
    // Set even for an empty list, so the page can tell a memory without faults from one not yet
    // read. Outcomes noted earlier are kept and matched to the new list by bit.
    s_.faults_read = true;
    s_.faults.clear();
    if (const auto faults = j.find("faults"); faults != j.end() && faults->is_array()) {
      for (const json& f : *faults) s_.faults.push_back(FaultOf(f));
    }
  } else if (kind == "watch") {
    const auto fault = j.find("fault");
    const auto cleared = j.find("cleared");
    if (fault != j.end() && cleared != j.end() && cleared->is_boolean()) {
      s_.outcome[FaultOf(*fault).bit] = cleared->get<bool>();
    }
  } else if (kind == "clear") {
    if (const auto faults = j.find("faults"); faults != j.end() && faults->is_array()) {
      for (const json& f : *faults) {
        const auto cleared = f.find("cleared");
        if (cleared != f.end() && cleared->is_boolean()) {
          s_.outcome[FaultOf(f).bit] = cleared->get<bool>();
        }
      }
    }
  } else if (kind == "line") {
    // The counts are running totals, so the share comes from their growth and must be worked out
    // before s_.line is replaced. Passed going from 100 to 190 and failed from 5 to 15 gives 10 /
    // 100 = 0.1. Before the first line s_.line is null and counts as zeros.
    const double passed = Number(j, "answers_passed", 0) - Number(s_.line, "answers_passed", 0);
    const double failed = Number(j, "answers_failed", 0) - Number(s_.line, "answers_failed", 0);
    s_.failed_share = passed + failed > 0 ? failed / (passed + failed) : 0;
    s_.line = j;
  } else if (kind == "mark") {
    s_.mark = WholeNumber(j, "number", 0, 0, INT32_MAX);
    s_.mark_key = Text(j, "key");
  } else if (kind == "end") {
    s_.ended = true;
    s_.status = WholeNumber(j, "status", 0, 0, 255);
  } else if (kind == "error") {
    s_.problem = Text(j, "message");
  }
}

bool LiveState::Fresh(Clock::time_point now) const {
  return s_.connected && s_.have_values && !s_.blank && now - s_.values_at < kFreshFor;
}

json LiveState::View(Clock::time_point now) const {
  const bool fresh = Fresh(now);
  json columns = json::array();
  for (const Column& c : s_.columns) columns.push_back(ColumnView(c));
  json values = json::array();
  // Stale values go out as nulls rather than being left out, so positions still match the columns.
  for (double v : s_.values) values.push_back(fresh ? Value(v) : json(nullptr));
  json faults = json::array();
  for (const Fault& f : s_.faults) {
    const auto outcome = s_.outcome.find(f.bit);
    faults.push_back({{"bit", f.bit},
                      {"code", f.code},
                      {"name", f.name},
                      {"outcome", outcome == s_.outcome.end() ? json(nullptr)
                                  : outcome->second           ? json("cleared")
                                                              : json("came_back")}});
  }
  // Times mark the ends of intervals, so the rate divides one less than their number: 20 entries
  // from 8.1 to 10.0 give 19 / 1.9 = 10 a second.
  const double seconds = s_.recent.size() < 2 ? 0 : s_.recent.back() - s_.recent.front();
  json line = {
      {"rate", fresh && seconds > 0 ? static_cast<double>(s_.recent.size() - 1) / seconds : 0.0},
      {"failed_share", s_.failed_share},
      {"answers_passed", Number(s_.line, "answers_passed", 0)},
      {"answers_failed", Number(s_.line, "answers_failed", 0)},
      {"device_losses", Number(s_.line, "device_losses", 0)}};
  return {
      {"connected", s_.connected},
      {"ended", s_.ended},
      {"status", s_.ended ? json(s_.status) : json(nullptr)},
      {"problem", s_.problem},
      {"tester", s_.tester},
      {"device", s_.device},
      {"ecu", s_.ecu},
      {"ecu_full", s_.ecu_full},
      {"page", s_.page},
      {"fresh", fresh},
      {"elapsed_s", s_.elapsed},
      {"columns", columns},
      {"values", values},
      {"hours", ColumnView(s_.hours)},
      {"operating_time_h", fresh && s_.operating_hours ? json(*s_.operating_hours) : json(nullptr)},
      {"faults_read", s_.faults_read},
      {"faults", faults},
      {"line", line},
      {"mark", s_.mark},
      {"mark_key", s_.mark_key}};
}

std::string LiveState::Snapshot(Clock::time_point now, bool with_history, Seen* seen) {
  std::lock_guard lock(mutex_);
  seen->version = version_;
  seen->fresh = Fresh(now);
  // Freshness is part of the key because it changes the text without a new version. The cached
  // version starts at 0 and version_ at 1, so the first call builds the text.
  if (!with_history && cached_.version == seen->version && cached_.fresh == seen->fresh) {
    return cached_text_;
  }
  json view = View(now);
  if (!with_history) {
    cached_ = *seen;
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    cached_text_ = view.dump(-1, ' ', false, json::error_handler_t::replace);
    return cached_text_;
  }
  json points = json::array();
  for (const Point& p : s_.history) {
    json v = json::array();
    for (double x : p.v) v.push_back(Value(x));
    points.push_back({{"t", p.t}, {"v", v}});
  }
  view["history"] = points;
  return view.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool LiveState::WaitForChange(const Seen& seen, Clock::time_point until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) return false;
    const Clock::time_point now = Clock::now();
    if (version_ != seen.version || Fresh(now) != seen.fresh || now >= until) return true;
    // Fresh values go stale as time passes, with no line to say so.
    Clock::time_point wake = until;
    // At this moment Fresh turns false and differs from what was seen, so the loop returns true.
    // Without it the page would keep showing old values until the deadline.
    if (seen.fresh) wake = std::min(wake, s_.values_at + kFreshFor);
    changed_.wait_until(lock, wake);
  }
}

bool LiveState::Pause(Clock::duration pause) {
  std::unique_lock lock(mutex_);
  // The predicate keeps an ordinary state change from cutting the pause short; only Stop does.
  return !changed_.wait_for(lock, pause, [this] { return stopped_; });
}

bool LiveState::Running() {
  std::lock_guard lock(mutex_);
  return !stopped_;
}

void LiveState::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace web
