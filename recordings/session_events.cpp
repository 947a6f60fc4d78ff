#include "recordings/session_events.h"

#include <charconv>
#include <string>

#include "app/decode.h"
#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "recordings/recording.h"
#include "text/cp866.h"
#include "ui/text.h"

namespace recordings {

namespace {

// A range as the record has it, with the decoded values it is kept by.
struct Range : ValueRange {
  double min_decoded = 0, max_decoded = 0;
};

// What the session has seen so far. Written by the foreground alone: the
// fault pages' readings, watches and clears (NoteFaultReading, NoteWatch,
// NoteClearAll), the live page's marks and values (NoteMark, NoteLiveValues,
// the latter through the CSV's blocks), all of it forgotten by
// ForgetSessionEvents; read by the session's record and the report.
struct SessionEventsState {
  std::vector<FaultStep> steps;
  std::vector<MarkStep> marks;
  std::vector<Range> values;
  std::vector<ValueRange> told;  // the ranges as ValueRanges last gave them
  std::string hours;
};
SessionEventsState Events;

std::vector<int> Numbers(const std::vector<uint16_t>& faults) {
  return std::vector<int>(faults.begin(), faults.end());
}

// The number a text of the page stands for, as the page shows it (a point
// in every locale); `otherwise` for a text that is none.
double ShownNumber(const std::string& text, double otherwise) {
  double x = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), x);
  return err == std::errc{} && end == text.data() + text.size() ? x : otherwise;
}

// A code page 866 text of the page, trimmed, in UTF-8.
std::string Utf8(const std::string& cp866) {
  return text::Cp866ToUtf8(ui::TrimText(cp866));
}

}  // namespace

SessionMoment Now() {
  return SessionMoment{recordings::LocalIsoTimeNow(false),
                       static_cast<double>(recordings::RecordingTime()) / 1e9};
}

void NoteFaultReading(const std::vector<uint16_t>& faults, bool memory_read,
                      const std::vector<uint16_t>& intermittent) {
  FaultStep step;
  step.at = Now();
  step.memory_read = memory_read;
  step.faults = Numbers(faults);
  step.intermittent = Numbers(intermittent);
  Events.steps.push_back(std::move(step));
}

void NoteWatch(uint16_t fault, bool stayed_cleared, bool came_and_went) {
  FaultStep step;
  step.kind = FaultStep::kWatch;
  step.at = Now();
  step.fault = fault;
  step.cleared = stayed_cleared;
  step.came_and_went = came_and_went;
  Events.steps.push_back(std::move(step));
}

void NoteClearAll() {
  FaultStep step;
  step.kind = FaultStep::kClearAll;
  step.at = Now();
  Events.steps.push_back(std::move(step));
}

void NoteMark(int number, const std::string& key) {
  Events.marks.push_back(MarkStep{number, key, Now()});
}

void NoteLiveValues(const app::LogBufferRecord& log, const app::EcuStatusRecord& status) {
  if (Events.values.empty()) {
    for (int k = 2; k <= app::ParamRowCount; ++k) {
      Range v;
      v.name = Utf8(app::ParamRow(k).Name);
      v.unit = Utf8(app::ParamRow(k).Unit);
      Events.values.push_back(std::move(v));
    }
  }
  for (int k = 2; k <= app::ParamRowCount; ++k) {
    const app::ParamEntry& row = app::ParamRow(k);
    Range& v = Events.values[static_cast<size_t>(k - 2)];
    const std::string shown = Utf8(app::ValueText(k, log));
    // Compared by the value decoded, kept as the number its text shows; a
    // pattern of bits has no order.
    const double value = app::DecodeValue(log.Word(k - 1), row.Size, row.Signed, row.Shift);
    const bool ordered = row.Shift != app::BitPatternShift;
    const double number = ShownNumber(shown, value);
    if (!v.seen || (ordered && value < v.min_decoded)) {
      v.min_decoded = value;
      v.min = number;
      v.min_text = shown;
    }
    if (!v.seen || (ordered && value > v.max_decoded)) {
      v.max_decoded = value;
      v.max = number;
      v.max_text = shown;
    }
    v.last = number;
    v.last_text = shown;
    v.seen = true;
  }
  if (status.filled) Events.hours = Utf8(app::OperatingHoursText(status));
}

const std::vector<FaultStep>& FaultSteps() {
  return Events.steps;
}

const std::vector<MarkStep>& Marks() {
  return Events.marks;
}

const std::vector<ValueRange>& ValueRanges() {
  Events.told.assign(Events.values.begin(), Events.values.end());
  return Events.told;
}

const std::string& OperatingHours() {
  return Events.hours;
}

void ForgetSessionEvents() {
  Events.steps.clear();
  Events.marks.clear();
  Events.values.clear();
  Events.told.clear();
  Events.hours.clear();
}

}  // namespace recordings
