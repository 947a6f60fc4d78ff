#include "app/param_catalogue.h"

#include "platform/cp866.h"

namespace app {
namespace {

// The stored text: code page 866, filled with spaces to its field's length
// (a longer text keeps its first bytes, as a short string does).
std::string Field(const char* utf8, int length) {
  std::string text = platform::Utf8ToCp866(utf8);
  text.resize(static_cast<size_t>(length), ' ');
  return text;
}

ParamEntry Row(const char* name, const char* description, bool is_signed, int8_t shift,
               const char* unit) {
  return ParamEntry{Field(name, ParamNameLength),
                    Field(description, ParamDescriptionLength),
                    0,
                    2,
                    is_signed,
                    shift,
                    Field(unit, ParamUnitLength)};
}

}  // namespace

// In rows 6 and 7 the "t" is Latin, and "°C" is the degree sign (F8) with a
// Latin C. Row 15's unit starts with a space.
const std::array<ParamEntry, 16> ParamCatalogue = {
    Row("Time", "Текущее время", false, 0, "сек"),
    Row("rpm", "Частота вращения", false, 0, "1/мин"),
    Row("cmd", "Положение газ-педали", false, 8, "1-5"),
    Row("beta", "Цикловая подача", false, 8, "куб.мм"),
    Row("map", "Давление наддува", false, 0, "мбар"),
    Row("ect", "t охл. жидкости", true, 0, "°C"),
    Row("act", "t воздуха", true, 0, "°C"),
    Row("vpwr", "Напряжение в борт. сети", false, 8, "Вольт"),
    Row("fuel", "Рассчит. расход топлива", false, 10, "л/час"),
    Row("rpos", "Фактич. позиция рейки", true, 8, "мм"),
    Row("rcom", "Рассчит. позиция рейки", true, 8, "мм"),
    Row("betacom", "Зад. цикл. подачи", false, 8, "куб.мм"),
    Row("betacal", "Расч. цикл. подачи", true, 8, "куб.мм"),
    Row("betamax", "Макс. цикл. подачи", true, 8, "куб.мм"),
    Row("rpm_n", "Мгнов. частота вращения", false, 0, " 1/мин"),
    Row("isc_i", "Усредн. наддув воздуха", true, 8, "куб.мм"),
};

const ParamEntry& ParamRow(int k) {
  return ParamCatalogue.at(static_cast<size_t>(k - 1));
}

}  // namespace app
