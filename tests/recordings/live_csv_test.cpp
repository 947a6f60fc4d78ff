// The live values' CSV: the header names the live page's rows with their
// units in UTF-8, a row holds the texts the page shows, trimmed.
#include "recordings/live_csv.h"

#include <gtest/gtest.h>

#include "app/param_catalogue.h"

namespace app {
namespace {

// Compares the live values' CSV with exact strings. The row tests fill the raw log and status
// records by hand and check the formatted line; the header is compared whole, so a column added to
// the rows needs its name there too. Separator and decimal sign come from a style, which can be
// read from the environment. The key names are checked apart from the CSV.
class LiveCsvTest : public ::testing::Test {};

// Stores word k low byte first: 0xFFEC as word 5 puts 0xEC in byte 10 and 0xFF in byte 11. k must
// lie within the record, as nothing checks it here.
void SetWord(LogBufferRecord* log, int k, uint16_t w) {
  log->bytes[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(w & 0xFF);
  log->bytes[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(w >> 8);
}

TEST_F(LiveCsvTest, HeaderNamesEachShownRowWithItsUnitInUtf8) {
  EXPECT_EQ(
      recordings::LiveCsvHeader(),
      "wall_time,elapsed_s,Time [сек],rpm [1/мин],cmd [1-5],beta [куб.мм],map [мбар],ect [°C],"
      "act [°C],vpwr [Вольт],fuel [л/час],rpos [мм],rcom [мм],betacom [куб.мм],"
      "betacal [куб.мм],betamax [куб.мм],Раб.вр. [час.],mark");
}

// The raw words cover the scalings: 3607 / 256 is 14.0898, shown as 14.090; 863 / 1024 is 0.8428;
// 0xFE80 is -384 as a signed word, and -384 / 256 gives -1.500.
TEST_F(LiveCsvTest, ARowHoldsTheValuesAsThePageShowsThem) {
  struct Word {
    int k;
    uint16_t raw;
  };
  // The counter, then rows 2 to 14 by their decoding: plain, scaled by 2^8
  // and 2^10, signed.
  const Word kWords[] = {{0, 45017},  {1, 800},   {2, 256},   {3, 0},     {4, 1012},
                         {5, 0xFFEC}, {6, 22},    {7, 3607},  {8, 863},   {9, 0xFE80},
                         {10, 1485},  {11, 2304}, {12, 2176}, {13, 15872}};
  LogBufferRecord log;
  for (const Word& w : kWords) SetWord(&log, w.k, w.raw);
  EcuStatusRecord status;
  status.bytes[0] = 1234 & 0xFF;
  status.bytes[1] = 1234 >> 8;
  // A status block no answer has filled: the operating time is empty.
  EXPECT_TRUE(recordings::LiveCsvRow("w", "0.100", log, status, 0).ends_with(",62.000,,"));
  status.filled = true;
  EXPECT_EQ(recordings::LiveCsvRow("2026-12-22T14:03:11.123+01:00", "12.345", log, status, 0),
            "2026-12-22T14:03:11.123+01:00,12.345,225.085,800.0,1.000,0.000,1012.0,-20.0,22.0,"
            "14.090,0.8428,-1.500,5.801,9.000,8.500,62.000,77.1,");
  // A mark's number stands in the last column of the row after it.
  EXPECT_TRUE(recordings::LiveCsvRow("w", "0.100", log, status, 3).ends_with(",77.1,3"));
}

TEST_F(LiveCsvTest, ASpreadsheetsRowHasSemicolonsAndDecimalCommas) {
  LogBufferRecord log;
  SetWord(&log, 0, 45017);
  SetWord(&log, 7, 3607);
  EcuStatusRecord status;
  status.bytes[0] = 1234 & 0xFF;
  status.bytes[1] = 1234 >> 8;
  status.filled = true;
  const std::string row = recordings::LiveCsvRow("2026-12-22T14:03:11.123+01:00", "12.345", log,
                                                 status, 2, recordings::kSpreadsheetCsv);
  // Words left unset read as zero, with the decimals of their column. The elapsed time gets a
  // decimal comma, while the wall time keeps its point.
  EXPECT_EQ(row,
            "2026-12-22T14:03:11.123+01:00;12,345;225,085;0,0;0,000;0,000;0,0;0,0;0,0;14,090;"
            "0,0000;0,000;0,000;0,000;0,000;0,000;77,1;2");
  EXPECT_TRUE(recordings::LiveCsvHeader(recordings::kSpreadsheetCsv)
                  .starts_with("wall_time;elapsed_s;Time [сек];"));
  std::string why;
  recordings::CsvStyle style;
  setenv("TOLV_CSV_STYLE", "spreadsheet", 1);
  EXPECT_TRUE(recordings::CsvStyleFromEnvironment(&style, &why));
  EXPECT_EQ(style.separator, ';');
  setenv("TOLV_CSV_STYLE", "", 1);
  // style still holds the semicolon of the call before, so this shows that an empty variable puts
  // the default back.
  EXPECT_TRUE(recordings::CsvStyleFromEnvironment(&style, &why));
  EXPECT_EQ(style.separator, ',');
  setenv("TOLV_CSV_STYLE", "excel", 1);
  EXPECT_FALSE(recordings::CsvStyleFromEnvironment(&style, &why));
  EXPECT_EQ(why,
            "TOLV_CSV_STYLE=excel: not a style of the CSV (spreadsheet, or unset for the default)");
  unsetenv("TOLV_CSV_STYLE");
}

// A character code other than 0 wins over the scan code; with 0 the scan code gives the name. A
// code without a name falls back to hex digits.
TEST(MarkKeyNameTest, NamesTheKeyAsTheUserKnowsIt) {
  const struct {
    uint8_t ch, scan;
    const char* name;
  } kCases[] = {{' ', 0, "SPACE"},  {'A', 0x1E, "A"}, {'1', 0x02, "1"}, {0x0D, 0x1C, "ENTER"},
                {0, 0x3B, "F1"},    {0, 0x44, "F10"}, {0, 0x86, "F12"}, {0, 0x48, "UP"},
                {0, 0x77, "00+77"}, {0x01, 0, "01"},  {0xA0, 0, "а"}};
  for (const auto& c : kCases)
    EXPECT_EQ(recordings::MarkKeyName(c.ch, c.scan), c.name) << int{c.ch};
}

}  // namespace
}  // namespace app
