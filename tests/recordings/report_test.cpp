// The report's pure parts: every text made safe for HTML; how each fault
// ended and which are there at the end, by what the fault pages did; and
// the page of a record in either language, with the outside facts escaped.
#include "recordings/report.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/fault_catalogue.h"
#include "recordings/session_record.h"
#include "tests/locales/letters.h"
#include "text/cp866.h"
#include "ui/text.h"

namespace app {
namespace {

// Checks the report from the escaping of one text to the whole page. Small builders make the steps
// of a session, and tables run lists of them through the functions that judge how a fault ended
// and which faults are there at the end; the order of the steps decides the answer. DemoRecord
// puts such steps into a full record, and the page tests search the HTML made from it, in Russian
// and in English.
TEST(HtmlTextTest, EscapesMarkupAndMakesTheRestPrintable) {
  // Each byte of a broken UTF-8 sequence is escaped by itself, so three bytes give three escapes.
  // A backslash stays as it is, so an escape in the output looks the same as that text typed in.
  const struct {
    std::string in, out;
  } kCases[] = {
      {"MR_o", "MR_o"},
      {"<script>a&b</script>", "&lt;script&gt;a&amp;b&lt;/script&gt;"},
      {"\"it's\"", "&quot;it&#39;s&quot;"},
      {"Не раб. гл. реле °C", "Не раб. гл. реле °C"},
      {"/dev/tty\nUSB0", "/dev/tty\\x0AUSB0"},
      {"\x1B[2J", "\\x1B[2J"},
      {"a\\b", "a\\b"},
      {"\xFF", "\\xFF"},
      {"\xC3", "\\xC3"},                             // cut short at the end
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong slash
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xF0\x9F\x94\xA7", "\xF0\x9F\x94\xA7"},
  };
  for (const auto& c : kCases) EXPECT_EQ(recordings::HtmlText(c.in), c.out) << c.in;
}

// Sets neither the kind nor memory_read: their defaults stand for a reading that brought data. An
// empty list is then a finding, namely no faults, unlike NotRead.
recordings::FaultStep Reading(std::vector<int> faults, std::vector<int> intermittent = {}) {
  recordings::FaultStep s;
  s.faults = std::move(faults);
  s.intermittent = std::move(intermittent);
  return s;
}

recordings::FaultStep NotRead() {
  recordings::FaultStep s;
  s.memory_read = false;
  return s;
}

// cleared is how the watch ended: true if the fault stayed away, false if it came back.
// came_and_went makes the fault count as intermittent.
recordings::FaultStep Watch(int fault, bool cleared, bool came_and_went = false) {
  recordings::FaultStep s;
  s.kind = recordings::FaultStep::kWatch;
  s.fault = fault;
  s.cleared = cleared;
  s.came_and_went = came_and_went;
  return s;
}

// Carries no fault number, and its result is known only from a reading that follows.
recordings::FaultStep ClearAll() {
  recordings::FaultStep s;
  s.kind = recordings::FaultStep::kClearAll;
  return s;
}

TEST(FaultOutcomeTest, FollowsEveryStepOfTheSession) {
  // The outcomes are those of fault 0, whatever happens to 114. A reading without it means
  // kCleared after a clear of all faults but kWentAway without one. Found after a clear, it counts
  // as come back even if no reading showed it before.
  const struct {
    const char* what;
    std::vector<recordings::FaultStep> steps;
    recordings::FaultOutcome outcome;
  } kCases[] = {
      {"only read", {Reading({0, 114})}, recordings::FaultOutcome::kNotCleared},
      {"watched, stayed cleared",
       {Reading({0, 114}), Watch(0, true)},
       recordings::FaultOutcome::kStayedCleared},
      {"watched, came back",
       {Reading({0, 114}), Watch(0, false)},
       recordings::FaultOutcome::kCameBack},
      {"another watched",
       {Reading({0, 114}), Watch(114, false)},
       recordings::FaultOutcome::kNotCleared},
      {"cleared all, gone",
       {Reading({0, 114}), ClearAll(), Reading({114})},
       recordings::FaultOutcome::kCleared},
      {"cleared all, back",
       {Reading({0, 114}), ClearAll(), Reading({0, 114})},
       recordings::FaultOutcome::kCameBack},
      {"cleared all, never read again",
       {Reading({0}), ClearAll()},
       recordings::FaultOutcome::kNotChecked},
      {"cleared all, the read after brought nothing",
       {Reading({0}), ClearAll(), NotRead()},
       recordings::FaultOutcome::kNotChecked},
      {"stayed cleared, back at a later reading",
       {Reading({0}), Watch(0, true), Reading({0})},
       recordings::FaultOutcome::kCameBack},
      {"gone by itself", {Reading({0}), Reading({})}, recordings::FaultOutcome::kWentAway},
      {"first found after a clear",
       {Reading({}), ClearAll(), Reading({0})},
       recordings::FaultOutcome::kCameBack},
  };
  for (const auto& c : kCases) EXPECT_EQ(recordings::OutcomeOf(c.steps, 0), c.outcome) << c.what;
}

TEST(FaultsAtTheEndTest, AreTheLastReadingWithEveryLaterWatchApplied) {
  // The last reading that brought data is the base, not the sum of the readings: {0, 19} then {19,
  // 33} gives {19, 33}. A later watch takes its fault out or puts it back: {0, 114} less 114 is
  // {0}, and the second watch makes it {0, 114} again.
  const struct {
    const char* what;
    std::vector<recordings::FaultStep> steps;
    recordings::FaultsAtEnd::Known known;
    std::vector<int> faults;
  } kCases[] = {
      {"never read", {}, recordings::FaultsAtEnd::kNeverRead, {}},
      {"no read brought data", {NotRead()}, recordings::FaultsAtEnd::kNeverRead, {}},
      {"the last reading",
       {Reading({0, 19}), Reading({19, 33})},
       recordings::FaultsAtEnd::kKnown,
       {19, 33}},
      {"a read without data changes nothing",
       {Reading({19}), NotRead()},
       recordings::FaultsAtEnd::kKnown,
       {19}},
      // The watch at 16.5 s after the last reading at 6.4 s: the customer must
      // not read that a fault the watch left cleared is still there.
      {"a later watch left one cleared",
       {Reading({0, 19, 114}), Watch(19, true)},
       recordings::FaultsAtEnd::kKnown,
       {0, 114}},
      {"a later watch saw one come back",
       {Reading({0, 114}), Watch(114, false)},
       recordings::FaultsAtEnd::kKnown,
       {0, 114}},
      {"cleared, then set again in a second watch",
       {Reading({0, 114}), Watch(114, true), Watch(114, false)},
       recordings::FaultsAtEnd::kKnown,
       {0, 114}},
      {"a clear of all faults after the last reading",
       {Reading({0}), ClearAll()},
       recordings::FaultsAtEnd::kNotReadAfterClear,
       {0}},
      {"read again after the clear",
       {Reading({0, 114}), ClearAll(), Reading({114})},
       recordings::FaultsAtEnd::kKnown,
       {114}},
  };
  for (const auto& c : kCases) {
    const recordings::FaultsAtEnd end = FaultsAtTheEnd(c.steps);
    EXPECT_EQ(end.known, c.known) << c.what;
    // Without a known end the list is no statement about the faults, so it is not compared.
    if (c.known == recordings::FaultsAtEnd::kKnown) {
      EXPECT_EQ(end.faults, c.faults) << c.what;
    }
  }
}

TEST(FaultsFoundTest, TakesEveryReadingAndNamesTheIntermittent) {
  const std::vector<recordings::FaultStep> steps = {
      Reading({19, 0}), ClearAll(), Reading({114, 0}, {114}), Watch(33, false, true)};
  // Sorted and without repeats, though the readings gave 19, 0, 114, 0. Fault 33 was watched but
  // is in no reading, so it is not among those found, yet its watch makes it intermittent.
  EXPECT_EQ(recordings::FaultsFound(steps), (std::vector<int>{0, 19, 114}));
  EXPECT_TRUE(recordings::SeenIntermittent(steps, 114));
  EXPECT_TRUE(recordings::SeenIntermittent(steps, 33));
  EXPECT_FALSE(recordings::SeenIntermittent(steps, 0));
}

// The catalogue's name as the page shows it, trimmed and turned from CP866 to UTF-8, so that the
// tests need no copy of it.
std::string Name(int fault) {
  return text::Cp866ToUtf8(ui::TrimText(FaultCatalogue(fault).Name));
}

// A session as the demo gives it: the four faults, a watch of MR_o, which
// comes back, a clear of all faults, and a watch after the last reading
// that leaves LoECT cleared.
recordings::SessionRecord DemoRecord() {
  recordings::SessionRecord r;
  r.tester = "V0.7r";
  r.package_version = "0.7.0";
  r.started = "2026-12-22T14:03:11+01:00";
  r.ended = "2026-12-22T14:25:40+01:00";
  r.device = "/dev/ttyUSB0";
  r.identified = true;
  r.ident = {2, 15, 7, 3};
  r.operating_hours = "77.1";
  // Leaves 114 alone at the end: the last reading gives 0 and 114, and the watch after it leaves 0
  // cleared. 19 and 33 are gone after the clear of all faults.
  r.steps = {Reading({0, 19, 33, 114}), Watch(114, false), ClearAll(), Reading({0, 114}),
             Watch(0, true)};
  // One time for each step, in the same order; the loop runs over the steps, so a step added above
  // needs a time here.
  const char* times[] = {"14:04:02", "14:05:10", "14:06:00", "14:06:01", "14:07:30"};
  for (size_t i = 0; i < r.steps.size(); ++i) {
    r.steps[i].at.time = std::string("2026-12-22T") + times[i] + "+01:00";
  }
  recordings::ValueRange vpwr;
  vpwr.name = "vpwr";
  vpwr.unit = "Вольт";
  vpwr.seen = true;
  vpwr.min = 13.9;
  vpwr.max = 14.1;
  vpwr.last = 14;
  vpwr.min_text = "13.900";
  vpwr.max_text = "14.100";
  vpwr.last_text = "14.000";
  r.values = {vpwr};
  r.marks = {recordings::MarkStep{1, "SPACE", {"2026-12-22T14:03:40+01:00", 29.1}}};
  return r;
}

// The text of a part of the page: from its heading to the next.
std::string Part(const std::string& page, const std::string& heading) {
  const size_t from = page.find("<h2>" + heading + "</h2>");
  if (from == std::string::npos) return "";
  // The search starts behind this heading's own 4-character opening tag. For the last part find
  // gives npos, and substr cuts the huge length to the end of the page.
  return page.substr(from, page.find("<h2>", from + 4) - from);
}

TEST(ReportPageTest, TheFaultsAtTheEndLeaveOutWhatALaterWatchCleared) {
  const std::string page = recordings::ReportPage(DemoRecord(), recordings::Language::kRussian);
  const std::string at_end = Part(page, "Ошибки в конце сеанса");
  // Part returns an empty text for a missing heading, and in that the check for an absent name
  // below would pass without meaning.
  ASSERT_NE(at_end, "");
  EXPECT_NE(at_end.find(">" + Name(114) + "<"), std::string::npos) << at_end;
  EXPECT_EQ(at_end.find(">" + Name(0) + "<"), std::string::npos) << at_end;
  // In the screen's terms: the watch's outcome, and the fault's.
  const std::string done = Part(page, "Выполненные работы");
  EXPECT_NE(done.find(">14:07:30</td><td>наблюдение и стирание 21 LoECT</td><td>осталась "
                      "стёртой</td>"),
            std::string::npos)
      << done;
  const std::string found = Part(page, "Найденные ошибки");
  // The dot of std::regex matches no newline, so the name and its outcome must stand on one line
  // of the HTML.
  EXPECT_TRUE(std::regex_search(found, std::regex(">LoECT<.*осталась стёртой</td></tr>"))) << found;
  EXPECT_TRUE(std::regex_search(found, std::regex(">HiMap<.*>стёрта</td></tr>"))) << found;
  EXPECT_TRUE(std::regex_search(found, std::regex(">MR_o<.*\"back\">вернулась</td></tr>")))
      << found;
}

TEST(ReportPageTest, InEnglishOnlyTheOutsideFactsKeepTheirLetters) {
  recordings::SessionRecord r = DemoRecord();
  // Adds 33 more faults so that their English texts are searched too. The reading goes in front,
  // where the later steps still decide the faults at the end.
  r.steps.insert(r.steps.begin(),
                 Reading({1,  3,  4,  5,  6,  8,  9,  10, 11, 16,  17,  20,  21,  22,  24,  25, 26,
                          27, 32, 34, 35, 36, 37, 38, 96, 98, 112, 115, 116, 120, 122, 123, 124}));
  const std::string page = recordings::ReportPage(r, recordings::Language::kEnglish);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << page.substr(0, 80);
  const size_t at = test_locales::FirstCyrillic(page);
  // The message is built only when the check fails, so at is then a real position and not npos,
  // for which this substr would throw.
  EXPECT_EQ(at, std::string::npos) << page.substr(at < 80 ? 0 : at - 80, 160);
  // A name entered by the user is not translated. Finding it also proves that the search sees
  // Cyrillic letters in a page.
  r.vehicle.customer = "Иванов";
  EXPECT_NE(test_locales::FirstCyrillic(ReportPage(r, recordings::Language::kEnglish)),
            std::string::npos);
  EXPECT_NE(page.find("<td>stayed cleared</td>"), std::string::npos);
  EXPECT_NE(page.find("supply (battery) voltage"), std::string::npos);
}

TEST(ReportPageTest, EveryOutsideFactIsEscaped) {
  recordings::SessionRecord r = DemoRecord();
  r.workshop.name = "<b>Shop</b>";
  r.vehicle.plate = "A<script>1";
  r.vehicle.remarks = "line one\nline\x1B two";
  r.device = "/dev/tty\"x";
  for (recordings::Language language :
       {recordings::Language::kRussian, recordings::Language::kEnglish}) {
    const std::string page = recordings::ReportPage(r, language);
    EXPECT_EQ(page.find("<b>Shop"), std::string::npos);
    // Holds for the whole page, so the report can have no script element of its own either.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find('\x1B'), std::string::npos);
    // The escaped forms must be there: the checks above would also pass if the facts were left
    // out.
    EXPECT_NE(page.find("&lt;b&gt;Shop&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("line one\\x0Aline\\x1B two"), std::string::npos);
    EXPECT_NE(page.find("/dev/tty&quot;x"), std::string::npos);
  }
}

}  // namespace
}  // namespace app
