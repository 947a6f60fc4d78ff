// The live values as CSV, TOLV_CSV=FILE: a header row (wall_time, elapsed_s,
// then each row of the live page by its name with the unit in brackets, the
// operating time, mark), then one row for every answered log read of the
// live page, redrawn or not: the local wall-clock time in ISO 8601 with
// milliseconds, the seconds since the port was opened (the trace's time),
// each value exactly as the page shows it, blanks trimmed, and the number of
// the mark the user made just before the row, if any. UTF-8, its header row
// from the file's first byte. TOLV_CSV_STYLE=spreadsheet writes it as a
// spreadsheet under a European locale opens it on a double click: a UTF-8
// byte-order mark first, `;` between fields and a decimal comma.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/live_page.h"
#include "app/records.h"

namespace recordings {

// How the fields are written: the default for programs (tolv-plot, the
// tests), or for a spreadsheet.
struct CsvStyle {
  char separator = ',';
  char decimal = '.';
  bool byte_order_mark = false;
};
inline constexpr CsvStyle kMachineCsv{};
inline constexpr CsvStyle kSpreadsheetCsv{';', ',', true};

// The style TOLV_CSV_STYLE asks for: unset or empty the default,
// "spreadsheet" the other. False with one line in why for any other value.
bool CsvStyleFromEnvironment(CsvStyle* style, std::string* why);

// Creates the file named by TOLV_CSV (nothing to do when it is unset or
// empty), with its header row, and arranges for its last rows on every way
// out. False with one line in why (the variable, the path, the reason) when
// it cannot be created or TOLV_CSV_STYLE is not a style.
bool StartLiveCsv(std::string* why);

// The log block just read (LogBuffer, with EcuStatus) is one the page shows:
// kept as it stands, made into a row later by the recordings' writer.
void RecordLiveValues(const app::LogBufferRecord& log, const app::EcuStatusRecord& status);
// A key on the live page that rebuilds it: the next mark, in the trace now
// and on the next row. `ch` the key's code, `scan` an extended key's scan code.
void MarkLiveValues(uint8_t ch, uint8_t scan);
// A key as a mark names it: the character, SPACE, ENTER, F1...
std::string MarkKeyName(uint8_t ch, uint8_t scan);

// Another reader of the values recorded (the report): called with each log
// block, in order, by the writer.
void SetLiveValuesListener(void (*listener)(const app::LogBufferRecord& log,
                                            const app::EcuStatusRecord& status));
// Hands every log block kept so far to the listener and the file's lines.
void TakeLiveValues();

// One answered log read of the live page as the recordings have it: its
// moment and each value exactly as the page shows it, blanks trimmed, in
// UTF-8. The CSV row is made of it, and so is the stream's values object
// (share_stream.h): both follow whatever is done here.
struct LiveRow {
  std::string wall_time;  // local, ISO 8601 with milliseconds and the UTC offset
  std::string elapsed;    // seconds since the port was opened, to the millisecond
  std::array<std::string, app::ParamRowCount> values;  // rows 1 (the counter) to ParamRowCount
  std::string operating_hours;                         // empty until a status answer has come
  int mark = 0;                                        // the mark made just before it; 0: none
};

// Nanoseconds since the port was opened as a row writes its seconds: 12.345.
std::string LiveRowSeconds(int64_t ns);

// The row of log and status at the moment given.
void MakeLiveRow(const std::string& wall_time, const std::string& elapsed,
                 const app::LogBufferRecord& log, const app::EcuStatusRecord& status, int mark,
                 LiveRow* row);

// Another reader of the rows (the stream): called with each row, in order,
// as the log blocks kept are taken (TakeLiveValues).
void SetLiveRowListener(void (*listener)(const LiveRow& row));

// The header of the rows the page shows (ParamRowCount of them), without the
// byte-order mark.
std::string LiveCsvHeader(const CsvStyle& style = kMachineCsv);
// One row as CSV: the wall time and the seconds, the values, the operating
// time, the mark (empty for none). The seconds and the values take the
// style's decimal sign.
std::string LiveCsvRow(const LiveRow& row, const CsvStyle& style = kMachineCsv);
// The same from the records: the wall time and the seconds as given, then
// the page's texts of log and status, then the mark (0: none).
std::string LiveCsvRow(const std::string& wall_time, const std::string& elapsed,
                       const app::LogBufferRecord& log, const app::EcuStatusRecord& status,
                       int mark, const CsvStyle& style = kMachineCsv);

}  // namespace recordings
