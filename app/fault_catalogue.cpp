/*
 * Turns a sparse table of UTF-8 rows into a dense one of 128 fixed-width code page 866 entries, so
 * that a fault's bit number is also its index. The first lookup does the whole conversion: it
 * makes an entry of spaces for each bit, then puts the named rows over them by number. Later
 * lookups return references into that same table, which does not change afterwards.
 */
#include "app/fault_catalogue.h"

#include <vector>

#include "text/cp866.h"

namespace app {
namespace {

// A row as typed in the table below. The number decides which slot the row fills, so the order of
// rows has no effect unless a number occurs twice, when the later row wins. It must lie within 0
// to 127, since BuildCatalogue uses it as an index without a check.
struct SourceEntry {  // NOLINT(clang-analyzer-optin.performance.Padding): as the rows read
  int number;
  const char* name;
  uint8_t code;
  const char* description;  // UTF-8, without fill
  const char* cause;
};

// The faults that carry a name, by bit number; every other bit is blank.
// 0-15 are the low faults and 16-31 their high counterparts in the same
// order; 32-38 signal and plausibility faults; 96-99 output stages; 112-117
// open outputs and 120-125 their shorts. Entry 4's German "Kurzschluс" ends
// in the byte E1 (shown as the Cyrillic с); entry 120's "CР" starts with a
// Latin C. The misspellings are the system's own and stay as they stand, on
// purpose: entry 1's "воздаха", 16's "ппровод", 38's "зоблокир." and 96's
// "электромсагнита".
const SourceEntry kNamedFaults[] = {
    {0, "LoECT", 21, "Низкая температура жидкости", "КЗ: Датчик В16, провод ЖЗ-А5/29"},
    {1, "LoACT", 17, "Низкая температура воздаха", "КЗ: Датчик В17, провод ЖЧ-А5/27, КЧ-корпус"},
    {2, "LoFT", 0, "", ""},
    {3, "LoMap", 13, "Низкое давление наддува",
     "КЗ: Датчик В12/1, провод ЗК-А5/28, РК-А5/3, Ч-корпус"},
    {4, "LoPed1", 23, "Низкий уровень датч.1 газ.пед.",
     "Sensor B13-1 Kurzschluс o. off.B13-3 offen, C-60111, A5-12"},
    {5, "LoPed2", 33, "Низкий уровень датч.2 газ-пед.",
     "Обрыв: Провод В4-А5/12,датчик В13/3. КЗ: Датчик В13/4"},
    {6, "LoRPos", 35, "Неправ. позиция рейки",
     "КЗ: Датчик В14/В. Обрыв: Датчик В14/С, провод БГ-А5/11"},
    {7, "LoLOP", 0, "", ""},
    {8, "LoVPWR", 0, "Batteriespannung zu gering", ""},
    {9, "LoVREF", 27, "Низкое опорное напряжение", "КЗ: Провод РК-А5/3. Дефект А5"},
    {10, "LoFMSc", 188, "Малый ток электромагнита", "Обрыв: У20, провод О-А5/17, С-А5/35"},
    {11, "LoEGVc", 172, "Малый ток клапана рециркуляции", "Обрыв: У22, провод БЗ-А5/4, О-К26/86"},
    {12, "LoEGTc", 0, "", ""},
    {13, "LoVTGc", 0, "", ""},
    {16, "HiECT", 22, "Высокая температура жидкости", "Обрыв: Датчик В16, ппровод ЖЗ-А5/9"},
    {17, "HiACT", 18, "Высокая температура воздуха", "Обрыв: Датчик В17, провод ЖЧ-А5/27"},
    {18, "HiFT", 0, "", ""},
    {19, "HiMap", 14, "Высокое давление наддува", "Обрыв: Датчик В12/2, провод КЧ-А5/20"},
    {20, "HiPed1", 24, "Высокий уровень датч.1 газ-педали", "КЗ: Датчик В13/5"},
    {21, "HiPed2", 34, "Высокий уровень датч.2 газ-педали",
     "КЗ: Датчик В13/4.Обрыв: Датчик В13/6, провод З-корпус"},
    {22, "HiRPos", 36, "Высокая позиция рейки", "Обрыв: Датчик В14/В, В14/А."},
    {23, "HiLOP", 0, "", ""},
    {24, "HiVPWR", 0, "Batteriespannung zu hoch", ""},
    {25, "HiVREF", 28, "Высокое опорное напряжение", "Дефект А5"},
    {26, "HiFMSc", 187, "Очень большой ток электромагнита", "КЗ: У20, провод РЧ-А5/17, КР-А5/35"},
    {27, "HiEGVc", 171, "Очень большой ток кл.рециркуляции", "КЗ: У22, провод О-К26/86, БЗ-А5/4"},
    {28, "HiEGTc", 0, "", ""},
    {29, "HiVTGc", 0, "", ""},
    {32, "BadSta", 54, "Отсутствует сигнал от стартера", "Обрыв провода от стартера к А5"},
    {33, "N_RFI", 53, "Сбой датчика частоты вращения", "Помеха от искрения или дребезга контактов"},
    {34, "NoPuls", 55, "Нет сигн. датч. частоты вращения",
     "Дефект В15. Обрыв: Провод К-У22/А, СЧ-А5/33, ЧК-А5/2"},
    {35, "BadPos", 186, "Нет регулировки рейки", "Дефект цепи В14-А5. Зажата рейка"},
    {36, "SRpos", 56, "А5 не \"понимает\" В14", "Нет калибровки рейки. \"0\" рейки вне диапазона"},
    {37, "Rack0", 57, "Нулевая поз. рейки вне диапазона", "Не проведена калибровка рейки"},
    {38, "PedS", 29, "Ложный сигнал датчика газ-педали",
     "Канал передачи сигнала от газ-педали оборван или зоблокир."},
    {50, "Bgnd", 0, "", ""},
    {96, "FMSpwm", 99, "Ошибка в цепи электромсагнита", "Дефект главного реле (К27) или А5"},
    {97, "EGTpwm", 0, "", ""},
    {98, "EGVpwm", 191, "Ошибка в упр. клап. рециркуляции", "Обрыв или КЗ: Провод БЗ-А5/4"},
    {99, "VTGpwm", 0, "", ""},
    {112, "GlowLo", 182, "Контрольная лампа", "Обрыв: Провод СР-А5/6"},
    {113, "CEL_o", 0, "", ""},
    {114, "MR_o", 178, "Не раб. гл. реле (К27)", "Обрыв: Обмотка/колодка К27, провод Ж-А5/24"},
    {115, "FPR_o", 168, "Дефект в реле топл. насоса",
     "Обрыв: Обмотка/колодка К24, провод ЖК-А5/22"},
    {116, "GPR_o", 195, "Не раб. реле свеч. накаливания",
     "Обрыв: Обмотка/колодка К26, провод БК-А5/7"},
    {117, "VENT_o", 0, "", ""},
    {120, "GlowLs", 181, "Ток перегрузки контр. лампы", "КЗ: Провод CР-А5/6"},
    {121, "CEL_s", 0, "", ""},
    {122, "MR_s", 177, "Ток перегрузки гл. реле (К27)", "КЗ: Провод Ж-А5/24"},
    {123, "FPR_s", 167, "Ток перегрузки топл. насоса", "КЗ: Провод ЖК-А5/22"},
    {124, "GPR_s", 194, "Перегрузка свечей накаливания", "КЗ: Провод БК-А5/7"},
    {125, "VENT_s", 0, "", ""},
};

// The width goes by the entry's number and not by its text: 33 and 38 get 58 columns, 34 and 37
// get 59. Code that lays out or cuts a cause must allow for the extra column.
int CauseLength(int n) {
  return n >= 34 && n <= 37 ? FaultLongCauseLength : FaultCauseLength;
}

// Brings one row to its stored form; an empty text becomes a field of spaces, so "" serves both
// for blank bits and for named faults without texts. Code 0 alone does not mark a blank entry:
// number 8 has code 0 but also a name and a description.
FaultEntry Entry(int n, const char* name, uint8_t code, const char* description,
                 const char* cause) {
  return FaultEntry{text::Cp866Field(name, FaultNameLength), code,
                    text::Cp866Field(description, FaultDescriptionLength),
                    text::Cp866Field(cause, CauseLength(n))};
}

// Builds the full table in two passes, blanks first and names second.
std::vector<FaultEntry> BuildCatalogue() {
  std::vector<FaultEntry> entries;
  entries.reserve(FaultCount);
  // The vector must hold all 128 elements before the next loop assigns by index; reserve only sets
  // memory aside and creates none.
  for (int n = 0; n < FaultCount; ++n) entries.push_back(Entry(n, "", 0, "", ""));
  for (const SourceEntry& e : kNamedFaults) {
    // Replaces the blank entry whole. Bit 16 gets its row here, while bit 14, which has none,
    // keeps its spaces and code 0.
    entries[static_cast<size_t>(e.number)] =
        Entry(e.number, e.name, e.code, e.description, e.cause);
  }
  return entries;
}

}  // namespace

// The local static is built once, even when threads make the first call together. The returned
// reference stays good until the program's statics are destroyed, so callers need not copy the
// entry.
const FaultEntry& FaultCatalogue(int n) {
  static const std::vector<FaultEntry> entries = BuildCatalogue();
  // The cast turns a negative n into a huge index, so at() rejects -1 by the same test as 128.
  return entries.at(static_cast<size_t>(n));
}

}  // namespace app
