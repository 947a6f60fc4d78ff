// The report's page, made from a session's record alone.
#include "recordings/report.h"

#include <algorithm>
#include <initializer_list>

#include "app/english.h"
#include "app/fault_catalogue.h"
#include "app/param_catalogue.h"
#include "recordings/report_words.h"
#include "text/cp866.h"
#include "text/printable.h"
#include "ui/text.h"

namespace recordings {

namespace {

// A4 portrait with room on the left for a binder. A row is never cut across
// pages, a table's header row comes again on the next page, a heading never
// stands alone at a page's foot, and the technician's part starts a page.
constexpr char kStyle[] = R"(
@page { size: A4 portrait; margin: 10mm 10mm 10mm 22mm; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 8pt;
  line-height: 1.2; color: #000; background: #fff; margin: 0 auto; max-width: 178mm; }
header.shop { border-bottom: 1.5px solid #000; padding-bottom: 1mm; margin-bottom: 2mm; }
.shop-name { font-size: 11.5pt; font-weight: bold; }
h1 { font-size: 12pt; margin: 0 0 1.5mm; }
h1 .job { font-weight: normal; font-size: 10pt; margin-left: 3mm; }
h2 { font-size: 9pt; margin: 2.5mm 0 0.8mm; border-bottom: 1px solid #888;
  break-after: avoid; page-break-after: avoid; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr, .sign, p { break-inside: avoid; page-break-inside: avoid; }
th, td { border: 1px solid #aaa; padding: 0.3mm 1mm; text-align: left; vertical-align: top; }
th { background: #eee; font-weight: bold; }
td.n { text-align: right; white-space: nowrap; }
td.nowrap { white-space: nowrap; }
table.facts th { width: 29mm; font-weight: normal; }
table.facts td { width: 60mm; }
table.faults th:nth-child(1), table.faults th:nth-child(2) { width: 8mm; }
table.faults th:nth-child(3) { width: 13mm; }
table.faults th:nth-child(6) { width: 24mm; }
table.values th:nth-child(1) { width: 15mm; }
table.values th:nth-child(n+3) { width: 15mm; }
table.marks th:nth-child(1) { width: 10mm; }
table.marks th:nth-child(2) { width: 20mm; }
.back { font-weight: bold; }
p { margin: 0.8mm 0; }
.remarks { border: 1px solid #aaa; min-height: 6mm; padding: 0.5mm 1mm; }
.signatures { display: flex; gap: 12mm; margin-top: 8mm; }
.sign { flex: 1; border-top: 1px solid #000; padding-top: 0.8mm; }
section.technician { break-before: page; page-break-before: always; }
@media print {
  body { max-width: none; }
  th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// A code page 866 text of the catalogue's, trimmed, in UTF-8.
std::string Utf8(const std::string& cp866) {
  // The trim runs on the code page 866 bytes, before the conversion. RowNamed compares against
  // this result, so a name matches only in its trimmed UTF-8 form.
  return text::Cp866ToUtf8(ui::TrimText(cp866));
}

// The text is escaped here, so callers hand over plain UTF-8; markup passed in would show up as
// literal tags. cls goes into the attribute as it stands and has to be a name from kStyle, such as
// "n" for right-aligned numbers; null gives a bare cell.
std::string Cell(const std::string& utf8, const char* cls = nullptr) {
  return std::string(cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>") + HtmlText(utf8) +
         "</td>";
}

std::string HeadCell(const std::string& utf8) {
  return "<th>" + HtmlText(utf8) + "</th>";
}

// The cells are finished markup from Cell or HeadCell and are joined without escaping, so plain
// text must go through one of those two first.
std::string Row(std::initializer_list<std::string> cells) {
  std::string row = "<tr>";
  for (const std::string& c : cells) row += c;
  return row + "</tr>\n";
}

// A table whose header row comes again on each page it runs onto.
std::string Table(std::initializer_list<const char*> heads, const std::string& rows,
                  const char* cls = nullptr) {
  // heads are plain words that HeadCell escapes, while rows is markup already built by Row. The
  // thead element is what the style sheet's table-header-group rule works on; without it the
  // header row would not come again on the next page.
  std::string t = cls ? "<table class=\"" + std::string(cls) + "\">\n" : "<table>\n";
  t += "<thead><tr>";
  for (const char* h : heads) t += HeadCell(h);
  return t + "</tr></thead>\n<tbody>\n" + rows + "</tbody></table>\n";
}

std::string Heading(const std::string& utf8) {
  return "<h2>" + HtmlText(utf8) + "</h2>\n";
}

std::string Para(const std::string& utf8) {
  return "<p>" + HtmlText(utf8) + "</p>\n";
}

// otherwise must not be null, since it becomes a std::string when text is empty.
std::string Or(const std::string& text, const char* otherwise) {
  return text.empty() ? otherwise : text;
}

// The clock time of a moment: 14:03:11 of 2026-12-22T14:03:11+01:00.
std::string ClockOf(const std::string& iso) {
  // Characters 11 to 18 of the ISO form are the clock. Anything shorter than 19 characters, an
  // empty time included, comes back unchanged, because substr with a start past the end would
  // throw.
  return iso.size() >= 19 ? iso.substr(11, 8) : iso;
}

// The date as the page's readers write it: 22.12.2026, or 2026-12-22.
std::string DateOf(const std::string& iso, Language language) {
  // Needs the ten characters of the date; a shorter text is returned as it is. For 2026-12-22 the
  // Russian form takes "22" at 8, "12" at 5 and "2026" at 0, giving 22.12.2026.
  if (iso.size() < 10) return iso;
  if (language == Language::kEnglish) return iso.substr(0, 10);
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

// What the part functions share: the record, the language and that language's words. It holds
// references, so it must not outlive the record handed to ReportPage, and no part can change the
// record through it.
struct Page {
  const SessionRecord& r;
  Language language;
  const ReportWords& w;
};

// The fault here, as in the steps, is its number in the catalogue, which the tables show in the
// bit column. The code shown beside it is a separate field of the catalogue entry, so the two must
// not be swapped.
std::string FaultDescription(const Page& p, int fault) {
  return p.language == Language::kEnglish ? app::EnglishFaultDescription(fault)
                                          : Utf8(app::FaultCatalogue(fault).Description);
}

std::string FaultCause(const Page& p, int fault) {
  return p.language == Language::kEnglish ? app::EnglishFaultCause(fault)
                                          : Utf8(app::FaultCatalogue(fault).Cause);
}

// Code and name come from the catalogue in both languages; only descriptions and causes have an
// English source of their own.
std::string FaultLabel(int fault) {
  return std::to_string(app::FaultCatalogue(fault).Code) + " " +
         Utf8(app::FaultCatalogue(fault).Name);
}

// Joins labels with a comma, adding it only once there is text before it. An empty list gives an
// empty string, so callers choose their own words for no faults.
std::string FaultLabels(const std::vector<int>& faults) {
  std::string text;
  for (int n : faults) text += (text.empty() ? "" : ", ") + FaultLabel(n);
  return text;
}

// The workshop's name, address and telephone at the top.
std::string ShopPart(const Page& p) {
  const WorkshopFacts& shop = p.r.workshop;
  std::string s =
      "<header class=\"shop\">\n<div class=\"shop-name\">" + HtmlText(shop.name) + "</div>\n";
  // The dot separates address and telephone only when both are there; a telephone alone starts the
  // line. The header is written even when every workshop field is empty.
  std::string line = shop.address;
  if (!shop.telephone.empty()) {
    line += (line.empty() ? "" : " · ") + std::string(p.w.telephone) + " " + shop.telephone;
  }
  return s + "<div class=\"shop-line\">" + HtmlText(line) + "</div>\n</header>\n";
}

std::string FactRow(const char* label, const std::string& value, const char* label2,
                    const std::string& value2) {
  return Row({HeadCell(label), Cell(value), HeadCell(label2), Cell(value2)});
}

std::string FactsPart(const Page& p) {
  const SessionRecord& r = p.r;
  const VehicleFacts& v = r.vehicle;
  std::string title = "<h1>" + HtmlText(p.w.title);
  if (!v.job.empty()) {
    title +=
        "<span class=\"job\">" + HtmlText(std::string(p.w.job_title) + " " + v.job) + "</span>";
  }
  title += "</h1>\n";
  // A session without an end time shows its start alone. With one, the text runs "14:03:11 –
  // 14:20:40", and the duration follows in brackets unless DurationText gives an empty string.
  std::string times = ClockOf(r.started);
  if (!r.ended.empty()) times += " – " + ClockOf(r.ended);
  const std::string duration = DurationText(r.started, r.ended, p.language);
  if (!duration.empty()) times += " (" + duration + ")";
  const std::string ecu =
      r.identified ? EcuVersionText(r) + " (" + EcuFullVersionText(r) + ")" : p.w.ecu_silent;
  const std::string hours =
      r.operating_hours.empty() ? p.w.none : r.operating_hours + " " + std::string(p.w.hours);
  std::string rows;
  rows += FactRow(p.w.vehicle, v.model, p.w.plate, v.plate);
  rows += FactRow(p.w.vin, v.vin, p.w.mileage, v.mileage);
  rows += FactRow(p.w.customer, v.customer, p.w.job, v.job);
  rows += FactRow(p.w.date, DateOf(r.started, p.language), p.w.time, times);
  rows += FactRow(p.w.ecu, ecu, p.w.operating_time, hours);
  // The empty second pair keeps this row at four cells like the others, so the columns stay
  // aligned.
  rows += FactRow(p.w.mechanic, r.workshop.mechanic, "", "");
  return title + "<table class=\"facts\">\n<tbody>\n" + rows + "</tbody></table>\n";
}

// The outcome and the intermittent remark are worked out separately from the same steps, so a
// fault can be, for example, both cleared and intermittent.
std::string OutcomeText(const Page& p, int fault) {
  const FaultOutcome o = OutcomeOf(p.r.steps, fault);
  std::string text = OutcomeWord(p.w, o);
  if (SeenIntermittent(p.r.steps, fault)) text += ", " + std::string(p.w.intermittent);
  return text;
}

std::string FaultsFoundPart(const Page& p) {
  std::string s = Heading(p.w.faults_found);
  const FaultsAtEnd end = FaultsAtTheEnd(p.r.steps);
  // A memory that was not read must be told apart from one read and found empty: both give an
  // empty list of faults, but only the second may be reported as no faults. So this test comes
  // before the list is looked at.
  if (end.known == FaultsAtEnd::kNeverRead) return s + Para(p.w.never_read);
  const std::vector<int> found = FaultsFound(p.r.steps);
  if (found.empty()) return s + Para(p.w.no_faults);
  std::string rows;
  for (int n : found) {
    const app::FaultEntry& e = app::FaultCatalogue(n);
    // The outcome is fetched here as well as in OutcomeText because the choice of the bold "back"
    // class needs the value and not its wording.
    const FaultOutcome o = OutcomeOf(p.r.steps, n);
    rows += Row({Cell(std::to_string(e.Code), "n"), Cell(std::to_string(n), "n"),
                 Cell(Utf8(e.Name), "nowrap"), Cell(FaultDescription(p, n)), Cell(FaultCause(p, n)),
                 Cell(OutcomeText(p, n), o == FaultOutcome::kCameBack ? "back" : nullptr)});
  }
  return s + Table({p.w.code, p.w.bit, p.w.name, p.w.description, p.w.cause, p.w.outcome}, rows,
                   "faults");
}

// A clear of all faults, judged by the reading after it.
std::string ClearAllOutcome(const Page& p, size_t at) {
  // The first later reading that got through to the memory decides. Failed readings are skipped,
  // and so are other steps, so two clears in a row followed by one reading are both judged by that
  // reading. With no such reading the clear counts as not checked.
  for (size_t i = at + 1; i < p.r.steps.size(); ++i) {
    const FaultStep& later = p.r.steps[i];
    if (later.kind != FaultStep::kReading || !later.memory_read) continue;
    return later.faults.empty() ? p.w.all_cleared
                                : std::string(p.w.came_back_list) + " " + FaultLabels(later.faults);
  }
  return p.w.clear_not_checked;
}

std::string DonePart(const Page& p) {
  std::string rows;
  // Only watches and clears of all faults make rows; readings are listed in the technician's part.
  // The index is kept because ClearAllOutcome looks onward from the step's own place.
  for (size_t i = 0; i < p.r.steps.size(); ++i) {
    const FaultStep& step = p.r.steps[i];
    if (step.kind == FaultStep::kWatch) {
      std::string outcome = step.cleared ? p.w.stayed_cleared : p.w.came_back;
      if (step.came_and_went) outcome += ", " + std::string(p.w.intermittent);
      rows += Row({Cell(ClockOf(step.at.time), "nowrap"),
                   Cell(std::string(p.w.watch) + " " + FaultLabel(step.fault)),
                   Cell(outcome, step.cleared ? nullptr : "back")});
    } else if (step.kind == FaultStep::kClearAll) {
      // The cell's class is chosen by comparing this text with the all-cleared words, so a clear
      // that was not checked stands out in bold just as a list of returned faults does.
      const std::string outcome = ClearAllOutcome(p, i);
      rows += Row({Cell(ClockOf(step.at.time), "nowrap"), Cell(p.w.clear_all),
                   Cell(outcome, outcome == p.w.all_cleared ? nullptr : "back")});
    }
  }
  std::string s = Heading(p.w.done);
  if (rows.empty()) return s + Para(p.w.nothing_done);
  return s + Table({p.w.clock, p.w.action, p.w.outcome}, rows);
}

std::string AtEndPart(const Page& p) {
  std::string s = Heading(p.w.faults_at_end);
  const FaultsAtEnd end = FaultsAtTheEnd(p.r.steps);
  if (end.known == FaultsAtEnd::kNeverRead) return s + Para(p.w.never_read);
  // Has to come before the list is used: after a clear of all faults, FaultsAtTheEnd leaves the
  // faults of the earlier reading in end.faults, and they would be printed as if still present.
  if (end.known == FaultsAtEnd::kNotReadAfterClear) return s + Para(p.w.not_read_after_clear);
  if (end.faults.empty()) return s + Para(p.w.no_faults);
  std::string rows;
  for (int n : end.faults) {
    const app::FaultEntry& e = app::FaultCatalogue(n);
    std::string description = FaultDescription(p, n);
    if (SeenIntermittent(p.r.steps, n)) description += " (" + std::string(p.w.intermittent) + ")";
    rows += Row({Cell(std::to_string(e.Code), "n"), Cell(std::to_string(n), "n"),
                 Cell(Utf8(e.Name), "nowrap"), Cell(description)});
  }
  return s + Table({p.w.code, p.w.bit, p.w.name, p.w.description}, rows, "faults");
}

// The row of the catalogue that has the name, or null.
const app::ParamEntry* RowNamed(const std::string& name) {
  // A walk through the whole catalogue, converting each name as it goes, since the record has
  // names in UTF-8 and the catalogue in code page 866. The first match wins.
  for (const app::ParamEntry& row : app::ParamCatalogue) {
    if (Utf8(row.Name) == name) return &row;
  }
  return nullptr;
}

std::string RangesPart(const Page& p) {
  std::string rows;
  for (const ValueRange& v : p.r.values) {
    // A value that was not seen has no range to show. If none was seen, the part says so in place
    // of an empty table.
    if (!v.seen) continue;
    // The record's own name and unit are the fallback for a value that the catalogues do not know.
    // The English entry replaces both; the Russian row replaces only the description and leaves
    // the recorded unit.
    std::string description = v.name;
    std::string unit = v.unit;
    if (p.language == Language::kEnglish) {
      if (const app::EnglishValue* e = app::EnglishValueOf(v.name)) {
        description = e->description;
        unit = e->unit;
      }
    } else if (const app::ParamEntry* row = RowNamed(v.name)) {
      description = Utf8(row->Description);
    }
    rows += Row({Cell(v.name, "nowrap"), Cell(description), Cell(v.min_text, "n"),
                 Cell(v.max_text, "n"), Cell(v.last_text, "n"), Cell(unit, "nowrap")});
  }
  std::string s = Heading(p.w.ranges);
  if (rows.empty()) return s + Para(p.w.no_values);
  return s + Table({p.w.parameter, p.w.description, p.w.lowest, p.w.highest, p.w.last, p.w.unit},
                   rows, "values");
}

std::string MarksPart(const Page& p) {
  // Without marks the part disappears, heading included, unlike the ranges, which keep their
  // heading and a sentence.
  if (p.r.marks.empty()) return "";
  std::string rows;
  for (const MarkStep& m : p.r.marks) {
    rows +=
        Row({Cell(std::to_string(m.number), "n"), Cell(ClockOf(m.at.time), "nowrap"), Cell(m.key)});
  }
  return Heading(p.w.marks) + Table({p.w.mark, p.w.clock, p.w.key}, rows, "marks");
}

std::string RemarksAndSignatures(const Page& p) {
  std::string s = Heading(p.w.remarks);
  // The box is written even when there are no remarks; the min-height in kStyle then keeps it
  // visible on paper.
  s += "<div class=\"remarks\">" + HtmlText(p.r.vehicle.remarks) + "</div>\n";
  // A known name is printed between slashes after the caption; an empty one leaves only the
  // caption under the signature rule.
  const std::string mechanic = p.r.workshop.mechanic;
  s += "<div class=\"signatures\">\n";
  s += "<div class=\"sign\">" + HtmlText(p.w.signed_mechanic) +
       (mechanic.empty() ? "" : " / " + HtmlText(mechanic) + " /") + "</div>\n";
  s += "<div class=\"sign\">" + HtmlText(p.w.signed_customer) +
       (p.r.vehicle.customer.empty() ? "" : " / " + HtmlText(p.r.vehicle.customer) + " /") +
       "</div>\n";
  return s + "</div>\n";
}

std::string AdapterText(const Page& p) {
  const AdapterFacts& a = p.r.adapter;
  // An empty name stands for no adapter, and the other fields are then not looked at.
  if (a.name.empty()) return p.w.none;
  std::string text = a.by_id.empty() ? a.name : a.by_id;
  text += "; USB " + a.vendor + ":" + a.product;
  if (!a.description.empty()) text += " " + a.description;
  // A negative latency is left out as not known, while 0 is a real value and is printed.
  if (a.latency_ms >= 0) {
    text += "; " + std::string(p.w.latency) + " " + std::to_string(a.latency_ms) + " " + p.w.ms;
  }
  return text;
}

std::string TesterFacts(const Page& p) {
  const SessionRecord& r = p.r;
  std::string rows;
  rows += Row({HeadCell(p.w.tester), Cell("TOLV " + r.tester + " (" + r.package_version + ")")});
  rows += Row({HeadCell(p.w.port), Cell("com" + std::to_string(r.com) + ": " + r.device)});
  rows += Row({HeadCell(p.w.adapter), Cell(AdapterText(p))});
  // Start and end are given here in full as recorded, with date and UTC offset where the record
  // has them, while the customer's part shortens them to date and clock.
  rows += Row({HeadCell(p.w.started), Cell(r.started)});
  rows += Row({HeadCell(p.w.ended), Cell(Or(r.ended, p.w.none))});
  rows += Row({HeadCell(p.w.exit_status), Cell(ExitStatusText(r.exit_status, p.language))});
  return "<table class=\"facts\">\n<tbody>\n" + rows + "</tbody></table>\n";
}

std::string LinePart(const Page& p) {
  const tolv::link::LineCountsRecord& c = p.r.counts;
  const std::string row =
      Row({Cell(std::to_string(c.frames_sent), "n"), Cell(std::to_string(c.echo_bytes), "n"),
           Cell(std::to_string(c.answers_passed), "n"), Cell(std::to_string(c.answers_failed), "n"),
           Cell(std::to_string(c.answers_empty), "n"), Cell(std::to_string(c.device_losses), "n")});
  std::string s = Heading(p.w.line_health);
  s += Table({p.w.frames_sent, p.w.echo_bytes, p.w.answers_passed, p.w.answers_failed,
              p.w.answers_empty, p.w.device_losses},
             row);
  // The diagnosis is worked out from the record as a whole and not only from the counts in the
  // table. An empty one becomes the sentence that the line is fine.
  const std::vector<std::string> diagnosis = DiagnosisLines(p.r, p.language);
  if (diagnosis.empty()) return s + Para(p.w.line_fine);
  for (const std::string& line : diagnosis) s += Para(line);
  return s;
}

std::string ReadingsPart(const Page& p) {
  std::string rows;
  for (const FaultStep& step : p.r.steps) {
    if (step.kind != FaultStep::kReading) continue;
    // memory_read is tested first, since the fault list of a failed reading says nothing and its
    // emptiness must not read as no faults.
    std::string faults = !step.memory_read     ? p.w.not_read
                         : step.faults.empty() ? p.w.no_faults
                                               : FaultLabels(step.faults);
    if (!step.intermittent.empty()) {
      faults += "; " + std::string(p.w.intermittent) + ": " + FaultLabels(step.intermittent);
    }
    rows += Row({Cell(ClockOf(step.at.time), "nowrap"), Cell(faults)});
  }
  if (rows.empty()) return "";
  return Heading(p.w.readings) + Table({p.w.clock, p.w.faults}, rows);
}

std::string RecordingsPart(const Page& p) {
  std::string rows;
  for (const RecordingPlace& place : p.r.recordings) {
    rows += Row(
        {Cell(place.variable, "nowrap"), Cell(place.path), Cell(std::to_string(place.lost), "n")});
  }
  if (rows.empty()) return "";
  return Heading(p.w.recordings) + Table({p.w.recording, p.w.file, p.w.lost}, rows);
}

}  // namespace

// Only the exact lower-case names match. For any other name *language keeps its value, so a caller
// may set a default beforehand, but must look at the result to notice a wrong name.
bool LanguageNamed(const std::string& name, Language* language) {
  if (name == "ru") {
    *language = Language::kRussian;
  } else if (name == "en") {
    *language = Language::kEnglish;
  } else {
    return false;
  }
  return true;
}

std::string ReportPage(const SessionRecord& record, Language language) {
  // Builds the one Page that all the parts read. The parts take nothing from each other, so their
  // order below is purely the order on paper.
  const Page p{record, language, WordsOf(language)};
  std::string title = p.w.title;
  if (record.identified) title += " " + EcuVersionText(record);
  if (!record.vehicle.plate.empty()) title += ", " + record.vehicle.plate;
  std::string page = "<!DOCTYPE html>\n<html lang=\"" + std::string(p.w.lang) + "\">\n<head>\n";
  // The title holds record text and is escaped; kStyle is a constant and goes in raw, as escaping
  // would turn its quotes into entities that a style element does not decode.
  page += "<meta charset=\"utf-8\">\n<title>" + HtmlText(title) + "</title>\n<style>" + kStyle +
          "</style>\n</head>\n<body>\n";
  page += "<section class=\"customer\">\n" + ShopPart(p) + FactsPart(p) + FaultsFoundPart(p) +
          DonePart(p) + AtEndPart(p) + RangesPart(p) + MarksPart(p) + RemarksAndSignatures(p) +
          "</section>\n";
  page += "<section class=\"technician\">\n" + Heading(p.w.technician) + TesterFacts(p) +
          LinePart(p) + ReadingsPart(p) + RecordingsPart(p) + "</section>\n";
  return page + "</body>\n</html>\n";
}

// Replays the steps in order and keeps the latest verdict. Say a reading has fault 5: not cleared.
// A clear of all follows: not checked. The next reading lacks it: cleared. A later one has it
// again: came back. Without the clear, the reading that lacks it would give went away. The steps
// must therefore be in the order they happened.
FaultOutcome OutcomeOf(const std::vector<FaultStep>& steps, int fault) {
  FaultOutcome outcome = FaultOutcome::kNotCleared;
  bool asked = false;  // a clear of it has been asked for
  bool seen = false;   // a reading had it
  for (const FaultStep& s : steps) {
    switch (s.kind) {
      case FaultStep::kReading: {
        // A reading that did not reach the memory is no evidence either way; counting it would
        // turn a fault still present into one gone.
        if (!s.memory_read) break;
        const bool there = std::find(s.faults.begin(), s.faults.end(), fault) != s.faults.end();
        if (there) {
          outcome = asked ? FaultOutcome::kCameBack : FaultOutcome::kNotCleared;
        } else if (seen) {
          outcome = asked ? FaultOutcome::kCleared : FaultOutcome::kWentAway;
        }
        seen = seen || there;
        break;
      }
      case FaultStep::kWatch:
        // A watch concerns one fault. Its verdict counts even when no reading had the fault, and a
        // later reading can still overrule it, for example from stayed cleared to came back.
        if (s.fault != fault) break;
        asked = true;
        outcome = s.cleared ? FaultOutcome::kStayedCleared : FaultOutcome::kCameBack;
        break;
      case FaultStep::kClearAll:
        asked = true;
        // A clear before the fault was first seen leaves the verdict alone but still sets asked,
        // so a fault first read afterwards counts as come back.
        if (seen) outcome = FaultOutcome::kNotChecked;
        break;
    }
  }
  return outcome;
}

std::vector<int> FaultsFound(const std::vector<FaultStep>& steps) {
  std::vector<int> found;
  for (const FaultStep& s : steps) {
    if (s.kind == FaultStep::kReading) found.insert(found.end(), s.faults.begin(), s.faults.end());
  }
  // unique drops only neighbouring duplicates, so the sort must come first: readings of {7, 3} and
  // {3} gather as 7, 3, 3, sort to 3, 3, 7 and end as 3, 7.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Two kinds of step can show it: a reading that lists the fault as intermittent, or a watch on
// that fault during which it came and went. One such step anywhere in the session is enough.
bool SeenIntermittent(const std::vector<FaultStep>& steps, int fault) {
  for (const FaultStep& s : steps) {
    if (s.kind == FaultStep::kReading &&
        std::find(s.intermittent.begin(), s.intermittent.end(), fault) != s.intermittent.end()) {
      return true;
    }
    if (s.kind == FaultStep::kWatch && s.fault == fault && s.came_and_went) return true;
  }
  return false;
}

FaultsAtEnd FaultsAtTheEnd(const std::vector<FaultStep>& steps) {
  // known is not set to never read anywhere below, so that answer rests on the initial value of
  // FaultsAtEnd and stays until a reading succeeds.
  FaultsAtEnd end;
  for (const FaultStep& s : steps) {
    switch (s.kind) {
      case FaultStep::kReading:
        if (!s.memory_read) break;
        end.known = FaultsAtEnd::kKnown;
        // Each successful reading replaces the list whole, dropping whatever earlier watches
        // changed and ending the state after a clear.
        end.faults = s.faults;
        break;
      case FaultStep::kWatch: {
        // A watch only corrects a list that is known. Before the first reading, or after a clear
        // of all not yet followed by one, a single fault's result cannot tell what else is in the
        // memory.
        if (end.known != FaultsAtEnd::kKnown) break;
        const auto at = std::find(end.faults.begin(), end.faults.end(), s.fault);
        // The erase invalidates at, which is harmless because the next condition needs cleared to
        // be false and stops before it looks at the iterator.
        if (s.cleared && at != end.faults.end()) end.faults.erase(at);
        if (!s.cleared && at == end.faults.end()) {
          // Inserting at the upper bound keeps the list ascending, provided the reading's list
          // was: 5 goes into {3, 9} as {3, 5, 9}.
          end.faults.insert(std::upper_bound(end.faults.begin(), end.faults.end(), s.fault),
                            s.fault);
        }
        break;
      }
      case FaultStep::kClearAll:
        // The old faults stay in the list and only the state changes. A memory that was not read
        // before the clear remains never read.
        if (end.known == FaultsAtEnd::kKnown) end.known = FaultsAtEnd::kNotReadAfterClear;
        break;
    }
  }
  return end;
}

std::string HtmlText(const std::string& utf8) {
  // Unprintable characters are dealt with first, then the markup is escaped in a single pass, so
  // the ampersands added here are not escaped again: "a<b & c" becomes "a&lt;b &amp; c".
  const std::string printable = text::PrintableText(utf8);
  std::string out;
  out.reserve(printable.size());
  for (char c : printable) {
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
      // Bytes of multi-byte UTF-8 characters come through here unchanged. None of them can equal
      // one of the ASCII characters above, so going byte by byte does not split a letter.
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace recordings
