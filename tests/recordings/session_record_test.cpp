// session.json: every fact of a session written and read back as it was, so
// that the report tolv-report makes later is the tester's own, byte for
// byte; and what is no record of this program's refused with its reason.
#include "recordings/session_record.h"

#include <gtest/gtest.h>

#include "recordings/report.h"

namespace app {
namespace {

// Checks that a session record survives the trip to JSON text and back, and that unusable text is
// turned away with an exact reason. One builder fills a record with varied steps, values and
// texts, and the tests share it. The first test writes it, reads it back and compares the records,
// their JSON and the report pages made from them. The second spoils copies of that JSON one at a
// time, so it also depends on the writer's spacing and member names. The last puts a broken byte
// into a note.
recordings::SessionRecord FullRecord() {
  recordings::SessionRecord r;
  r.tester = "V0.7r";
  r.package_version = "0.7.0";
  r.started = "2026-12-22T14:03:11+01:00";
  r.ended = "2026-12-22T14:25:40+01:00";
  r.exit_status = 143;
  r.com = 2;
  r.device = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  r.adapter = recordings::AdapterFacts{"/dev/serial/by-id/usb-FTDI", "ttyUSB0", "0403", "6001",
                                       "FTDI FT232R USB UART",       1};
  r.identified = true;
  r.ident = {2, 15, 7, 3};
  r.operating_hours = "77.1";
  r.counts = {1214, 7284, 1207, 3, 1, 1};
  recordings::FaultStep reading;
  reading.at = {"2026-12-22T14:04:02+01:00", 51.25};
  reading.faults = {0, 19, 33, 114};
  reading.intermittent = {33};
  recordings::FaultStep watch;
  watch.kind = recordings::FaultStep::kWatch;
  watch.at = {"2026-12-22T14:05:10+01:00", 119.5};
  watch.fault = 114;
  watch.came_and_went = true;
  recordings::FaultStep clear;
  clear.kind = recordings::FaultStep::kClearAll;
  clear.at = {"2026-12-22T14:06:00+01:00", 169.125};
  recordings::FaultStep unread;
  unread.memory_read = false;
  r.steps = {reading, watch, clear, unread};
  // 29.001 has no exact binary form, unlike 51.25 or 119.5 above, so the record compares equal
  // after reading only if the writer gives enough digits.
  r.marks = {recordings::MarkStep{1, "SPACE", {"2026-12-22T14:03:40+01:00", 29.001}}};
  // The texts stand beside the numbers because 13.9 alone cannot tell that it was shown as
  // "13.900".
  recordings::ValueRange seen{"vpwr", "Вольт",  true,     13.9,    14.1,
                              14.0,   "13.900", "14.100", "14.000"};
  recordings::ValueRange unseen;
  unseen.name = "rpm";
  unseen.unit = "1/мин";
  r.values = {seen, unseen};
  r.recordings = {{"TOLV_TRACE", "line.trace.gz", 12}, {"TOLV_REPORT", "/tmp/r.html", 0}};
  r.workshop = {"ООО «Дизель»", "ул. Заводская, 12", "+7 4822 55-01-02", "И. Петров"};
  // The quotes around glow must be escaped in the JSON and come back as plain quotes.
  r.vehicle = {"КАМАЗ 5320", "А123ВС 69", "XTC53200012345678",       "123456 км",
               "Иванов",     "Z-17",      "check the \"glow\" plugs"};
  r.notes = {"the adapter went away 1 time"};
  return r;
}

TEST(SessionRecordTest, ReadsBackAsItWasWrittenAndGivesTheSamePage) {
  const recordings::SessionRecord r = FullRecord();
  const std::string json = recordings::SessionJson(r);
  EXPECT_TRUE(json.starts_with("{\n  \"schema\": 1,\n  \"tester\": {\n")) << json.substr(0, 80);
  EXPECT_TRUE(json.ends_with("}\n"));
  // Letters as they are, not \u escapes: a person reads the file too.
  EXPECT_NE(json.find("\"plate\": \"А123ВС 69\""), std::string::npos);
  recordings::SessionRecord back;
  std::string why;
  ASSERT_TRUE(recordings::ReadSessionJson(json, &back, &why)) << why;
  EXPECT_EQ(back, r);
  EXPECT_EQ(SessionJson(back), json);
  for (recordings::Language language :
       {recordings::Language::kRussian, recordings::Language::kEnglish}) {
    EXPECT_EQ(recordings::ReportPage(back, language), ReportPage(r, language));
  }
  // A run that never identified the ECU nor read its status.
  recordings::SessionRecord silent;
  silent.started = r.started;
  // back still holds the full record here, so the comparison below also fails if reading leaves
  // old steps, marks or values in place.
  ASSERT_TRUE(recordings::ReadSessionJson(recordings::SessionJson(silent), &back, &why)) << why;
  EXPECT_EQ(back, silent);
}

TEST(SessionRecordTest, WhatIsNotARecordOfThisProgramIsRefusedWithItsReason) {
  std::string json = recordings::SessionJson(FullRecord());
  // Changes the first match only, in a copy, so json stays intact for the next case. The text
  // sought must be present: find would otherwise give npos and replace would throw
  // std::out_of_range.
  const auto replaced = [&json](const std::string& from, const std::string& to) {
    std::string text = json;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    std::string why;
  } kCases[] = {
      {"", "not JSON"},
      {json.substr(0, json.size() / 2), "not JSON"},
      {"[1, 2]", "no \"schema\" number: not a session of the tester"},
      {replaced("\"schema\": 1", "\"schema\": 2"),
       "of schema 2, which this program cannot read (it reads 1)"},
      {replaced("\"exit_status\": 143", "\"exit_status\": \"143\""),
       "\"exit_status\" is not a whole number from 0 to 255"},
      // A fault no catalogue has: the page would have nothing to show for it.
      {replaced("\"fault\": 114", "\"fault\": 500"),
       "\"fault\" is not a whole number from 0 to 127"},
      {replaced("\"faults\": [\n        0,", "\"faults\": [\n        -1,"),
       "\"faults\" is not a list of whole numbers from 0 to 127"},
      {replaced("\"started\"", "\"begun\""), "no member \"started\""},
      {replaced("\"outcome\": \"came_back\"", "\"outcome\": \"gone\""),
       "\"outcome\" is not an outcome"},
  };
  for (const auto& c : kCases) {
    // A fresh record and reason for each case, so that no earlier reason can pass for this one's.
    recordings::SessionRecord r;
    std::string why;
    EXPECT_FALSE(recordings::ReadSessionJson(c.text, &r, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

TEST(SessionRecordTest, AByteThatIsNotUtf8NeverMakesTheFileOtherThanUtf8) {
  recordings::SessionRecord r = FullRecord();
  // D0 opens a two-byte UTF-8 letter, but the string ends before its second byte.
  r.notes = {"cut \xD0"};
  const std::string json = recordings::SessionJson(r);
  // EF BF BD is U+FFFD, the replacement character: the lone D0 becomes these three bytes, and "cut
  // " before it and the closing quote after it stay.
  EXPECT_NE(json.find("\"cut \xEF\xBF\xBD\""), std::string::npos);
}

}  // namespace
}  // namespace app
