// What tolv-web knows of the tester's session, from the stream's JSON lines
// (TOLV_SHARE): the ECU, the page shown, the last values with the last
// minute of them for the charts, the fault list as last read with each
// watch's and clear's outcome, the line's counts, and whether the stream is
// there at all. The page gets it as one JSON object (Snapshot).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace web {

using Clock = std::chrono::steady_clock;

// The values stand on the page only this long after they came: the tester
// blanks its own after a second without an answer.
inline constexpr auto kFreshFor = std::chrono::milliseconds(1000);
// The charts' span, in the tester's seconds.
inline constexpr double kChartSeconds = 60;
// The charts keep a point at most this often.
inline constexpr double kChartStepSeconds = 0.1;

struct Column {
  std::string name;
  std::string label;
  std::string unit;
  int decimals = 0;
};

struct Fault {
  int bit = 0;
  int code = 0;
  std::string name;
};

// One point of the charts: the tester's seconds and each column's value
// (NaN where there was none).
struct Point {
  double t = 0;
  std::vector<double> v;
};

// The session as the stream has told it. Written by the stream's reader
// (Apply, Connected, Disconnected), read by the server's threads; every
// member is guarded by the mutex of the LiveState that holds it.
struct Session {
  bool connected = false;
  bool ended = false;
  int status = 0;
  std::string problem;  // why there is no stream, or what the tester refused
  std::string tester, device, ecu, ecu_full;
  std::string page;
  std::vector<Column> columns;
  Column hours;
  bool have_values = false;
  bool blank = false;
  Clock::time_point values_at{};
  double elapsed = 0;
  std::vector<double> values;
  std::optional<double> operating_hours;
  std::deque<Point> history;
  std::deque<double> recent;  // the seconds of the values of the last two seconds
  bool faults_read = false;
  std::vector<Fault> faults;
  std::map<int, bool> outcome;  // by bit: true stayed cleared, false came back
  nlohmann::json line;          // the last line counts
  double failed_share = 0;      // of the answers between the last two line counts
  int mark = 0;
  std::string mark_key;
};

// What a reader of the state last saw of it.
struct Seen {
  uint64_t version = 0;
  bool fresh = false;
};

class LiveState {
 public:
  // A connection to the stream was made: a session begins.
  void Connected();
  // The stream is gone, with why (empty: it closed).
  void Disconnected(const std::string& why);
  // One line of the stream; lines that are not JSON objects, or of a class
  // not known, change nothing. False for a line that is no JSON object.
  bool Apply(const std::string& line, Clock::time_point now);

  // The page's view of it now, as JSON: with the charts' points when
  // `with_history`. *seen gets what it stands for.
  std::string Snapshot(Clock::time_point now, bool with_history, Seen* seen);

  // Waits until the state has changed since `seen` (its version, or the
  // values' freshness as time passes), `until` passes, or Stop. False once
  // stopped.
  bool WaitForChange(const Seen& seen, Clock::time_point until);
  // Waits for `pause` unless stopped meanwhile; false once stopped.
  bool Pause(Clock::duration pause);
  bool Running();
  void Stop();

 private:
  void ApplyObject(const nlohmann::json& j, Clock::time_point now);
  void ApplyValues(const nlohmann::json& j, Clock::time_point now);
  bool Fresh(Clock::time_point now) const;
  nlohmann::json View(Clock::time_point now) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  Session s_;
  uint64_t version_ = 1;
  bool stopped_ = false;
  // The last snapshot without the charts, which every page gets alike.
  Seen cached_;
  std::string cached_text_;
};

}  // namespace web
