/*
 * Writes the live page's values to a CSV file through one file-wide recording. StartLiveCsv opens
 * it and marks the header as unwritten; each RecordLiveValues call then adds a row from the shared
 * log and status records, putting the header first once. Cell texts come from the page's own
 * formatters.
 */
#include "app/live_csv.h"

#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/recording.h"
#include "text/text.h"

namespace app {

namespace {

platform::RecordingFile File;
bool HeaderWritten = false;

// A field as CSV has it: quoted, with doubled quotes, when it holds a comma,
// a quote or a line end.
std::string Field(const std::string& text) {
  // Text such as a"b becomes "a""b"; plain text passes unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A code page 866 text of the page, trimmed, in UTF-8.
std::string PageText(const std::string& cp866) {
  return platform::Cp866ToUtf8(text::TrimText(cp866));
}

std::string NameWithUnit(const std::string& name, const std::string& unit) {
  return Field(name + " [" + unit + "]");
}

void CloseOnExit() {
  CloseRecordingFile(&File);
}

}  // namespace

bool StartLiveCsv(std::string* why) {
  // Outlives the call, so a second start doesn't push the close twice.
  static bool close_arranged = false;
  HeaderWritten = false;
  if (!platform::OpenRecordingFile("TOLV_CSV", &File, why)) return false;
  // Opening can succeed with nothing to record, and then no close is needed.
  if (platform::Recording(File) && !close_arranged) {
    close_arranged = true;
    platform::PushUndo(CloseOnExit);
  }
  return true;
}

void RecordLiveValues() {
  if (!platform::Recording(File)) return;
  if (!HeaderWritten) {
    HeaderWritten = true;
    platform::AddLine(&File, LiveCsvHeader());
  }
  platform::AddLine(&File, LiveCsvRow(platform::LocalIsoTimeNow(true), LogBuffer, EcuStatus));
  platform::WriteLinesWhenDue(&File);
}

std::string LiveCsvHeader() {
  std::string header = "wall_time";
  for (int k = 1; k <= ParamRowCount; ++k) {
    const ParamEntry& row = ParamRow(k);
    header += "," + NameWithUnit(PageText(row.Name), PageText(row.Unit));
  }
  // These titles are already UTF-8, so they skip PageText's conversion.
  return header + "," +
         NameWithUnit(text::TrimText(kOperatingTimeTitle), text::TrimText(kHoursUnit));
}

std::string LiveCsvRow(const std::string& wall_time, const LogBufferRecord& log,
                       const EcuStatusRecord& status) {
  // Columns must keep the header's order. Row 1 has its own formatter, hence the loop from 2.
  std::string row = Field(wall_time) + "," + Field(PageText(CounterText(log)));
  for (int k = 2; k <= ParamRowCount; ++k) row += "," + Field(PageText(ValueText(k, log)));
  // Without a status the hours are blanks, leaving an empty last field.
  return row + "," + Field(PageText(OperatingHoursText(status)));
}

}  // namespace app
