#include "app/param_catalogue.h"

#include "app/decode.h"
#include "text/cp866.h"

namespace app {
namespace {

ParamEntry Row(const char* name, const char* description, bool is_signed, int8_t shift,
               const char* unit, double lowest, double highest) {
  return ParamEntry{text::Cp866Field(name, ParamNameLength),
                    text::Cp866Field(description, ParamDescriptionLength),
                    0,
                    2,
                    is_signed,
                    shift,
                    text::Cp866Field(unit, ParamUnitLength),
                    lowest,
                    highest};
}

}  // namespace

// In rows 6 and 7 the "t" is Latin, and "°C" is the degree sign (F8) with a
// Latin C. Row 15's unit starts with a space.
//
// The ranges are wide: every reading of a running or a stopped engine, on a
// cold morning or a hot day, and what the ECU puts in for a sensor it finds
// broken (a fixed default inside the sensor's own range: a cold engine, an
// idling pedal) lies well inside them; what lies outside is a word no engine
// and no arithmetic of the ECU's gives, most often one with a high bit
// flipped on the line in a way the byte sum does not see. The last column
// says why each range is what it is.
const std::array<ParamEntry, 16> ParamCatalogue = {
    // The 5 ms counter runs 0..45017: at most 225.085 s.
    Row("Time", "Текущее время", false, 0, "сек", 0, 225.085),
    // Standing still to far past the governor's cut-off (about 4500).
    Row("rpm", "Частота вращения", false, 0, "1/мин", 0, 8000),
    // The pedal's 1 (idle) to 5 (floored), and a sensor read a little
    // outside while it is calibrated.
    Row("cmd", "Положение газ-педали", false, 8, "1-5", 0, 6),
    // A small diesel's injected quantity per stroke: at most some 60;
    // cold-start enrichment doubles it.
    Row("beta", "Цикловая подача", false, 8, "куб.мм", 0, 150),
    // Absolute boost pressure: from a vacuum to well above a turbo's 3 bar.
    Row("map", "Давление наддува", false, 0, "мбар", 0, 5000),
    // The coolant sensor's -40..150 and its defaults, with room either side.
    Row("ect", "t охл. жидкости", true, 0, "°C", -60, 200),
    // The intake air's sensor, read as the coolant's.
    Row("act", "t воздуха", true, 0, "°C", -60, 200),
    // A 12 or 24 V system, a jump start included.
    Row("vpwr", "Напряжение в борт. сети", false, 8, "Вольт", 0, 40),
    // Every raw word: 0..63.999 l/h.
    Row("fuel", "Рассчит. расход топлива", false, 10, "л/час", 0, 64),
    // The rack's travel of some 20 mm, a little below its stop.
    Row("rpos", "Фактич. позиция рейки", true, 8, "мм", -10, 30),
    Row("rcom", "Рассчит. позиция рейки", true, 8, "мм", -10, 30),
    // Quantities as beta; the signed ones may go below 0 in a correction.
    Row("betacom", "Зад. цикл. подачи", false, 8, "куб.мм", 0, 150),
    Row("betacal", "Расч. цикл. подачи", true, 8, "куб.мм", -50, 150),
    Row("betamax", "Макс. цикл. подачи", true, 8, "куб.мм", -50, 150),
    Row("rpm_n", "Мгнов. частота вращения", false, 0, " 1/мин", 0, 8000),
    Row("isc_i", "Усредн. наддув воздуха", true, 8, "куб.мм", -50, 150),
};

const ParamEntry& ParamRow(int k) {
  return ParamCatalogue.at(static_cast<size_t>(k - 1));
}

bool ValueInRange(int k, uint16_t raw) {
  const ParamEntry& row = ParamRow(k);
  // The counter in seconds, as the page shows it.
  const double value = k == 1 ? raw * 0.005 : DecodeValue(raw, row.Size, row.Signed, row.Shift);
  return value >= row.Lowest && value <= row.Highest;
}

}  // namespace app
