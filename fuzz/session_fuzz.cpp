// session.json, which tolv-report reads from any folder it is given, two ways:
// - a record made from the input, its texts made printable as the tester
//   makes outside texts: written and read back it is the same record, and
//   its page is the same page;
// - the input as text: nothing crashes; a text read as a record writes out
//   and reads back as that record, and its pages are UTF-8 with no control
//   character and no markup from the record's texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "recordings/report.h"
#include "recordings/session_record.h"
#include "text/printable.h"

namespace {

std::string Text(FuzzedDataProvider& in) {
  return text::PrintableText(in.ConsumeRandomLengthString(40));
}

// A number as the page shows it: finite, to the thousandth.
double Shown(FuzzedDataProvider& in) {
  return static_cast<double>(in.ConsumeIntegralInRange<int32_t>(-2000000, 2000000)) / 1000.0;
}

recordings::SessionMoment Moment(FuzzedDataProvider& in) {
  return {"2026-12-22T14:03:11+01:00", std::fabs(Shown(in))};
}

std::vector<int> Faults(FuzzedDataProvider& in) {
  std::vector<int> faults(in.ConsumeIntegralInRange<size_t>(0, 6));
  for (int& f : faults) f = in.ConsumeIntegralInRange<int>(0, 127);
  return faults;
}

recordings::FaultStep Step(FuzzedDataProvider& in) {
  recordings::FaultStep s;
  s.kind = static_cast<recordings::FaultStep::Kind>(in.ConsumeIntegralInRange<int>(0, 2));
  s.at = Moment(in);
  if (s.kind == recordings::FaultStep::kReading) {
    s.memory_read = in.ConsumeBool();
    s.faults = Faults(in);
    s.intermittent = Faults(in);
  } else if (s.kind == recordings::FaultStep::kWatch) {
    s.fault = in.ConsumeIntegralInRange<int>(0, 127);
    s.cleared = in.ConsumeBool();
    s.came_and_went = in.ConsumeBool();
  }
  return s;
}

recordings::SessionRecord Record(FuzzedDataProvider& in) {
  recordings::SessionRecord r;
  r.tester = Text(in);
  r.package_version = Text(in);
  r.started = Text(in);
  r.ended = Text(in);
  r.exit_status = in.ConsumeIntegralInRange<int>(0, 255);
  r.com = in.ConsumeIntegralInRange<int>(1, 2);
  r.device = Text(in);
  r.adapter.name = Text(in);
  r.adapter.description = Text(in);
  r.adapter.latency_ms = in.ConsumeIntegralInRange<int>(-1, 255);
  if (r.adapter.name.empty()) r.adapter = recordings::AdapterFacts{};
  r.identified = in.ConsumeBool();
  if (r.identified) {
    for (int& w : r.ident) w = in.ConsumeIntegral<uint16_t>();
  }
  if (in.ConsumeBool()) r.operating_hours = recordings::FormatHours(std::fabs(Shown(in)));
  r.counts.frames_sent = in.ConsumeIntegral<uint32_t>();
  r.counts.answers_failed = in.ConsumeIntegral<uint32_t>();
  const size_t steps = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < steps; ++i) r.steps.push_back(Step(in));
  if (in.ConsumeBool())
    r.marks.push_back({in.ConsumeIntegralInRange<int>(1, 99), Text(in), Moment(in)});
  if (in.ConsumeBool()) {
    r.values.push_back(
        {Text(in), Text(in), true, Shown(in), Shown(in), Shown(in), Text(in), Text(in), Text(in)});
  }
  r.workshop = {Text(in), Text(in), Text(in), Text(in)};
  r.vehicle = {Text(in), Text(in), Text(in), Text(in), Text(in), Text(in), Text(in)};
  r.notes.push_back(Text(in));
  return r;
}

// A page is UTF-8 and holds nothing of a record's text that a browser reads
// as markup or that could move a terminal's cursor: no control character
// but the page's own line ends.
void CheckPage(const std::string& page) {
  for (size_t i = 0; i < page.size();) {
    const auto b = static_cast<unsigned char>(page[i]);
    FUZZ_CHECK(b >= 0x20 || b == '\n');
    const size_t n = text::Utf8CharLength(page, i);
    FUZZ_CHECK(n > 0);
    i += n;
  }
  FUZZ_CHECK(page.find("<script") == std::string::npos);
  FUZZ_CHECK(page.ends_with("</body>\n</html>\n"));
}

void CheckRoundTrip(FuzzedDataProvider& in) {
  const recordings::Language language =
      in.ConsumeBool() ? recordings::Language::kEnglish : recordings::Language::kRussian;
  const recordings::SessionRecord r = Record(in);
  const std::string json = recordings::SessionJson(r);
  recordings::SessionRecord back;
  std::string why;
  FUZZ_CHECK(recordings::ReadSessionJson(json, &back, &why));
  FUZZ_CHECK(back == r);
  const std::string page = recordings::ReportPage(back, language);
  FUZZ_CHECK(page == recordings::ReportPage(r, language));
  CheckPage(page);
}

void CheckText(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  recordings::SessionRecord r;
  std::string why;
  if (!recordings::ReadSessionJson(text, &r, &why)) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  recordings::SessionRecord again;
  FUZZ_CHECK(recordings::ReadSessionJson(recordings::SessionJson(r), &again, &why));
  FUZZ_CHECK(recordings::SessionJson(again) == recordings::SessionJson(r));
  CheckPage(recordings::ReportPage(
      r, size % 2 == 0 ? recordings::Language::kRussian : recordings::Language::kEnglish));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    FuzzedDataProvider in(data + 1, size - 1);
    CheckRoundTrip(in);
  } else {
    CheckText(data + 1, size - 1);
  }
  return 0;
}
