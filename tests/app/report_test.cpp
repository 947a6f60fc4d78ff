// The report's pure parts: every text made safe for HTML, and how each fault
// of the first reading ended, by what the fault pages did after it.
#include "app/report.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// A character that needs no escape passes whole, so the valid four-byte F0 9F 94 A7 comes out
// unchanged. Bytes that form no valid character are replaced one by one: ED A0 80 gives three
// U+FFFD (EF BF BD), not one. The newline is valid UTF-8 but is replaced as well.
TEST(HtmlTextTest, EscapesMarkupAndReplacesWhatIsNotUtf8) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"MR_o", "MR_o"},
      {"<script>a&b</script>", "&lt;script&gt;a&amp;b&lt;/script&gt;"},
      {"\"it's\"", "&quot;it&#39;s&quot;"},
      {"Не раб. гл. реле °C", "Не раб. гл. реле °C"},
      {"/dev/tty\nUSB0", "/dev/tty\xEF\xBF\xBDUSB0"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x94\xA7", "\xF0\x9F\x94\xA7"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HtmlText(c.in), c.out) << c.in;
}

// Leaves kind at its default, which the table below relies on to mean a reading of the fault list.
FaultStep Reading(std::vector<uint16_t> faults) {
  FaultStep s;
  s.faults = std::move(faults);
  return s;
}

FaultStep Watch(uint16_t fault, bool cleared) {
  FaultStep s;
  s.kind = FaultStep::kWatch;
  s.fault = fault;
  s.cleared = cleared;
  return s;
}

FaultStep ClearAll() {
  FaultStep s;
  s.kind = FaultStep::kClearAll;
  return s;
}

// OutcomeOf is asked about fault 0 throughout; 114 is only a bystander. Clearing alone proves
// nothing: {0}, then ClearAll, stays kStored until a later reading shows whether 0 is gone. The
// last evidence wins, so Watch(0, true) followed by a reading with 0 gives kCameBack.
TEST(FaultOutcomeTest, FollowsTheStepsAfterTheFirstReading) {
  const struct {
    const char* what;
    std::vector<FaultStep> steps;
    FaultOutcome outcome;
  } kCases[] = {
      {"only read", {Reading({0, 114})}, FaultOutcome::kStored},
      {"watched, stayed cleared", {Reading({0, 114}), Watch(0, true)}, FaultOutcome::kCleared},
      {"watched, came back", {Reading({0, 114}), Watch(0, false)}, FaultOutcome::kCameBack},
      {"another watched", {Reading({0, 114}), Watch(114, false)}, FaultOutcome::kStored},
      {"cleared all, gone",
       {Reading({0, 114}), ClearAll(), Reading({114})},
       FaultOutcome::kCleared},
      {"cleared all, back",
       {Reading({0, 114}), ClearAll(), Reading({0, 114})},
       FaultOutcome::kCameBack},
      {"cleared all, never read again", {Reading({0}), ClearAll()}, FaultOutcome::kStored},
      {"stayed cleared, back at a later reading",
       {Reading({0}), Watch(0, true), Reading({0})},
       FaultOutcome::kCameBack},
      {"gone by itself", {Reading({0}), Reading({})}, FaultOutcome::kCleared},
  };
  for (const auto& c : kCases) EXPECT_EQ(OutcomeOf(c.steps, 0), c.outcome) << c.what;
}

}  // namespace
}  // namespace app
