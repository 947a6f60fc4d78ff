/*
 * Supplies the wording of the report page in Russian or English, from fixed labels to sentences
 * built out of a session's numbers. Two constant tables hold the labels, and WordsOf picks one
 * that OutcomeWord can then read. The other functions take the Language itself, because their text
 * carries counts, statuses or durations that a fixed label cannot. Times pass through
 * EpochSeconds, so a duration is a difference of UTC seconds and not of clock readings. Nothing
 * here keeps state between calls, so the functions can be called in any order.
 */
#include "recordings/report_words.h"

#include <cstdio>
#include <ctime>

#include "link/line_report.h"

namespace recordings {

namespace {

// Designated initializers must follow the order in which ReportWords declares its members. One
// left out still compiles and becomes a null pointer, so a new member needs its word added here
// and in kEnglish by hand.
constexpr ReportWords kRussian = {
    .lang = "ru",
    .title = "Отчёт о диагностике",
    .job_title = "заказ-наряд №",
    .telephone = "тел.",
    .vehicle = "Автомобиль",
    .plate = "Гос. номер",
    .vin = "VIN",
    .mileage = "Пробег",
    .customer = "Заказчик",
    .job = "Заказ-наряд №",
    .date = "Дата",
    .time = "Время",
    .ecu = "Блок управления",
    .ecu_silent = "не ответил",
    .operating_time = "Раб.вр.",
    .hours = "час.",
    .mechanic = "Мастер",
    .faults_found = "Найденные ошибки",
    .code = "Код",
    .bit = "Бит#",
    .name = "Имя",
    .description = "Описание",
    .cause = "Возможная причина",
    .outcome = "Итог",
    .no_faults = "Ошибки отсутствуют",
    .never_read = "Память ошибок не читалась.",
    .not_read = "память не прочитана",
    .done = "Выполненные работы",
    .clock = "Время",
    .action = "Действие",
    .watch = "наблюдение и стирание",
    .clear_all = "стирание всех ошибок",
    .nothing_done = "Ошибки не стирались.",
    .stayed_cleared = "осталась стёртой",
    .cleared = "стёрта",
    .came_back = "вернулась",
    .not_cleared = "не стиралась",
    .went_away = "исчезла без стирания",
    .not_checked = "стирание не проверено",
    .intermittent = "непостоянная",
    .all_cleared = "все стёрты",
    .came_back_list = "вернулись:",
    .clear_not_checked = "не проверено: память ошибок больше не читалась",
    .faults_at_end = "Ошибки в конце сеанса",
    .not_read_after_clear = "Память ошибок после стирания не читалась.",
    .ranges = "Значения за сеанс: наименьшее, наибольшее, последнее",
    .parameter = "Параметр",
    .lowest = "Наим.",
    .highest = "Наиб.",
    .last = "Послед.",
    .unit = "Ед.",
    .no_values = "Значения не записаны.",
    .marks = "Отметки",
    .mark = "№",
    .key = "Клавиша",
    .remarks = "Замечания",
    .signed_mechanic = "Подпись мастера",
    .signed_customer = "Подпись заказчика",
    .technician = "Для техника",
    .tester = "Тестер",
    .port = "Порт",
    .adapter = "Адаптер",
    .latency = "таймер задержки",
    .ms = "мс",
    .started = "Начало",
    .ended = "Конец",
    .exit_status = "Код завершения",
    .line_health = "Состояние линии",
    .frames_sent = "кадров отправлено",
    .echo_bytes = "байтов эха",
    .answers_passed = "ответов принято",
    .answers_failed = "ответов отклонено",
    .answers_empty = "из них пустых",
    .device_losses = "потерь адаптера",
    .line_fine = "Линия работала без замечаний.",
    .readings = "Чтения памяти ошибок",
    .faults = "Ошибки",
    .recordings = "Записи",
    .recording = "Запись",
    .file = "Файл",
    .lost = "не записано строк",
    .none = "—",
};

constexpr ReportWords kEnglish = {
    .lang = "en",
    .title = "Diagnostic report",
    .job_title = "job no.",
    .telephone = "tel.",
    .vehicle = "Vehicle",
    .plate = "Plate",
    .vin = "VIN",
    .mileage = "Mileage",
    .customer = "Customer",
    .job = "Job no.",
    .date = "Date",
    .time = "Time",
    .ecu = "Control unit",
    .ecu_silent = "did not answer",
    .operating_time = "Operating time",
    .hours = "h",
    .mechanic = "Mechanic",
    .faults_found = "Faults found",
    .code = "Code",
    .bit = "Bit",
    .name = "Name",
    .description = "Description",
    .cause = "Probable cause",
    .outcome = "Outcome",
    .no_faults = "No faults stored",
    .never_read = "The fault memory was not read.",
    .not_read = "the memory was not read",
    .done = "What was done",
    .clock = "Time",
    .action = "Action",
    .watch = "watch and clear",
    .clear_all = "clear all faults",
    .nothing_done = "No fault was cleared.",
    .stayed_cleared = "stayed cleared",
    .cleared = "cleared",
    .came_back = "came back",
    .not_cleared = "not cleared",
    .went_away = "went away without a clear",
    .not_checked = "clear not checked",
    .intermittent = "intermittent",
    .all_cleared = "all cleared",
    .came_back_list = "came back:",
    .clear_not_checked = "not checked: the fault memory was not read again",
    .faults_at_end = "Faults at the end of the session",
    .not_read_after_clear = "The fault memory was not read after the clear.",
    .ranges = "Values over the session: lowest, highest, last",
    .parameter = "Value",
    .lowest = "Lowest",
    .highest = "Highest",
    .last = "Last",
    .unit = "Unit",
    .no_values = "No values were recorded.",
    .marks = "Marks",
    .mark = "No.",
    .key = "Key",
    .remarks = "Remarks",
    .signed_mechanic = "Mechanic's signature",
    .signed_customer = "Customer's signature",
    .technician = "For the technician",
    .tester = "Tester",
    .port = "Port",
    .adapter = "Adapter",
    .latency = "latency timer",
    .ms = "ms",
    .started = "Start",
    .ended = "End",
    .exit_status = "Exit status",
    .line_health = "The line's health",
    .frames_sent = "frames sent",
    .echo_bytes = "echo bytes",
    .answers_passed = "answers passed",
    .answers_failed = "answers failed",
    .answers_empty = "of them empty",
    .device_losses = "adapter losses",
    .line_fine = "The line worked without fault.",
    .readings = "Readings of the fault memory",
    .faults = "Faults",
    .recordings = "Recordings",
    .recording = "Recording",
    .file = "File",
    .lost = "lines not recorded",
    .none = "—",
};

// Seconds since the epoch of an ISO 8601 time with its offset
// (2026-12-22T14:03:11+01:00); false when it is not one.
bool EpochSeconds(const std::string& iso, long long* seconds) {
  // The widths in the format cap how many characters each number may take, and all nine
  // conversions must succeed. A time ending in "Z" stops after seven and one with fractions of a
  // second after eight, so both are refused. On refusal the caller's value is left untouched.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, off_h = 0, off_m = 0;
  char sign = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &year, &month, &day, &hour,
                  &minute, &second, &sign, &off_h, &off_m) != 9 ||
      (sign != '+' && sign != '-')) {
    return false;
  }
  // The fields are loaded as if they were UTC, since timegm ignores the machine's time zone, where
  // mktime would apply it and make the result depend on the computer. tm counts years from 1900
  // and months from 0, so December 2026 becomes 126 and 11.
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // The sign covers hours and minutes together: -03:30 is -12600 seconds. Subtracting the offset
  // turns local time into UTC, so 14:03:11+01:00 becomes 13:03:11.
  const long long offset = (off_h * 3600LL + off_m * 60LL) * (sign == '-' ? -1 : 1);
  *seconds = static_cast<long long>(timegm(&t)) - offset;
  return true;
}

// Pads the minutes that follow an hour, 5 giving "05"; the caller passes a remainder of 60, so n
// stays within 0 to 59.
std::string TwoDigits(long long n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

// The reference is to a constant that lives as long as the program, so callers may keep it. A
// value other than kEnglish gets the Russian table.
const ReportWords& WordsOf(Language language) {
  return language == Language::kEnglish ? kEnglish : kRussian;
}

const char* OutcomeWord(const ReportWords& w, FaultOutcome outcome) {
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // outcome. kNotCleared leaves the switch and shares the final return, which also gives a value
  // outside the enum a word instead of running off the end.
  switch (outcome) {
    case FaultOutcome::kStayedCleared:
      return w.stayed_cleared;
    case FaultOutcome::kCleared:
      return w.cleared;
    case FaultOutcome::kCameBack:
      return w.came_back;
    case FaultOutcome::kWentAway:
      return w.went_away;
    case FaultOutcome::kNotChecked:
      return w.not_checked;
    case FaultOutcome::kNotCleared:
      break;
  }
  return w.not_cleared;
}

// English text comes ready-made from the link library, while the Russian is composed here from the
// verdict's fields. A change of wording, or a new kind of verdict, therefore has to be made here
// as well to reach the Russian page. The result is empty when the verdict has nothing to report.
std::vector<std::string> DiagnosisLines(const SessionRecord& r, Language language) {
  if (language == Language::kEnglish) {
    return tolv::link::LineDiagnosis(r.counts, r.identified, r.device);
  }
  const tolv::link::LineVerdict v = tolv::link::JudgeLine(r.counts, r.identified);
  std::vector<std::string> lines;
  // The kind is a single value, so this switch adds at most one line, and it comes first in the
  // list. A kind with no case here would add nothing.
  switch (v.kind) {
    case tolv::link::LineVerdict::kNone:
      break;
    case tolv::link::LineVerdict::kNothingBack:
      lines.push_back("С линии " + r.device +
                      " не пришло ничего, даже эха отправленного: подключён ли адаптер к "
                      "диагностической линии и есть ли на нём питание? (адаптер без эха — не "
                      "однопроводный адаптер K-line)");
      break;
    case tolv::link::LineVerdict::kIdentWithoutData:
      lines.push_back("Блок управления ответил на запрос идентификации " +
                      std::to_string(v.ident_no_data) +
                      " раз(а), но ни разу не сообщил версию: только 09 09, ответ без данных");
      break;
    case tolv::link::LineVerdict::kEchoOnly:
      lines.push_back(
          "Линия возвращала эхо каждого кадра, но блок управления не ответил ни разу: включено "
          "ли зажигание и на том ли контакте диагностический провод?");
      break;
    case tolv::link::LineVerdict::kAnswersFailed:
      lines.push_back(std::to_string(v.failed) + " из " + std::to_string(v.requests) +
                      " ответов не прошли проверку (" +
                      tolv::link::PercentText(v.failed, v.requests) +
                      "%): на линии помехи, или адаптер теряет байты");
      break;
  }
  // This check and the two after it do not depend on the kind or on each other, so one session can
  // give up to four lines, in this fixed order.
  if (v.log_without_data) {
    lines.push_back("Блок управления ответил без данных (только 09 09) на " +
                    std::to_string(v.log_no_data) + " из " + std::to_string(v.log_reads) +
                    " чтений значений: они в это время не показывались");
  }
  if (v.old_answers) {
    lines.push_back(std::to_string(v.stale) + " из " + std::to_string(v.log_reads) +
                    " ответов со значениями были старыми (счётчик времени блока не сдвинулся, "
                    "или тестер был задержан): они не показаны");
  }
  if (v.device_losses > 0) {
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. Below 1000 ms the text
    // says "less than a second" instead, so an absence of 300 ms is not printed as 0.
    const uint64_t seconds = (v.device_absent_ms + 500) / 1000;
    lines.push_back("Адаптер пропадал " + std::to_string(v.device_losses) + " раз(а), всего на " +
                    (v.device_absent_ms < 1000 ? std::string("менее секунды")
                                               : std::to_string(seconds) + " с") +
                    " (отключён, плохой контакт или просадка питания): в это время ничего не "
                    "отправлялось");
  }
  return lines;
}

std::string ExitStatusText(int status, Language language) {
  const bool en = language == Language::kEnglish;
  // Stays null for a status without a meaning of its own, which sends it on to the signal check
  // below.
  const char* what = nullptr;
  switch (status) {
    case 0:
      what = en ? "ended with ESC" : "выход по ESC";
      break;
    case 1:
      what = en ? "the port or a recording could not be used" : "порт или запись недоступны";
      break;
    case 2:
      what = en ? "command-line error" : "ошибка командной строки";
      break;
    case 3:
      what = en ? "internal error" : "внутренняя ошибка";
      break;
    // Handled by name here because 255 lies outside the signal range tested below and would
    // otherwise print as a bare number.
    case 255:
      what = "Ctrl-C";
      break;
    default:
      break;
  }
  std::string text = std::to_string(status);
  if (what != nullptr) return text + " (" + what + ")";
  // Follows the shell convention of 128 plus the signal number, for signals 1 to 64: 130 reads as
  // signal 2 and 192 as signal 64. Other statuses, such as 4 or 128, are printed as the number
  // alone.
  if (status > 128 && status < 128 + 65) {
    return text + (en ? " (ended by signal " : " (завершён сигналом ") +
           std::to_string(status - 128) + ")";
  }
  return text;
}

std::string DurationText(const std::string& started, const std::string& ended, Language language) {
  long long from = 0, to = 0;
  // Both times are compared in UTC, so a clock change during the session does no harm:
  // 01:50:00+01:00 to 03:10:00+02:00 is 20 minutes. An end before the start also gives an empty
  // text, while equal times count as under a minute.
  if (!EpochSeconds(started, &from) || !EpochSeconds(ended, &to) || to < from) return "";
  // Rounds to the nearest minute before splitting into hours, so 29 seconds gives 0 and 30 gives
  // 1. Since the split works on the rounded value, 59 min 30 s becomes "1 h 00 min" and never "60
  // min".
  const long long minutes = (to - from + 30) / 60;
  const bool en = language == Language::kEnglish;
  if (minutes == 0) return en ? "under 1 min" : "менее 1 мин";
  if (minutes < 60) return std::to_string(minutes) + (en ? " min" : " мин");
  return std::to_string(minutes / 60) + (en ? " h " : " ч ") + TwoDigits(minutes % 60) +
         (en ? " min" : " мин");
}

}  // namespace recordings
