// The facts the report carries beside the session's: the workshop's own, from
// its file, and the vehicle's and the customer's, from the environment of the
// run (or tolv-report's options, later).
//
// The workshop file, $XDG_CONFIG_HOME/tolv/workshop (by default
// ~/.config/tolv/workshop), UTF-8, one fact a line:
//
//   # the workshop's facts for the report
//   name = ООО «Дизель-Сервис»
//   address = ул. Заводская, 12, Тверь
//   telephone = +7 4822 55-01-02
//   mechanic = И. Петров
//
// Blank lines and lines starting with # are left alone; spaces around the key
// and the value do not count, and a value may stand in double quotes. A
// line that is none of these, names no known key, names one a second time
// or is not UTF-8 is a bad line: one note names the file and the line, and
// the fact it names stays empty. Nothing in the file ever ends a run.
#pragma once

#include <string>
#include <vector>

#include "recordings/session_record.h"

namespace recordings {

// Where the workshop file is: $XDG_CONFIG_HOME/tolv/workshop when that is an
// absolute path, else $HOME/.config/tolv/workshop; empty without either.
std::string WorkshopFilePath();

// The facts of the workshop file at path. A file that is not there gives
// empty facts and no note; one that cannot be read, or each bad line, one
// note ("PATH:LINE: what is wrong") in *notes.
WorkshopFacts ReadWorkshopFile(const std::string& path, std::vector<std::string>* notes);

// The vehicle's facts from TOLV_VEHICLE_MODEL (make and model), _PLATE, _VIN,
// _MILEAGE, _CUSTOMER, _JOB and _REMARKS, each kept printable. A VIN that
// CheckVin refuses stays empty, with one note; so does a TOLV_VEHICLE_ variable
// of another name (a typing error) get one.
VehicleFacts VehicleFromEnvironment(std::vector<std::string>* notes);

// Whether vin is a vehicle identification number: 17 characters, each a
// digit or a capital Latin letter other than I, O and Q. A VIN is checked,
// never changed: false with the reason in why ("has 16 characters, a VIN
// has 17"), for the caller to put behind the name it came by.
bool CheckVin(const std::string& vin, std::string* why);

}  // namespace recordings
