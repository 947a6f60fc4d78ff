// The live data page: the parameter table refreshed from the ECU's log block,
// paced by the ECU's own time counter. It is the program's outer loop.
#pragma once

#include <cstdint>
#include <string>

#include "app/records.h"
#include "link/link.h"

namespace app {

constexpr double TickSeconds = 0.005;
constexpr uint32_t CounterPeriod = 45018;
constexpr double RedrawInterval = 0.09;

// The page's own view of the catalogue, fixed by its one-time preparation:
// rows 1 to 14 are shown and asked for (rows 15 and 16 never are), and the
// log slot FF hex is pointed at row 15's ECU address.
constexpr uint16_t ParamRowCount = 14;
constexpr uint16_t kRow15Address = 0xF6CE;

// Counter steps from last to now, across the counter's restart after 45017.
// Sets *restarted when the counter started again.
uint16_t CounterSteps(uint16_t last, uint16_t now, bool* restarted);

// The operating-time box's title and the unit after the hours, UTF-8.
inline constexpr char kOperatingTimeTitle[] = "Раб.вр.";
inline constexpr char kHoursUnit[] = " час.";

// The texts the page shows, code page 866: row 1's counter in seconds (8
// columns, 3 decimals), row k's decoded value (2 <= k <= ParamRowCount, 8
// columns or more), and the operating time in hours (9 columns, 1 decimal;
// blank until a status answer with data has come).
std::string CounterText(const LogBufferRecord& log);
std::string ValueText(int k, const LogBufferRecord& log);
std::string OperatingHoursText(const EcuStatusRecord& status);

// While another page reads the line with the live page still on screen
// (the fault pages reading the memory): blanks the value fields once no log
// answer with data has come for a second, as on a dead line.
void BlankLiveValuesWhenStale();

// Runs the page and the pages it opens until the program is to end: ESC
// asks for the end with status 0; any other end asked for (a Ctrl-C, a
// signal) makes it return at its next step. The main flow then ends.
void LivePage(tolv::link::Link& link, EcuRecords& records);

}  // namespace app
