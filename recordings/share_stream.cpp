// The stream's JSON lines, made from what the pages and the recordings do,
// and handed to the socket's readers.
#include "recordings/share_stream.h"

#include <algorithm>
#include <cstdlib>

#include "app/decode.h"
#include "app/fault_catalogue.h"
#include "app/param_catalogue.h"
#include "app/rack_page.h"
#include "app/startup.h"
#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/serial_line.h"
#include "recordings/recording.h"
#include "recordings/share.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "serial/serial.h"
#include "text/cp866.h"
#include "text/json_text.h"
#include "ui/text.h"

namespace recordings {

namespace {

constexpr char kVariable[] = "TOLV_SHARE";
constexpr char kGroupVariable[] = "TOLV_SHARE_GROUP";
// The values go out in batches this far apart at most: a reader sees them
// within a twentieth of a second, for a write a reader each time.
constexpr int64_t kValuesIntervalNs = 50'000'000;
// The line's counts, once a second while they change.
constexpr int64_t kLineIntervalNs = 1'000'000'000;
// The last values go to a reader that joins only while they are this
// recent: older ones no longer stand on the page.
constexpr int64_t kRecentValuesNs = 1'000'000'000;

constexpr const char* kPageNames[] = {"connecting", "live", "faults", "watch", "rack"};

// What the stream has said, for the readers that join later. Written by the
// foreground alone, through the functions below.
struct StreamState {
  bool started = false;
  SharedPage page = SharedPage::kConnecting;
  std::string hello_said;  // what the last hello named: the ECU and the device
  std::string values;      // the last values line; empty after a blank
  int64_t values_at = 0;   // its RecordingTime
  bool faults_read = false;
  std::vector<uint16_t> faults;  // as last read
  bool clear_pending = false;    // a clear of all faults waits for the next reading
  std::vector<uint16_t> before_clear;
  uint64_t flushed_at = 0;  // monotonic
  uint64_t line_at = 0;     // monotonic
  tolv::link::LineCountsRecord line_said;
  int com = 1;                // the COM port the hellos name (SharePort)
  app::EcuIdentRecord ident;  // the ECU they name (ShareEcu)
};
StreamState Stream;

std::string Utf8(const std::string& cp866) {
  return text::Cp866ToUtf8(ui::TrimText(cp866));
}

// The moment of a line, as the rows have it.
struct Moment {
  std::string elapsed = LiveRowSeconds(recordings::RecordingTime());
  std::string wall = recordings::LocalIsoTimeNow(true);
};

// `{"class":"NAME"` and the moment, ready for more members.
std::string Begin(const char* name, const std::string& elapsed, const std::string& wall) {
  std::string line = "{\"class\":\"";
  line += name;
  line += "\",\"elapsed_s\":";
  text::AppendJsonValue(&line, elapsed);
  line += ",\"wall_time\":";
  text::AppendJsonString(&line, wall);
  return line;
}

void AppendMember(std::string* line, const char* name, const std::string& json) {
  *line += ",\"";
  *line += name;
  *line += "\":";
  *line += json;
}

// A fault as the stream names it: {"bit":N,"code":N,"name":"..."} without
// its closing brace.
std::string FaultObject(uint16_t fault) {
  const app::FaultEntry& e = app::FaultCatalogue(fault);
  return "{\"bit\":" + std::to_string(fault) + ",\"code\":" + std::to_string(e.Code) +
         ",\"name\":" + text::JsonString(Utf8(e.Name));
}

std::string ColumnObject(const std::string& name, const std::string& label, const std::string& unit,
                         int decimals) {
  return "{\"name\":" + text::JsonString(name) + ",\"label\":" + text::JsonString(label) +
         ",\"unit\":" + text::JsonString(unit) + ",\"decimals\":" + std::to_string(decimals) + "}";
}

// The columns of the values, as the live page labels them.
const std::string& Columns() {
  static const std::string columns = [] {
    std::string json = "[";
    for (int k = 1; k <= app::ParamRowCount; ++k) {
      const app::ParamEntry& row = app::ParamRow(k);
      if (k > 1) json += ",";
      // Row 1 is the counter in seconds, with 3 decimals.
      json += ColumnObject(Utf8(row.Name), Utf8(row.Description), Utf8(row.Unit),
                           k == 1 ? 3 : app::ValueDecimals(row.Shift));
    }
    return json + "]";
  }();
  return columns;
}

// The value keys of a values line: `"Time":` and so on, made once.
const std::array<std::string, app::ParamRowCount>& ValueKeys() {
  static const std::array<std::string, app::ParamRowCount> keys = [] {
    std::array<std::string, app::ParamRowCount> k;
    for (int i = 0; i < app::ParamRowCount; ++i) {
      k[static_cast<size_t>(i)] =
          (i == 0 ? "" : ",") + text::JsonString(Utf8(app::ParamRow(i + 1).Name)) + ":";
    }
    return k;
  }();
  return keys;
}

std::string EcuObject() {
  if (!tolv::link::EcuWasIdentified()) return "null";
  return "{\"version\":" +
         text::JsonString("K5-TR V" + std::to_string(Stream.ident.VersionMajor()) + "." +
                          std::to_string(Stream.ident.VersionMinor())) +
         ",\"full\":" + text::JsonString(app::RackPageTitle(Stream.ident)) + ",\"ident\":[" +
         std::to_string(Stream.ident.VersionMajor()) + "," +
         std::to_string(Stream.ident.VersionMinor()) + "," +
         std::to_string(Stream.ident.IdentWord2()) + "," +
         std::to_string(Stream.ident.IdentWord3()) + "]}";
}

// What a hello names that may change in a run.
std::string HelloNames() {
  return EcuObject() + serial::ComPortPath(Stream.com);
}

std::string HelloNow() {
  const Moment m;
  Stream.hello_said = HelloNames();
  return HelloLine(Stream.page, m.elapsed, m.wall);
}

std::string CountsLine(const tolv::link::LineCountsRecord& c) {
  const Moment m;
  std::string line = Begin("line", m.elapsed, m.wall);
  AppendMember(&line, "frames_sent", std::to_string(c.frames_sent));
  AppendMember(&line, "echo_bytes", std::to_string(c.echo_bytes));
  AppendMember(&line, "answers_passed", std::to_string(c.answers_passed));
  AppendMember(&line, "answers_failed", std::to_string(c.answers_failed));
  AppendMember(&line, "answers_empty", std::to_string(c.answers_empty));
  AppendMember(&line, "device_losses", std::to_string(c.device_losses));
  return line + "}";
}

// What a reader that joins gets first: hello, the values if the live page
// shows them (it has shown them within the last second), the last fault
// list.
std::string Greeting() {
  // The values kept so far first: the last of them is the one to give.
  TakeLiveValues();
  std::string lines = HelloNow() + "\n";
  if (Stream.page == SharedPage::kLive && !Stream.values.empty() &&
      recordings::RecordingTime() - Stream.values_at < kRecentValuesNs) {
    lines += Stream.values + "\n";
  }
  if (Stream.faults_read) {
    const Moment m;
    lines += FaultsLine(Stream.faults, m.elapsed, m.wall) + "\n";
  }
  return lines;
}

void OnRow(const LiveRow& row) {
  Stream.values = ValuesLine(row);
  Stream.values_at = recordings::RecordingTime();
  recordings::ShareLine(Stream.values);
}

// One line for the readers, after the values before it, at once.
void Say(const std::string& line) {
  TakeLiveValues();
  recordings::ShareLine(line);
  recordings::ShareFlush();
  Stream.flushed_at = runtime::MonotonicNs();
}

// The recordings' writer, once an exchange: the values in batches, the
// line's counts once a second.
void WriteWhenDue() {
  // With nobody reading, the values wait for the CSV's batches; the socket
  // is only looked after.
  if (recordings::ShareReaderCount() == 0) {
    recordings::ShareFlush();
    return;
  }
  const uint64_t now = runtime::MonotonicNs();
  if (now - Stream.flushed_at < kValuesIntervalNs) return;
  Stream.flushed_at = now;
  TakeLiveValues();
  if (now - Stream.line_at >= kLineIntervalNs) {
    Stream.line_at = now;
    const tolv::link::LineCountsRecord counts = tolv::link::LineCounts();
    if (counts != Stream.line_said) {
      Stream.line_said = counts;
      recordings::ShareLine(CountsLine(counts));
    }
  }
  if (recordings::ShareLinesWaiting()) recordings::ShareFlush();
}

void EndOnExit() {
  TakeLiveValues();
  const Moment m;
  if (Stream.clear_pending) {
    recordings::ShareLine(ClearLine(Stream.before_clear, nullptr, m.elapsed, m.wall));
  }
  recordings::CloseShare(EndLine(runtime::ExitCode(), m.elapsed, m.wall));
}

}  // namespace

bool StartShare(std::string* why) {
  const char* path = std::getenv(kVariable);
  if (path == nullptr || *path == '\0') return true;
  const char* group = std::getenv(kGroupVariable);
  if (!recordings::OpenShare(kVariable, path, kGroupVariable, group ? group : "", why))
    return false;
  recordings::SetShareGreeting(
      Greeting, "{\"class\":\"error\",\"message\":\"" +
                    std::to_string(recordings::ShareLimits{}.readers) +
                    " readers read this stream already; try again when one has left\"}\n");
  if (!Stream.started) {
    Stream.started = true;
    runtime::ArrangeEndStep(runtime::EndStep::kShare, EndOnExit);
    recordings::AddRecordingWriter(WriteWhenDue);
    SetLiveRowListener(OnRow);
  }
  return true;
}

void SharePort(int port) {
  Stream.com = port;
}

void ShareEcu(const app::EcuIdentRecord& ident) {
  Stream.ident = ident;
}

void SharePage(SharedPage page) {
  if (!recordings::Sharing()) return;
  Stream.page = page;
  // A new hello when what it names has changed: the ECU has answered.
  if (HelloNames() != Stream.hello_said) Say(HelloNow());
  const Moment m;
  std::string line = Begin("page", m.elapsed, m.wall);
  AppendMember(&line, "page", text::JsonString(kPageNames[static_cast<int>(page)]));
  Say(line + "}");
}

void ShareBlank() {
  if (!recordings::Sharing()) return;
  TakeLiveValues();
  Stream.values.clear();
  const Moment m;
  Say(Begin("blank", m.elapsed, m.wall) + "}");
}

void ShareFaultList(const std::vector<uint16_t>& faults) {
  if (!recordings::Sharing()) return;
  const Moment m;
  if (Stream.clear_pending) {
    Stream.clear_pending = false;
    Say(ClearLine(Stream.before_clear, &faults, m.elapsed, m.wall));
  }
  Stream.faults_read = true;
  Stream.faults = faults;
  Say(FaultsLine(faults, m.elapsed, m.wall));
}

void ShareWatch(uint16_t fault, bool stayed_cleared) {
  if (!recordings::Sharing()) return;
  const Moment m;
  Say(WatchLine(fault, stayed_cleared, m.elapsed, m.wall));
}

void ShareClearAll() {
  if (!recordings::Sharing()) return;
  Stream.clear_pending = true;
  Stream.before_clear = Stream.faults;
}

void ShareMark(int number, const std::string& key) {
  if (!recordings::Sharing()) return;
  const Moment m;
  std::string line = Begin("mark", m.elapsed, m.wall);
  AppendMember(&line, "number", std::to_string(number));
  AppendMember(&line, "key", text::JsonString(key));
  Say(line + "}");
}

std::string ValuesLine(const LiveRow& row) {
  std::string line = Begin("values", row.elapsed, row.wall_time);
  line += ",\"values\":{";
  for (size_t i = 0; i < row.values.size(); ++i) {
    line += ValueKeys()[i];
    text::AppendJsonValue(&line, row.values[i]);
  }
  line += "},\"operating_time_h\":";
  text::AppendJsonValue(&line, row.operating_hours);
  line += ",\"mark\":";
  line += row.mark > 0 ? std::to_string(row.mark) : "null";
  return line + "}";
}

std::string HelloLine(SharedPage page, const std::string& elapsed, const std::string& wall) {
  std::string line = Begin("hello", elapsed, wall);
  AppendMember(&line, "schema", std::to_string(kShareSchema));
  AppendMember(&line, "tester", text::JsonString(std::string("TOLV ") + app::kTesterVersion));
  AppendMember(&line, "device", text::JsonString(serial::ComPortPath(Stream.com)));
  AppendMember(&line, "com", std::to_string(Stream.com));
  AppendMember(&line, "ecu", EcuObject());
  AppendMember(&line, "page", text::JsonString(kPageNames[static_cast<int>(page)]));
  AppendMember(&line, "columns", Columns());
  AppendMember(
      &line, "operating_time",
      ColumnObject("operating_time_h", app::kOperatingTimeTitle, ui::TrimText(app::kHoursUnit), 1));
  return line + "}";
}

std::string FaultsLine(const std::vector<uint16_t>& faults, const std::string& elapsed,
                       const std::string& wall) {
  std::string line = Begin("faults", elapsed, wall) + ",\"faults\":[";
  for (size_t i = 0; i < faults.size(); ++i) {
    if (i > 0) line += ",";
    line += FaultObject(faults[i]) + "}";
  }
  return line + "]}";
}

std::string WatchLine(uint16_t fault, bool stayed_cleared, const std::string& elapsed,
                      const std::string& wall) {
  std::string line = Begin("watch", elapsed, wall);
  AppendMember(&line, "fault", FaultObject(fault) + "}");
  AppendMember(&line, "cleared", stayed_cleared ? "true" : "false");
  return line + "}";
}

std::string ClearLine(const std::vector<uint16_t>& before, const std::vector<uint16_t>* after,
                      const std::string& elapsed, const std::string& wall) {
  std::string line = Begin("clear", elapsed, wall) + ",\"faults\":[";
  for (size_t i = 0; i < before.size(); ++i) {
    if (i > 0) line += ",";
    line += FaultObject(before[i]) + ",\"cleared\":";
    if (after == nullptr) {
      line += "null";
    } else {
      const bool back = std::find(after->begin(), after->end(), before[i]) != after->end();
      line += back ? "false" : "true";
    }
    line += "}";
  }
  return line + "]}";
}

std::string EndLine(int status, const std::string& elapsed, const std::string& wall) {
  std::string line = Begin("end", elapsed, wall);
  AppendMember(&line, "status", std::to_string(status));
  return line + "}";
}

}  // namespace recordings
