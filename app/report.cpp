// The report for the customer: the session's facts gathered as the pages
// run, made into one HTML page at the end.
#include "app/report.h"

#include <algorithm>

#include "app/decode.h"
#include "app/fault_catalogue.h"
#include "app/live_csv.h"
#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "app/rack_page.h"
#include "app/startup.h"
#include "link/line_report.h"
#include "link/serial_line.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/real_format.h"
#include "platform/recording.h"
#include "platform/serial.h"
#include "text/text.h"

namespace app {

namespace {

// Opened by StartReport and written once, whole, by WriteOnExit; nothing goes into it while the
// pages run.
platform::RecordingFile File;
// What ReportPage is made from. StartReport empties it, the Report functions add steps in the
// order things happen, OnLiveValues keeps the values, and WriteOnExit fills in the rest. The steps
// are added even when no report is recorded.
ReportFacts Facts;

// The page's own words, in the screens' language.
constexpr char kStayedCleared[] = "осталась стёртой";
constexpr char kCameBack[] = "вернулась";
constexpr char kStored[] = "сохранена";

constexpr char kStyle[] = R"(
@page { size: A4; margin: 14mm 12mm; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 9.5pt;
  color: #000; background: #fff; margin: 0 auto; max-width: 186mm; }
h1 { font-size: 15pt; margin: 0 0 3mm; }
h2 { font-size: 11.5pt; margin: 5mm 0 2mm; border-bottom: 1px solid #888; break-after: avoid; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #aaa; padding: 0.8mm 1.5mm; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; white-space: nowrap; }
table.facts th { width: 38mm; }
table.faults td:last-child { white-space: nowrap; }
tr { break-inside: avoid; }
.back { font-weight: bold; }
p { margin: 1mm 0; }
@media print {
  body { max-width: none; }
  th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// A code page 866 text of the system's, trimmed, in UTF-8.
std::string Utf8(const std::string& cp866) {
  return platform::Cp866ToUtf8(text::TrimText(cp866));
}

// One table cell. The text is escaped here, but cls goes into the attribute as it stands, so it
// must be a plain class name; null gives a cell without a class.
std::string Cell(const std::string& utf8, const char* cls = nullptr) {
  return std::string(cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>") + HtmlText(utf8) +
         "</td>";
}

// Joins cells that are markup already, escaping nothing: a text from outside has to come through
// Cell or HtmlText first.
std::string Row(std::initializer_list<std::string> cells) {
  std::string row = "<tr>";
  for (const std::string& c : cells) row += c;
  return row + "</tr>\n";
}

std::string Head(std::initializer_list<const char*> names) {
  std::string row = "<tr>";
  for (const char* n : names) row += "<th>" + HtmlText(n) + "</th>";
  return row + "</tr>\n";
}

std::string Para(const std::string& utf8) {
  return "<p>" + HtmlText(utf8) + "</p>\n";
}

std::string FaultName(uint16_t fault) {
  return Utf8(FaultCatalogue(fault).Name);
}

// The catalogue's code and the name. The code is not the fault number itself, which the tables
// show apart under "Бит#".
std::string FaultLabel(uint16_t fault) {
  return std::to_string(FaultCatalogue(fault).Code) + " " + FaultName(fault);
}

// Nanoseconds as seconds with one decimal: 12340000000 becomes 12.3. The width of 1 is less than
// any such text needs, so no blanks are put before it.
std::string Seconds(int64_t ns) {
  return platform::FormatReal(static_cast<double>(ns) / 1e9, 1, 1);
}

// The short version, words 0 and 1 only: words 2, 5, 1, 3 give "K5-TR V2.5", where FullIdent gives
// "K5-TR V3/2.1.5".
std::string Ident(const ReportFacts& f) {
  return "K5-TR V" + std::to_string(f.ident.VersionMajor()) + "." +
         std::to_string(f.ident.VersionMinor());
}

// The same order of words as RackPageTitle, but taken from the facts given, so that a page can be
// made without the shared EcuIdent.
std::string FullIdent(const ReportFacts& f) {
  return "K5-TR V" + std::to_string(f.ident.IdentWord3()) + "/" +
         std::to_string(f.ident.VersionMajor()) + "." + std::to_string(f.ident.IdentWord2()) + "." +
         std::to_string(f.ident.VersionMinor());
}

// An empty name stands for no adapter and gives a dash. The by_id name is preferred to the plain
// one, and a negative latency means that it is not known, so a timer of 0 ms is still printed.
std::string AdapterText(const platform::SerialAdapter& a) {
  if (a.name.empty()) return "—";
  std::string text = a.by_id.empty() ? a.name : a.by_id;
  text += "; USB " + a.vendor + ":" + a.product;
  if (!a.description.empty()) text += " " + a.description;
  if (a.latency_ms >= 0) text += "; таймер задержки " + std::to_string(a.latency_ms) + " мс";
  return text;
}

std::string SessionPart(const ReportFacts& f) {
  std::string s = "<table class=\"facts\">\n";
  s += Row({"<th>Дата и время</th>", Cell(f.started)});
  s += Row({"<th>Тестер</th>", Cell("TOLV " + f.version)});
  s += Row({"<th>Порт</th>", Cell("com" + std::to_string(f.com) + ": " + f.device)});
  s += Row({"<th>Адаптер</th>", Cell(AdapterText(f.adapter))});
  // Without an identification the record's words may still be zeros, which would read as a version
  // 0.0; hence the words "не ответил" instead.
  s += Row({"<th>Блок управления</th>",
            Cell(f.identified ? Ident(f) + " (" + FullIdent(f) + ")" : "не ответил")});
  // Empty when no log block reached OnLiveValues, or when the last one came with an unfilled
  // status, whose nine blanks are trimmed to nothing.
  s += Row(
      {"<th>Раб.вр.</th>", Cell(f.operating_hours.empty() ? "—" : f.operating_hours + " час.")});
  return s + "</table>\n";
}

std::string LinePart(const ReportFacts& f) {
  const tolv::link::LineCountsRecord& c = f.counts;
  std::string s = "<h2>Состояние линии</h2>\n<table>\n";
  s += Head({"кадров отправлено", "байтов эха", "ответов принято", "ответов отклонено",
             "из них пустых", "потерь адаптера"});
  s +=
      Row({Cell(std::to_string(c.frames_sent), "n"), Cell(std::to_string(c.echo_bytes), "n"),
           Cell(std::to_string(c.answers_passed), "n"), Cell(std::to_string(c.answers_failed), "n"),
           Cell(std::to_string(c.answers_empty), "n"), Cell(std::to_string(c.device_losses), "n")});
  s += "</table>\n";
  for (const std::string& line : f.diagnosis) s += Para(line);
  return s;
}

// kStored leaves the switch for the return below it, so the function ends in a text whatever value
// it is given.
const char* OutcomeText(FaultOutcome o) {
  switch (o) {
    case FaultOutcome::kCleared:
      return kStayedCleared;
    case FaultOutcome::kCameBack:
      return kCameBack;
    case FaultOutcome::kStored:
      break;
  }
  return kStored;
}

// The pointer is into the steps given, and holds only while that vector is not changed. Null means
// that the fault memory was never read, which is not the same as a reading with no faults.
const FaultStep* FirstReading(const std::vector<FaultStep>& steps) {
  for (const FaultStep& s : steps) {
    if (s.kind == FaultStep::kReading) return &s;
  }
  return nullptr;
}

const FaultStep* LastReading(const std::vector<FaultStep>& steps) {
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    if (s->kind == FaultStep::kReading) return &*s;
  }
  return nullptr;
}

// The rows are the faults of the first reading alone, while the last column is judged over all the
// steps. A fault that turns up only later has no row here; LastFaultsPart lists it if the last
// reading still has it.
std::string FaultsPart(const ReportFacts& f) {
  std::string s = "<h2>Ошибки при первом чтении</h2>\n";
  const FaultStep* first = FirstReading(f.steps);
  if (first == nullptr) return s + Para("Память ошибок не читалась.");
  if (first->faults.empty()) return s + Para("Ошибки отсутствуют");
  s += "<table class=\"faults\">\n" +
       Head({"Код", "Бит#", "Имя", "Описание", "Возможная причина", "Итог"});
  for (uint16_t n : first->faults) {
    const FaultEntry& e = FaultCatalogue(n);
    const FaultOutcome o = OutcomeOf(f.steps, n);
    s += Row({Cell(std::to_string(e.Code), "n"), Cell(std::to_string(n), "n"), Cell(Utf8(e.Name)),
              Cell(Utf8(e.Description)), Cell(Utf8(e.Cause)),
              Cell(OutcomeText(o), o == FaultOutcome::kCameBack ? "back" : nullptr)});
  }
  return s + "</table>\n";
}

std::string FaultList(const std::vector<uint16_t>& faults) {
  std::string text;
  for (uint16_t n : faults) text += (text.empty() ? "" : ", ") + FaultLabel(n);
  return text;
}

// One row for each watch and each clearing of all faults, in the order they happened. Readings get
// no row of their own; they only decide the result of a clearing before them.
std::string ClearsPart(const ReportFacts& f) {
  std::string s = "<h2>Стирание ошибок</h2>\n";
  std::string rows;
  for (size_t i = 0; i < f.steps.size(); ++i) {
    const FaultStep& step = f.steps[i];
    if (step.kind == FaultStep::kWatch) {
      rows +=
          Row({Cell(Seconds(step.at), "n"), Cell("наблюдение и стирание " + FaultLabel(step.fault)),
               step.cleared ? Cell(std::string(kStayedCleared) + " *") : Cell(kCameBack, "back")});
    } else if (step.kind == FaultStep::kClearAll) {
      // Judged by the reading after it.
      const auto next =
          std::find_if(f.steps.begin() + static_cast<std::ptrdiff_t>(i) + 1, f.steps.end(),
                       [](const FaultStep& later) { return later.kind == FaultStep::kReading; });
      // Stands when no reading follows. Two clearings with no reading between them are both judged
      // by the same later reading.
      std::string result = "не проверено: память ошибок больше не читалась";
      if (next != f.steps.end()) {
        result = next->faults.empty() ? "все стёрты" : "вернулись: " + FaultList(next->faults);
      }
      // The test against end() has to stay ahead of next->faults, since there is no step to look
      // at when no reading followed.
      rows +=
          Row({Cell(Seconds(step.at), "n"), Cell("стереть все ошибки"),
               Cell(result, next != f.steps.end() && !next->faults.empty() ? "back" : nullptr)});
    }
  }
  if (rows.empty()) return s + Para("Ошибки не стирались.");
  return s + "<table>\n" + Head({"Время, с", "Действие", "Итог"}) + rows + "</table>\n";
}

// Nothing at all without a reading, as FaultsPart has said so already. After a single reading it
// shows the same faults as the first table.
std::string LastFaultsPart(const ReportFacts& f) {
  const FaultStep* last = LastReading(f.steps);
  if (last == nullptr) return "";
  std::string s = "<h2>Ошибки в конце (последнее чтение, " + Seconds(last->at) + " с)</h2>\n";
  if (last->faults.empty()) return s + Para("Ошибки отсутствуют");
  s += "<table>\n" + Head({"Код", "Бит#", "Имя", "Описание"});
  for (uint16_t n : last->faults) {
    const FaultEntry& e = FaultCatalogue(n);
    s += Row({Cell(std::to_string(e.Code), "n"), Cell(std::to_string(n), "n"), Cell(Utf8(e.Name)),
              Cell(Utf8(e.Description))});
  }
  return s + "</table>\n";
}

std::string ValuesPart(const ReportFacts& f) {
  std::string s = "<h2>Текущие значения</h2>\n";
  std::string rows;
  for (size_t i = 0; i < f.values.size(); ++i) {
    const ValueSpan& v = f.values[i];
    if (!v.seen) continue;
    // values[0] belongs to row 2, as row 1 is the time counter: index i is row i + 2, matching k -
    // 2 in OnLiveValues.
    const ParamEntry& row = ParamRow(static_cast<int>(i) + 2);
    rows += Row({Cell(Utf8(row.Name)), Cell(Utf8(row.Description)), Cell(v.low_text, "n"),
                 Cell(v.high_text, "n"), Cell(v.last_text, "n"), Cell(Utf8(row.Unit))});
  }
  if (rows.empty()) return s + Para("Значения не записаны.");
  return s + "<table>\n" + Head({"Параметр", "Описание", "Мин.", "Макс.", "Последнее", "Ед."}) +
         rows + "</table>\n";
}

// Called by the live recordings' writer with each log block in order, so the last call leaves the
// last values and the last operating time.
void OnLiveValues(const LogBufferRecord& log, const EcuStatusRecord& status) {
  // 13 spans for the 14 rows. After the first call the size is the same, so the lows and highs
  // gathered so far are kept.
  Facts.values.resize(ParamRowCount > 1 ? ParamRowCount - 1u : 0u);
  for (int k = 2; k <= ParamRowCount; ++k) {
    const ParamEntry& row = ParamRow(k);
    ValueSpan& v = Facts.values[static_cast<size_t>(k - 2)];
    const std::string shown = Utf8(ValueText(k, log));
    v.last_text = shown;
    if (row.Shift == BitPatternShift) {
      // A pattern of bits has no lowest or highest.
      v.low_text = v.high_text = "—";
      v.seen = true;
      continue;
    }
    // The numbers are compared, not the texts, in which "10" would sort before "9". The text shown
    // at that moment is kept beside each limit, so the report prints it just as the page did.
    const double value = DecodeValue(log.Word(k - 1), row.Size, row.Signed, row.Shift);
    // The first value becomes both low and high, so seen may be set only after both tests. Values
    // 5, 3, 7 leave low 3 and high 7.
    if (!v.seen || value < v.low) {
      v.low = value;
      v.low_text = shown;
    }
    if (!v.seen || value > v.high) {
      v.high = value;
      v.high_text = shown;
    }
    v.seen = true;
  }
  Facts.operating_hours = Utf8(OperatingHoursText(status));
}

// Run from the exit chain. TakeLiveValues must come first: it hands the log blocks still waiting
// to OnLiveValues, and without it the page would miss the session's last values.
void WriteOnExit() {
  TakeLiveValues();
  Facts.version = kTesterVersion;
  Facts.com = tolv::link::ComPort;
  Facts.device = platform::ComPortPath(tolv::link::ComPort);
  Facts.adapter = platform::SerialAdapterAt(Facts.device);
  // The timer as it was while the port was open, as the note after the end has it.
  if (platform::AdapterLatencyTimer().ms >= 0) {
    Facts.adapter.latency_ms = platform::AdapterLatencyTimer().ms;
  }
  Facts.identified = tolv::link::EcuWasIdentified();
  Facts.ident = EcuIdent;
  Facts.counts = tolv::link::LineCounts();
  // Uses the counts, the identified flag and the device path, so these have to be set above it.
  Facts.diagnosis = tolv::link::LineDiagnosis(Facts.counts, Facts.identified, Facts.device);
  std::string why;
  // There is no caller left to return a failure to, so the reason goes into the notes shown at the
  // end.
  if (!platform::WriteWholeRecording(&File, ReportPage(Facts), &why)) platform::AddFinalNote(why);
}

}  // namespace

// False only when the file cannot be opened. With no recording asked for it is true, but neither
// the listener nor the exit step is set up.
bool StartReport(std::string* why) {
  if (!platform::OpenRecordingFile("TOLV_REPORT", &File, why)) return false;
  if (!platform::Recording(File)) return true;
  Facts = ReportFacts{};
  // 2026-12-22 14:03:11 +01:00
  Facts.started = platform::LocalIsoTimeNow(false);
  // Index 10 is the "T" between date and time, and 19 the first character after the seconds, where
  // the offset starts. Replacing one character moves nothing, so 19 still holds for the insertion.
  Facts.started[10] = ' ';
  Facts.started.insert(19, " ");
  SetLiveValuesListener(OnLiveValues);
  platform::PushUndo(WriteOnExit);
  return true;
}

// The kind is not set here, so the step counts as a reading through FaultStep's own default. An
// empty list is recorded too: it is what shows that the faults are gone.
void ReportFaultList(const std::vector<uint16_t>& faults) {
  FaultStep step;
  step.at = platform::RecordingTime();
  step.faults = faults;
  Facts.steps.push_back(std::move(step));
}

void ReportWatch(uint16_t fault, bool stayed_cleared) {
  FaultStep step;
  step.kind = FaultStep::kWatch;
  step.at = platform::RecordingTime();
  step.fault = fault;
  step.cleared = stayed_cleared;
  Facts.steps.push_back(std::move(step));
}

// Holds no result, as none is known yet; the next reading gives it, in ClearsPart and in
// OutcomeOf.
void ReportClearAll() {
  FaultStep step;
  step.kind = FaultStep::kClearAll;
  step.at = platform::RecordingTime();
  Facts.steps.push_back(std::move(step));
}

// Replays the steps and lets the latest evidence win. For fault 7, a reading with 7, a clearing of
// all and another reading with 7 go from stored, through asked, to came back; were 7 absent from
// the second reading, it would be cleared.
FaultOutcome OutcomeOf(const std::vector<FaultStep>& steps, uint16_t fault) {
  FaultOutcome outcome = FaultOutcome::kStored;
  bool asked = false;  // a clear of it has been asked for
  for (const FaultStep& s : steps) {
    switch (s.kind) {
      case FaultStep::kReading: {
        const bool there = std::find(s.faults.begin(), s.faults.end(), fault) != s.faults.end();
        // An absent fault counts as cleared even if no clearing was asked for. Once asked is set
        // it stays set, so a fault that is gone in one reading and there in the next has come
        // back.
        outcome = !there  ? FaultOutcome::kCleared
                  : asked ? FaultOutcome::kCameBack
                          : FaultOutcome::kStored;
        break;
      }
      case FaultStep::kWatch:
        // A watch of another fault says nothing about this one; the break leaves the switch, and
        // the loop goes on.
        if (s.fault != fault) break;
        asked = true;
        outcome = s.cleared ? FaultOutcome::kCleared : FaultOutcome::kCameBack;
        break;
      case FaultStep::kClearAll:
        // The outcome stays as it was until a reading follows: a clearing with none after it
        // leaves the fault as stored.
        asked = true;
        break;
    }
  }
  return outcome;
}

// Built from the facts given alone, with no shared state, so the same facts give the same page.
std::string ReportPage(const ReportFacts& f) {
  const std::string title = "Отчёт о диагностике" + (f.identified ? " " + Ident(f) : std::string());
  std::string page = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n";
  page +=
      "<title>" + HtmlText(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  page += "<h1>" + HtmlText(title) + "</h1>\n";
  page += SessionPart(f) + LinePart(f) + FaultsPart(f) + ClearsPart(f) + LastFaultsPart(f) +
          ValuesPart(f);
  return page + "</body>\n</html>\n";
}

// Makes a text fit for an element or a quoted attribute, and the result valid UTF-8 whatever bytes
// come in. Adapter names and paths pass through here as well as the program's own words.
std::string HtmlText(const std::string& utf8) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(utf8.size());
  // char may be signed, and then bytes from 80 hex up would be negative and fail the range tests
  // below.
  const auto s = [&utf8](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s(i);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          // Tabs and line breaks are control characters too, and are replaced like the others.
          if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // A whole sequence of the shortest form, no surrogate, at most U+10FFFF.
    const size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 0;
    // The length is tested before any following byte is read, so a sequence cut off at the end of
    // the text is refused without reading past it. C0 and C1 have length 0, as they could only
    // start a longer form of an ASCII character.
    bool whole = len > 0 && i + len <= n;
    for (size_t k = 1; whole && k < len; ++k) whole = (s(i + k) & 0xC0) == 0x80;
    if (whole && len == 3) {
      // E0 80 80 would be a longer form than needed, and ED A0 80 is the surrogate D800.
      whole = !(c == 0xE0 && s(i + 1) < 0xA0) && !(c == 0xED && s(i + 1) >= 0xA0);
    }
    if (whole && len == 4) {
      // F0 80 80 80 is again too long a form, and F4 90 80 80 would be 110000 hex, one past the
      // last code point.
      whole = !(c == 0xF0 && s(i + 1) < 0x90) && !(c == 0xF4 && s(i + 1) >= 0x90);
    }
    if (!whole) {
      out += kReplacement;
      // Only one byte is passed over, so a good character right after a broken sequence is kept:
      // E2 82 41 gives two replacement characters and then "A".
      ++i;
      continue;
    }
    out.append(utf8, i, len);
    i += len;
  }
  return out;
}

}  // namespace app
