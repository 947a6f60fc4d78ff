#include "recordings/live_csv.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "recordings/recording.h"
#include "recordings/session_events.h"
#include "recordings/share_stream.h"
#include "recordings/trace.h"
#include "runtime/exit.h"
#include "text/cp866.h"
#include "text/printable.h"
#include "ui/text.h"

namespace recordings {

namespace {

// Log blocks kept before they are taken all the same: more than a second of
// them at the line's rate.
constexpr size_t kSamplesPerBatch = 128;

// One log block the page showed, as it was, with its moment.
struct LiveSample {
  timespec wall;
  int64_t elapsed;  // recordings::RecordingTime
  app::LogBufferRecord log;
  app::EcuStatusRecord status;
  int mark;
};

// The CSV's file and the blocks that wait to become its rows. Written by the
// foreground alone: StartLiveCsv; RecordLiveValues and MarkLiveValues as the
// live page reads and marks; TakeLiveValues when the rows are due; the
// listeners by the session's record and the stream as they start.
struct LiveCsvState {
  recordings::RecordingFile file;
  CsvStyle style;
  bool close_arranged = false;  // the close and the writer are arranged, once for the run
  std::vector<LiveSample> samples;
  void (*listener)(const app::LogBufferRecord&, const app::EcuStatusRecord&) = nullptr;
  void (*row_listener)(const LiveRow&) = nullptr;
  int mark_count = 0;
  int pending_mark = 0;  // for the next block taken
};
LiveCsvState LiveCsv;

constexpr char kStyleVariable[] = "TOLV_CSV_STYLE";

// A field as CSV has it, appended to a row: quoted, with doubled quotes,
// when it holds the separator, a quote or a line end.
void AppendField(std::string* row, std::string_view text, const CsvStyle& style) {
  const char special[] = {style.separator, '"', '\r', '\n'};
  if (text.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
    row->append(text);
    return;
  }
  row->push_back('"');
  for (char c : text) {
    if (c == '"') row->push_back('"');
    row->push_back(c);
  }
  row->push_back('"');
}

// A number the page shows, with the style's decimal sign.
void AppendNumber(std::string* row, std::string_view text, const CsvStyle& style) {
  if (style.decimal == '.') {
    AppendField(row, text, style);
    return;
  }
  std::string number(text);
  std::replace(number.begin(), number.end(), '.', style.decimal);
  AppendField(row, number, style);
}

// A code page 866 text of the page, trimmed, in UTF-8.
std::string PageText(const std::string& cp866) {
  return text::Cp866ToUtf8(ui::TrimText(cp866));
}

// A text of the page as the row has it, into *field. The values are nearly
// always plain ASCII, which the conversion leaves as it is: that is only
// trimmed.
void SetPageText(const std::string& cp866, std::string* field) {
  const std::string_view text(cp866);
  const bool ascii =
      text.size() <= ui::kShortStringMax &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (!ascii) {
    *field = PageText(cp866);
    return;
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    field->clear();
    return;
  }
  field->assign(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string NameWithUnit(const std::string& name, const std::string& unit, const CsvStyle& style) {
  std::string field;
  AppendField(&field, name + " [" + unit + "]", style);
  return field;
}

void CloseOnExit() {
  TakeLiveValues();
  CloseRecordingFile(&LiveCsv.file);
}

// The rows are made when the file is due for a write, a second's worth at a
// time: made at every answer, each would find the code and the tables that
// make it cold again. The report alone takes the values in the same batches.
void WriteWhenDue() {
  if (LiveCsv.samples.size() < kSamplesPerBatch &&
      !recordings::LinesDue(LiveCsv.file, !LiveCsv.samples.empty()))
    return;
  TakeLiveValues();
  recordings::WriteLinesWhenDue(&LiveCsv.file);
}

}  // namespace

bool CsvStyleFromEnvironment(CsvStyle* style, std::string* why) {
  const char* value = std::getenv(kStyleVariable);
  const std::string name = value == nullptr ? "" : value;
  if (name.empty()) {
    *style = kMachineCsv;
  } else if (name == "spreadsheet") {
    *style = kSpreadsheetCsv;
  } else {
    *why = std::string(kStyleVariable) + "=" + text::PrintableText(name) +
           ": not a style of the CSV (spreadsheet, or unset for the default)";
    return false;
  }
  return true;
}

bool StartLiveCsv(std::string* why) {
  LiveCsv.file.unit = "rows";
  if (!CsvStyleFromEnvironment(&LiveCsv.style, why)) return false;
  if (!recordings::OpenRecordingFile("TOLV_CSV", &LiveCsv.file, why)) return false;
  if (!recordings::Recording(LiveCsv.file)) return true;
  // The header row from the first byte: a run that ends before any value
  // still leaves a file a program can read.
  recordings::AddLine(&LiveCsv.file, (LiveCsv.style.byte_order_mark ? "\xEF\xBB\xBF" : "") +
                                         LiveCsvHeader(LiveCsv.style));
  recordings::WritePendingLines(&LiveCsv.file);
  if (!LiveCsv.close_arranged) {
    LiveCsv.close_arranged = true;
    runtime::ArrangeEndStep(runtime::EndStep::kLiveCsv, CloseOnExit);
    recordings::AddRecordingWriter(WriteWhenDue);
  }
  return true;
}

void SetLiveValuesListener(void (*listener)(const app::LogBufferRecord& log,
                                            const app::EcuStatusRecord& status)) {
  LiveCsv.listener = listener;
  recordings::AddRecordingWriter(WriteWhenDue);
}

void SetLiveRowListener(void (*listener)(const LiveRow& row)) {
  LiveCsv.row_listener = listener;
}

void RecordLiveValues(const app::LogBufferRecord& log, const app::EcuStatusRecord& status) {
  if (!recordings::Recording(LiveCsv.file) && LiveCsv.listener == nullptr &&
      LiveCsv.row_listener == nullptr)
    return;
  LiveSample& s = LiveCsv.samples.emplace_back();
  clock_gettime(CLOCK_REALTIME, &s.wall);
  s.elapsed = recordings::RecordingTime();
  s.log = log;
  s.status = status;
  s.mark = LiveCsv.pending_mark;
  LiveCsv.pending_mark = 0;
}

void MarkLiveValues(uint8_t ch, uint8_t scan) {
  ++LiveCsv.mark_count;
  LiveCsv.pending_mark = LiveCsv.mark_count;
  const std::string key = MarkKeyName(ch, scan);
  recordings::TraceComment("# mark " + recordings::RecordingSeconds(recordings::RecordingTime()) +
                           " " + std::to_string(LiveCsv.mark_count) + " " + key);
  ShareMark(LiveCsv.mark_count, key);
  NoteMark(LiveCsv.mark_count, key);
}

std::string MarkKeyName(uint8_t ch, uint8_t scan) {
  struct Named {
    uint8_t code;
    const char* name;
  };
  static constexpr Named kKeys[] = {{0x20, "SPACE"}, {0x0D, "ENTER"}, {0x08, "BS"}, {0x09, "TAB"}};
  static constexpr Named kScans[] = {{0x3B, "F1"},    {0x3C, "F2"},  {0x3D, "F3"},   {0x3E, "F4"},
                                     {0x3F, "F5"},    {0x40, "F6"},  {0x41, "F7"},   {0x42, "F8"},
                                     {0x43, "F9"},    {0x44, "F10"}, {0x85, "F11"},  {0x86, "F12"},
                                     {0x47, "HOME"},  {0x48, "UP"},  {0x49, "PGUP"}, {0x4B, "LEFT"},
                                     {0x4D, "RIGHT"}, {0x4F, "END"}, {0x50, "DOWN"}, {0x51, "PGDN"},
                                     {0x52, "INS"},   {0x53, "DEL"}};
  char hex[8];
  if (ch == 0) {
    for (const Named& k : kScans) {
      if (k.code == scan) return k.name;
    }
    std::snprintf(hex, sizeof hex, "00+%02X", scan);
    return hex;
  }
  for (const Named& k : kKeys) {
    if (k.code == ch) return k.name;
  }
  if (ch > 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  if (ch >= 0x80) return text::Cp866ToUtf8(std::string(1, static_cast<char>(ch)));
  std::snprintf(hex, sizeof hex, "%02X", ch);
  return hex;
}

void TakeLiveValues() {
  // The local time is worked out once for each second of the batch; its
  // rows differ only in the milliseconds.
  time_t second = -1;
  std::string wall;
  size_t millis_at = 0;
  // One row object for the batch: its strings keep their room from row to row.
  LiveRow row;
  for (const LiveSample& s : LiveCsv.samples) {
    if (LiveCsv.listener != nullptr) LiveCsv.listener(s.log, s.status);
    if (!recordings::Recording(LiveCsv.file) && LiveCsv.row_listener == nullptr) continue;
    const auto millis = static_cast<int>(s.wall.tv_nsec / 1000000);
    if (s.wall.tv_sec != second || millis_at == std::string::npos) {
      second = s.wall.tv_sec;
      wall = recordings::LocalIsoTime(second, millis, true);
      millis_at = wall.find('.');
    } else {
      wall[millis_at + 1] = static_cast<char>('0' + millis / 100);
      wall[millis_at + 2] = static_cast<char>('0' + millis / 10 % 10);
      wall[millis_at + 3] = static_cast<char>('0' + millis % 10);
    }
    MakeLiveRow(wall, LiveRowSeconds(s.elapsed), s.log, s.status, s.mark, &row);
    if (recordings::Recording(LiveCsv.file))
      recordings::AddLine(&LiveCsv.file, LiveCsvRow(row, LiveCsv.style));
    if (LiveCsv.row_listener != nullptr) LiveCsv.row_listener(row);
  }
  LiveCsv.samples.clear();
}

std::string LiveCsvHeader(const CsvStyle& style) {
  const char sep = style.separator;
  std::string header = std::string("wall_time") + sep + "elapsed_s";
  for (int k = 1; k <= app::ParamRowCount; ++k) {
    const app::ParamEntry& row = app::ParamRow(k);
    header += sep + NameWithUnit(PageText(row.Name), PageText(row.Unit), style);
  }
  return header + sep +
         NameWithUnit(ui::TrimText(app::kOperatingTimeTitle), ui::TrimText(app::kHoursUnit),
                      style) +
         sep + "mark";
}

std::string LiveRowSeconds(int64_t ns) {
  const std::string micro = recordings::RecordingSeconds(ns);
  return micro.substr(0, micro.size() - 3);
}

void MakeLiveRow(const std::string& wall_time, const std::string& elapsed,
                 const app::LogBufferRecord& log, const app::EcuStatusRecord& status, int mark,
                 LiveRow* row) {
  row->wall_time = wall_time;
  row->elapsed = elapsed;
  SetPageText(app::CounterText(log), &row->values[0]);
  for (int k = 2; k <= app::ParamRowCount; ++k) {
    SetPageText(app::ValueText(k, log), &row->values[static_cast<size_t>(k - 1)]);
  }
  SetPageText(app::OperatingHoursText(status), &row->operating_hours);
  row->mark = mark;
}

std::string LiveCsvRow(const LiveRow& r, const CsvStyle& style) {
  // One row for every answer: the fields are appended to one string.
  const char sep = style.separator;
  std::string row;
  row.reserve(256);
  AppendField(&row, r.wall_time, style);
  row += sep;
  AppendNumber(&row, r.elapsed, style);
  for (const std::string& value : r.values) {
    row += sep;
    AppendNumber(&row, value, style);
  }
  row += sep;
  AppendNumber(&row, r.operating_hours, style);
  row += sep;
  if (r.mark > 0) row += std::to_string(r.mark);
  return row;
}

std::string LiveCsvRow(const std::string& wall_time, const std::string& elapsed,
                       const app::LogBufferRecord& log, const app::EcuStatusRecord& status,
                       int mark, const CsvStyle& style) {
  LiveRow row;
  MakeLiveRow(wall_time, elapsed, log, status, mark, &row);
  return LiveCsvRow(row, style);
}

}  // namespace recordings
