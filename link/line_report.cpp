// The notes on the line for after the end.
#include "link/line_report.h"

#include <cmath>
#include <iterator>

#include "link/serial_line.h"
#include "runtime/exit.h"
#include "serial/com_table.h"
#include "serial/device_words.h"
#include "serial/serial.h"

namespace tolv::link {

namespace {

// What the run has shown of the port and the ECU, for the notes after the
// end: written by NoteEcuIdentified and NotePortNotOpened.
struct RunFacts {
  bool ecu_identified = false;
  bool port_not_opened = false;
};
RunFacts Facts;

}  // namespace

void NoteEcuIdentified() {
  Facts.ecu_identified = true;
}

bool EcuWasIdentified() {
  return Facts.ecu_identified;
}

namespace {

// A timer of up to 2 ms costs the live page little (see kLiveRates).
constexpr int kQuietTimerMs = 2;
// The diagnosis weighs a run's failures only over this many requests, and
// speaks when more than this share of them failed.
constexpr uint64_t kRequestsWeighed = 100;
constexpr uint64_t kFailedPercentAllowed = 5;

// The live page's log reads a second on an adapter whose latency timer is
// `ms`, as bench/live_poll measured them against ecu-sim --adapter-latency
// (38400 Bd, 1 ms turnaround; three runs on a shared, busy build machine,
// whose spread each row's comment gives). An exchange takes some 11 ms on the
// wire; with a timer of 16 ms each one waits for the next burst, so one goes
// a period. This is the one place of these figures: the README names it.
struct LiveRate {
  int ms;
  double reads;
};
constexpr LiveRate kLiveRates[] = {
    {0, 95.7},   // none (a pty, a UART): 95.5-95.9
    {1, 89.0},   // 88.5-89.5
    {2, 82.5},   // 81-83
    {4, 82.5},   // 77-83
    {16, 62.5},  // the FTDI default: 62.5 in each run
};

}  // namespace

// Between two measured timers the time a read takes is in proportion; past
// the last, each read waits out the whole timer, so every further
// millisecond adds one to it.
double LiveRateAt(int ms) {
  const LiveRate* below = std::begin(kLiveRates);
  for (const LiveRate& r : kLiveRates) {
    if (r.ms <= ms) below = &r;
  }
  const double ms_per_read_below = 1000.0 / below->reads;
  const LiveRate* above = below + 1;
  if (above == std::end(kLiveRates)) return 1000.0 / (ms_per_read_below + (ms - below->ms));
  const double share = static_cast<double>(ms - below->ms) / (above->ms - below->ms);
  return 1000.0 / (ms_per_read_below + share * (1000.0 / above->reads - ms_per_read_below));
}

namespace {

std::string Whole(double x) {
  return std::to_string(static_cast<long>(std::lround(x)));
}

// One adapter for a list: where to open it, its tty, its maker and model.
std::string AdapterLine(const serial::SerialAdapter& adapter) {
  std::string line = "  " + adapter.path + " (" + adapter.name;
  if (!adapter.description.empty()) line += ", " + adapter.description;
  if (!adapter.usb_serial) line += "; an ACM device, never chosen by itself";
  return line + ")";
}

// A converter without its tty for the same list, and what became of it.
std::string WithoutTtyLine(const serial::ConverterWithoutTty& converter) {
  return "  " + converter.description + " (" + converter.vendor + ":" + converter.product +
         ", USB device " + converter.usb + ") without a tty: " + serial::WithoutTtyWhy(converter);
}

std::string Plural(size_t n, const std::string& one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> PortChoiceNotes(int port, const serial::PortChoice& choice) {
  const std::string com = "COM" + std::to_string(port);
  const std::vector<serial::SerialAdapter>& adapters = choice.adapters;
  std::vector<std::string> notes;
  size_t converters = 0;
  for (const serial::SerialAdapter& adapter : adapters) {
    if (adapter.usb_serial) ++converters;
  }
  switch (choice.reason) {
    case serial::PortReason::kOnlyAdapter:
      notes.push_back(com + " was " + choice.path + ", the only USB serial adapter present (" +
                      choice.variable + " is not set)");
      break;
    case serial::PortReason::kDefault:
      notes.push_back(com + " was " + choice.path + ", the default: " + choice.variable +
                      " is not set, and " +
                      (converters > 0 ? Plural(converters, "USB serial adapter") +
                                            (converters == 1 ? " is" : " are") + " present"
                       : choice.without_tty.empty() ? "no USB serial adapter is present"
                                                    : "no USB serial adapter has a tty"));
      break;
    case serial::PortReason::kVariable:
    case serial::PortReason::kEmptyVariable:
      for (const serial::SerialAdapter& adapter : adapters) {
        if (adapter.path == choice.path || adapter.by_id == choice.path) return {};
      }
      if (adapters.empty() && choice.without_tty.empty()) return {};
      notes.push_back(choice.reason == serial::PortReason::kVariable
                          ? com + " was " + choice.path + ", as " + choice.variable + " says"
                          : com + " was no device: " + choice.variable + " is set but empty");
      break;
  }
  if (!adapters.empty() || !choice.without_tty.empty()) {
    notes.push_back("adapters present:");
    for (const serial::SerialAdapter& adapter : adapters) notes.push_back(AdapterLine(adapter));
    for (const serial::ConverterWithoutTty& c : choice.without_tty) {
      notes.push_back(WithoutTtyLine(c));
    }
  }
  notes.push_back("set " + choice.variable + "=PATH to " +
                  (adapters.size() > 1 ? "choose one" : "choose the port") +
                  ", or run tolv-doctor to check the adapters and the line");
  return notes;
}

std::string LatencyNote(const serial::LatencyTimer& timer) {
  if (timer.ms <= kQuietTimerMs) return "";
  const double reads = LiveRateAt(timer.ms);
  return "the latency timer of " + timer.device + " is " + std::to_string(timer.ms) +
         " ms: the live page gets about " + Whole(reads) + " readings a second with it, " +
         Whole(100.0 * reads / kLineLimit) + "% of what the line carries (about " +
         Whole(LiveRateAt(1)) + " at 1 ms); set it to 1 ms with: echo 1 | sudo tee " + timer.file +
         " (until the adapter is plugged in again; the udev rule 60-tolv.rules sets it at every "
         "plug)";
}

std::string PercentText(uint64_t part, uint64_t whole) {
  const double tenths = std::round(1000.0 * static_cast<double>(part) / static_cast<double>(whole));
  std::string text = std::to_string(static_cast<long>(tenths) / 10);
  if (static_cast<long>(tenths) % 10 != 0)
    text += "." + std::to_string(static_cast<long>(tenths) % 10);
  return text;
}

namespace {

// Whether `part` of `whole` is more than the share allowed, over enough of
// them to weigh (or all of them, however few).
bool TooMany(uint64_t part, uint64_t whole) {
  if (part == 0 || whole == 0) return false;
  return (whole >= kRequestsWeighed || part == whole) && part * 100 > whole * kFailedPercentAllowed;
}

}  // namespace

LineVerdict JudgeLine(const LineCountsRecord& counts, bool identified) {
  LineVerdict verdict;
  verdict.requests =
      counts.answers_passed + counts.answers_no_data + counts.answers_failed + counts.answers_stale;
  verdict.failed = counts.answers_failed;
  verdict.ident_no_data = counts.ident_no_data;
  verdict.log_reads = counts.log_reads;
  verdict.log_no_data = counts.log_no_data;
  verdict.stale = counts.answers_stale;
  verdict.device_losses = counts.device_losses;
  verdict.device_absent_ms = counts.device_absent_ms;
  verdict.log_without_data = identified && TooMany(counts.log_no_data, counts.log_reads);
  verdict.old_answers = identified && TooMany(counts.answers_stale, counts.log_reads);
  // A run that ended before any answer was weighed tells nothing of the
  // line; an adapter that went away is named all the same.
  if (verdict.requests == 0) return verdict;
  if (!identified && counts.echo_bytes == 0) {
    verdict.kind = LineVerdict::kNothingBack;
  } else if (!identified && counts.ident_no_data > 0) {
    verdict.kind = LineVerdict::kIdentWithoutData;
  } else if (!identified && counts.answers_failed == counts.answers_empty) {
    verdict.kind = LineVerdict::kEchoOnly;
  } else if (!identified || TooMany(counts.answers_failed, verdict.requests)) {
    verdict.kind = LineVerdict::kAnswersFailed;
  }
  return verdict;
}

namespace {

std::string SecondsText(uint64_t ms) {
  if (ms < 1000) return "under a second";
  return std::to_string((ms + 500) / 1000) + " s";
}

}  // namespace

std::vector<std::string> LineDiagnosis(const LineCountsRecord& counts, bool identified,
                                       const std::string& path) {
  const LineVerdict verdict = JudgeLine(counts, identified);
  std::vector<std::string> lines;
  switch (verdict.kind) {
    case LineVerdict::kNone:
      break;
    case LineVerdict::kNothingBack:
      lines.push_back("nothing came back on " + path +
                      ", not even the echo of what was sent: is the adapter connected to the "
                      "diagnostic line and powered? (an adapter without echo is not a "
                      "single-wire K-line adapter)");
      break;
    case LineVerdict::kIdentWithoutData:
      lines.push_back("the ECU answered its identification " +
                      std::to_string(verdict.ident_no_data) +
                      " times, never with its version: only 09 09, an answer without data");
      break;
    case LineVerdict::kEchoOnly:
      lines.push_back(
          "the line echoed every frame but the ECU never answered: is the ignition on, and is "
          "the diagnostic wire on the right pin?");
      break;
    case LineVerdict::kAnswersFailed:
      lines.push_back(std::to_string(verdict.failed) + " of " + std::to_string(verdict.requests) +
                      " answers failed their checks (" +
                      PercentText(verdict.failed, verdict.requests) +
                      "%): the line is noisy or the adapter drops bytes");
      break;
  }
  if (verdict.log_without_data) {
    lines.push_back("the ECU answered " + std::to_string(verdict.log_no_data) + " of " +
                    std::to_string(verdict.log_reads) +
                    " log reads without data (09 09 alone): their values stood blank");
  }
  if (verdict.old_answers) {
    lines.push_back(std::to_string(verdict.stale) + " of " + std::to_string(verdict.log_reads) +
                    " log answers were old ones (the ECU's time counter had not moved on, or "
                    "the tester was held up): they were not shown");
  }
  if (verdict.device_losses > 0) {
    lines.push_back("the adapter was gone for " + SecondsText(verdict.device_absent_ms) +
                    (verdict.device_losses == 1
                         ? ", once"
                         : " in all, " + std::to_string(verdict.device_losses) + " times") +
                    " (pulled out, a loose cable or a power dip): nothing was sent meanwhile");
  }
  return lines;
}

void NotePortNotOpened() {
  Facts.port_not_opened = true;
}

void AddPortNotes(int port) {
  if (!Facts.port_not_opened) return;
  for (const std::string& line : PortChoiceNotes(port, serial::ComPortChoice(port))) {
    runtime::AddFinalNote(line);
  }
}

void AddLineNotes(int port) {
  const std::string latency = LatencyNote(serial::AdapterLatencyTimer());
  if (!latency.empty()) runtime::AddFinalNote(latency);
  const std::vector<std::string> diagnosis =
      LineDiagnosis(LineCounts(), Facts.ecu_identified, serial::ComPortPath(port));
  for (const std::string& line : diagnosis) runtime::AddFinalNote(line);
  // A line that never worked may be the wrong port: which one it was, and
  // why; an ECU that answered without data is on the right one.
  if (!diagnosis.empty() && !Facts.ecu_identified && LineCounts().ident_no_data == 0) {
    for (const std::string& line : PortChoiceNotes(port, serial::ComPortChoice(port))) {
      runtime::AddFinalNote(line);
    }
  }
}

}  // namespace tolv::link
