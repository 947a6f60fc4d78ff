/*
 * Checks the parameter catalogue in two ways: against a readable UTF-8 table, and against the raw
 * CP866 bytes where a wrong letter or space would be hard to see. Rows are asked for by number
 * from 1, while the tables behind them count from 0. Later tests decode raw values with a row's
 * own size, sign and shift, and pin down that ParamRow hands out the stored row and throws outside
 * 1 to 16.
 */
#include "app/param_catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/decode.h"
#include "text/cp866.h"

namespace {

std::string TrimRight(std::string text) {
  // For text of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct RowCase {
  const char* name;
  const char* description;  // UTF-8, without fill
  bool is_signed;
  int8_t shift;
  const char* unit;
};

// The catalogue as the live page's labels read, row 1 first.
const RowCase kRows[] = {
    {"Time", "Текущее время", false, 0, "сек"},
    {"rpm", "Частота вращения", false, 0, "1/мин"},
    {"cmd", "Положение газ-педали", false, 8, "1-5"},
    {"beta", "Цикловая подача", false, 8, "куб.мм"},
    {"map", "Давление наддува", false, 0, "мбар"},
    {"ect", "t охл. жидкости", true, 0, "°C"},
    {"act", "t воздуха", true, 0, "°C"},
    {"vpwr", "Напряжение в борт. сети", false, 8, "Вольт"},
    {"fuel", "Рассчит. расход топлива", false, 10, "л/час"},
    {"rpos", "Фактич. позиция рейки", true, 8, "мм"},
    {"rcom", "Рассчит. позиция рейки", true, 8, "мм"},
    {"betacom", "Зад. цикл. подачи", false, 8, "куб.мм"},
    {"betacal", "Расч. цикл. подачи", true, 8, "куб.мм"},
    {"betamax", "Макс. цикл. подачи", true, 8, "куб.мм"},
    {"rpm_n", "Мгнов. частота вращения", false, 0, " 1/мин"},
    {"isc_i", "Усредн. наддув воздуха", true, 8, "куб.мм"},
};

TEST(ParamCatalogue, StoresEveryRowFilledToItsFieldLengths) {
  // An ASSERT, since the loop below indexes both tables and must not run when their lengths
  // differ.
  ASSERT_EQ(std::size(kRows), app::ParamCatalogue.size());
  for (int k = 1; k <= 16; ++k) {
    const RowCase& want = kRows[k - 1];
    const app::ParamEntry& row = app::ParamRow(k);
    SCOPED_TRACE("row " + std::to_string(k));
    EXPECT_EQ(row.Name.size(), 10u);
    // Lengths count bytes, and CP866 has one byte per character, so 23 bytes are 23 columns. In
    // UTF-8 each Cyrillic letter would take two.
    EXPECT_EQ(row.Description.size(), 23u);
    EXPECT_EQ(row.Unit.size(), 8u);
    EXPECT_EQ(TrimRight(row.Name), want.name);
    EXPECT_EQ(text::Cp866ToUtf8(TrimRight(row.Description)), want.description);
    EXPECT_EQ(text::Cp866ToUtf8(TrimRight(row.Unit)), want.unit);
    EXPECT_EQ(row.LogAddress, 0);
    EXPECT_EQ(row.Size, 2);
    EXPECT_EQ(row.Signed, want.is_signed);
    EXPECT_EQ(row.Shift, want.shift);
  }
}

TEST(ParamCatalogue, HoldsTheExactCodePageBytes) {
  // "Текущее время", then the fill.
  EXPECT_EQ(app::ParamRow(1).Description,
            "\x92\xA5\xAA\xE3\xE9\xA5\xA5 \xA2\xE0\xA5\xAC\xEF          ");
  EXPECT_EQ(app::ParamRow(1).Unit, "\xE1\xA5\xAA     ");  // "сек"
  // The degree sign, then the Latin C.
  EXPECT_EQ(app::ParamRow(6).Unit,
            "\xF8"
            "C      ");
  // The literal is split because C is a hex digit: written together, the escape would swallow it.
  EXPECT_EQ(app::ParamRow(7).Unit,
            "\xF8"
            "C      ");
  // A Latin t, not the Cyrillic т (E2).
  EXPECT_EQ(app::ParamRow(6).Description.substr(0, 2), "t ");
  EXPECT_EQ(app::ParamRow(7).Description, "t \xA2\xAE\xA7\xA4\xE3\xE5\xA0              ");
  // Row 15's unit begins with a space, so it sits one column further right.
  EXPECT_EQ(app::ParamRow(15).Unit, " 1/\xAC\xA8\xAD  ");
  EXPECT_EQ(app::ParamRow(2).Unit, "1/\xAC\xA8\xAD   ");
}

TEST(ParamCatalogue, FillsTheLongDescriptionsWithoutSpaces) {
  for (int k : {8, 9, 15}) {
    // These texts are exactly 23 characters long, so there is no room for fill and a cut would
    // lose a letter.
    EXPECT_NE(app::ParamRow(k).Description.back(), ' ') << "row " << k;
  }
}

TEST(ParamCatalogue, DecodesRowsByTheirOwnFields) {
  struct Case {
    int row;
    int32_t raw;
    const char* text;
  };
  // Each raw value is divided by 2 to the shift: 1536 / 1024 is 1.5, and 0xFF00 read as signed is
  // -256, which / 256 gives -1. The same 0xFFFF is 65535 in unsigned row 2 but -1 in signed row 6.
  const Case kCases[] = {
      {2, 0xFFFF, " 65535.0"},  {6, 0xFFFF, "    -1.0"}, {7, 0xFFFF, "    -1.0"},
      {10, 0xFF00, "  -1.000"}, {9, 1536, "  1.5000"},   {4, 0xFFFF, " 255.996"},
  };
  for (const Case& c : kCases) {
    const app::ParamEntry& row = app::ParamRow(c.row);
    double value = app::DecodeValue(c.raw, row.Size, row.Signed, row.Shift);
    EXPECT_EQ(app::FormatValue(value, row.Shift), c.text) << "row " << c.row;
  }
}

TEST(ParamRow, IsTheCatalogueRowItself) {
  // Comparing addresses proves that a reference to the stored row comes back, which equal contents
  // would not.
  EXPECT_EQ(&app::ParamRow(1), &app::ParamCatalogue[0]);
  EXPECT_EQ(&app::ParamRow(16), &app::ParamCatalogue[15]);
  EXPECT_EQ(app::ParamRow(15).LogAddress, 0);  // as stored: the live page has its own
}

TEST(ParamRow, RejectsRowsOutsideTheCatalogue) {
  EXPECT_THROW(app::ParamRow(0), std::out_of_range);
  EXPECT_THROW(app::ParamRow(17), std::out_of_range);
}

}  // namespace
