// The stream's lines as a reader's JSON parser takes them: one object each,
// with its class and moment; a values object holds the CSV row's own texts
// as numbers, digit for digit; the hello names the live page's columns.
#include "recordings/share_stream.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace app {
namespace {

using nlohmann::json;

void SetWord(LogBufferRecord* log, int k, uint16_t w) {
  log->bytes[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(w & 0xFF);
  log->bytes[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(w >> 8);
}

// The member's text as the line holds it, up to the next , or }.
std::string RawMember(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t from = line.find(key) + key.size();
  return line.substr(from, line.find_first_of(",}", from) - from);
}

TEST(ShareStreamTest, AValuesLineHoldsTheCsvRowsTextsAsNumbers) {
  // The counter, then rows 2 to 14: plain, scaled by 2^8 and 2^10, signed.
  const uint16_t kWords[] = {45017, 800, 256,    0,    1012, 0xFFEC, 22,
                             3607,  863, 0xFE80, 1485, 2304, 2176,   15872};
  LogBufferRecord log;
  for (int k = 0; k < 14; ++k) SetWord(&log, k, kWords[k]);
  EcuStatusRecord status;
  status.bytes[0] = 1234 & 0xFF;
  status.bytes[1] = 1234 >> 8;
  status.filled = true;
  recordings::LiveRow row;
  recordings::MakeLiveRow("2026-12-22T14:03:11.123+01:00", "12.345", log, status, 3, &row);
  const std::string line = recordings::ValuesLine(row);
  EXPECT_EQ(
      line,
      R"({"class":"values","elapsed_s":12.345,"wall_time":"2026-12-22T14:03:11.123+01:00",)"
      R"("values":{"Time":225.085,"rpm":800.0,"cmd":1.000,"beta":0.000,"map":1012.0,)"
      R"("ect":-20.0,"act":22.0,"vpwr":14.090,"fuel":0.8428,"rpos":-1.500,"rcom":5.801,)"
      R"("betacom":9.000,"betacal":8.500,"betamax":62.000},"operating_time_h":77.1,"mark":3})");
  // Field by field what the CSV row of the same record says, in its order.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> csv;
  const std::string text = recordings::LiveCsvRow(row);
  for (size_t from = 0;;) {
    const size_t comma = text.find(',', from);
    csv.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  ASSERT_EQ(csv.size(), 18u);
  EXPECT_EQ(j["wall_time"], csv[0]);
  EXPECT_EQ(RawMember(line, "elapsed_s"), csv[1]);
  size_t k = 2;
  for (const auto& [name, value] : j["values"].items()) {
    EXPECT_TRUE(value.is_number()) << name;
    EXPECT_EQ(value.get<double>(), std::stod(csv[k])) << name;
    ++k;
  }
  EXPECT_EQ(k, 16u);
  // With no status answer yet, the operating time is null, as the CSV's is empty.
  status.filled = false;
  MakeLiveRow("w", "0.100", log, status, 0, &row);
  const json blank = json::parse(ValuesLine(row));
  EXPECT_TRUE(blank["operating_time_h"].is_null());
  EXPECT_TRUE(blank["mark"].is_null());
}

TEST(ShareStreamTest, EveryLineIsOneObjectWithItsClassAndItsMoment) {
  const std::vector<uint16_t> stored = {0, 114};
  const std::vector<uint16_t> after = {114};
  const struct {
    const char* kind;
    std::string line;
  } kLines[] = {
      {"hello", recordings::HelloLine(recordings::SharedPage::kFaults, "1.500", "w")},
      {"faults", recordings::FaultsLine(stored, "1.500", "w")},
      {"watch", recordings::WatchLine(114, false, "1.500", "w")},
      {"clear", recordings::ClearLine(stored, &after, "1.500", "w")},
      {"end", recordings::EndLine(255, "1.500", "w")},
  };
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line.find('\n'), std::string::npos);
    const json j = json::parse(c.line);
    EXPECT_EQ(j["class"], c.kind);
    EXPECT_EQ(j["elapsed_s"], 1.5);
    EXPECT_EQ(j["wall_time"], "w");
  }
  const json hello = json::parse(kLines[0].line);
  EXPECT_EQ(hello["schema"], 1);
  EXPECT_EQ(hello["page"], "faults");
  ASSERT_EQ(hello["columns"].size(), 14u);
  EXPECT_EQ(
      hello["columns"][1],
      json::parse(R"({"name":"rpm","label":"Частота вращения","unit":"1/мин","decimals":1})"));
  std::vector<int> decimals;
  for (const json& c : hello["columns"]) decimals.push_back(c["decimals"]);
  EXPECT_EQ(decimals, (std::vector<int>{3, 1, 3, 3, 1, 1, 1, 3, 4, 3, 3, 3, 3, 3}));
  EXPECT_EQ(hello["operating_time"]["unit"], "час.");
  EXPECT_EQ(
      json::parse(kLines[1].line)["faults"],
      json::parse(R"([{"bit":0,"code":21,"name":"LoECT"},{"bit":114,"code":178,"name":"MR_o"}])"));
  EXPECT_EQ(json::parse(kLines[2].line)["fault"]["code"], 178);
  EXPECT_FALSE(json::parse(kLines[2].line)["cleared"]);
  const json clear = json::parse(kLines[3].line)["faults"];
  EXPECT_TRUE(clear[0]["cleared"]);
  EXPECT_FALSE(clear[1]["cleared"]);
  // A clear the tester ended before reading again has no outcome.
  EXPECT_TRUE(
      json::parse(recordings::ClearLine(stored, nullptr, "1.5", "w"))["faults"][1]["cleared"]
          .is_null());
  EXPECT_EQ(json::parse(kLines[4].line)["status"], 255);
}

}  // namespace
}  // namespace app
