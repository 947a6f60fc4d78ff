/*
 * Checks the fault table through FaultCatalogue(n), which gives an entry's name, code and two
 * space-filled texts. The first tests walk all FaultCount entries for field lengths and blank
 * numbers; the later ones compare chosen entries with literals. The texts are held in CP866, one
 * byte per character, so they are compared either as raw bytes or, through Utf8, with readable
 * literals. The tests share no state and need no order.
 */
#include "app/fault_catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "text/cp866.h"

namespace {

// The ranges include both ends and hold 2 + 2 + 11 + 45 + 12 + 2 + 2 = 76 numbers, which leaves 52
// of the 128 named. Entry 50 has a name, hence the gap between 49 and 51.
bool IsBlankNumber(int n) {
  struct Range {
    int first, last;
  };
  const Range kBlank[] = {{14, 15},   {30, 31},   {39, 49},  {51, 95},
                          {100, 111}, {118, 119}, {126, 127}};
  for (const Range& r : kBlank) {
    if (n >= r.first && n <= r.last) return true;
  }
  return false;
}

// An empty string passes too, as it holds nothing but spaces; the full lengths are checked in
// StoresEveryTextFilledToItsLength.
bool AllSpaces(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

std::string Utf8(const std::string& cp866) {
  return text::Cp866ToUtf8(cp866);
}

TEST(FaultCatalogue, StoresEveryTextFilledToItsLength) {
  for (int n = 0; n < app::FaultCount; ++n) {
    const app::FaultEntry& e = app::FaultCatalogue(n);
    SCOPED_TRACE("entry " + std::to_string(n));
    EXPECT_EQ(e.Name.size(), 6u);
    EXPECT_EQ(e.Description.size(), 33u);
    // Entries 34 to 37 have a cause one byte longer than the others, so code that lays out a cause
    // must not assume 58.
    EXPECT_EQ(e.Cause.size(), n >= 34 && n <= 37 ? 59u : 58u);
  }
}

TEST(FaultCatalogue, HasSeventySixBlankEntries) {
  int named = 0;
  for (int n = 0; n < app::FaultCount; ++n) {
    const app::FaultEntry& e = app::FaultCatalogue(n);
    SCOPED_TRACE("entry " + std::to_string(n));
    if (IsBlankNumber(n)) {
      EXPECT_TRUE(AllSpaces(e.Name));
      EXPECT_EQ(e.Code, 0);
      EXPECT_TRUE(AllSpaces(e.Description));
      EXPECT_TRUE(AllSpaces(e.Cause));
    } else {
      // Only the name is tested, because a named entry may still have code 0 and blank texts, as
      // entry 2 has.
      EXPECT_FALSE(AllSpaces(e.Name));
      ++named;
    }
  }
  EXPECT_EQ(named, 52);
}

TEST(FaultCatalogue, NamesAndCodesFollowTheBitLayout) {
  struct Case {
    int n;
    const char* name;  // with its fill
    int code;
  };
  const Case kCases[] = {
      {0, "LoECT ", 21},    {4, "LoPed1", 23},    {10, "LoFMSc", 188}, {16, "HiECT ", 22},
      {20, "HiPed1", 24},   {2, "LoFT  ", 0},     {8, "LoVPWR", 0},    {33, "N_RFI ", 53},
      {36, "SRpos ", 56},   {50, "Bgnd  ", 0},    {98, "EGVpwm", 191}, {112, "GlowLo", 182},
      {120, "GlowLs", 181}, {124, "GPR_s ", 194}, {125, "VENT_s", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(app::FaultCatalogue(c.n).Name, c.name) << "entry " << c.n;
    EXPECT_EQ(app::FaultCatalogue(c.n).Code, c.code) << "entry " << c.n;
  }
}

// The literal of entry 120 is split after \x80 because a hex escape takes in every hex digit
// behind it, and the 5 of "5/6" would become part of it.
TEST(FaultCatalogue, KeepsTheCharacterNotes) {
  // Entry 4: the German cause with the byte E1 closing "Kurzschlu", filling
  // all 58 bytes.
  EXPECT_EQ(app::FaultCatalogue(4).Cause,
            "Sensor B13-1 Kurzschlu\xE1 o. off.B13-3 offen, C-60111, A5-12");
  // Entry 120: a Latin C (43) before the Cyrillic Р (90).
  EXPECT_EQ(app::FaultCatalogue(120).Cause,
            "\x8A\x87: \x8F\xE0\xAE\xA2\xAE\xA4 C\x90-\x80"
            "5/6" +
                std::string(40, ' '));
  // The German descriptions, plain ASCII.
  EXPECT_EQ(app::FaultCatalogue(8).Description, "Batteriespannung zu gering       ");
  EXPECT_EQ(app::FaultCatalogue(24).Description, "Batteriespannung zu hoch         ");
  EXPECT_TRUE(AllSpaces(app::FaultCatalogue(8).Cause));
  // Entry 36 quotes inside both texts.
  EXPECT_EQ(Utf8(app::FaultCatalogue(36).Description), "А5 не \"понимает\" В14             ");
  EXPECT_EQ(Utf8(app::FaultCatalogue(36).Cause),
            "Нет калибровки рейки. \"0\" рейки вне диапазона" + std::string(14, ' '));
}

// Spellings such as "ппровод" are expected as they stand, so correcting one in the table breaks
// this test.
TEST(FaultCatalogue, KeepsTheTextsAsWritten) {
  struct Case {
    int n;
    const char* description;  // UTF-8, with fill
    const char* cause;
  };
  const Case kCases[] = {
      {0, "Низкая температура жидкости      ",
       "КЗ: Датчик В16, провод ЖЗ-А5/29                           "},
      {1, "Низкая температура воздаха       ",  // misspelt on purpose, as the system has it
       "КЗ: Датчик В17, провод ЖЧ-А5/27, КЧ-корпус                "},
      {16, "Высокая температура жидкости     ",
       "Обрыв: Датчик В16, ппровод ЖЗ-А5/9                        "},
      {20, "Высокий уровень датч.1 газ-педали",
       "КЗ: Датчик В13/5                                          "},
      {34, "Нет сигн. датч. частоты вращения ",
       "Дефект В15. Обрыв: Провод К-У22/А, СЧ-А5/33, ЧК-А5/2       "},
      {37, "Нулевая поз. рейки вне диапазона ",
       "Не проведена калибровка рейки                              "},
      {38, "Ложный сигнал датчика газ-педали ",
       "Канал передачи сигнала от газ-педали оборван или зоблокир."},
      {96, "Ошибка в цепи электромсагнита    ",
       "Дефект главного реле (К27) или А5                         "},
      {2, "                                 ",
       "                                                          "},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Utf8(app::FaultCatalogue(c.n).Description), c.description) << "entry " << c.n;
    EXPECT_EQ(Utf8(app::FaultCatalogue(c.n).Cause), c.cause) << "entry " << c.n;
  }
}

// These are the nearest numbers on either side of the valid range, 0 to 127.
TEST(FaultCatalogue, RejectsNumbersOutsideTheMemory) {
  EXPECT_THROW(app::FaultCatalogue(-1), std::out_of_range);
  EXPECT_THROW(app::FaultCatalogue(128), std::out_of_range);
}

}  // namespace
