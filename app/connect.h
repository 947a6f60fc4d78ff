// The connection sequence: open the link, identify the ECU, write the header.
#pragma once

#include <string>

#include "app/records.h"
#include "link/link.h"

namespace app {

// The baud rate as shown: 115200 / the link's divisor, 5 characters, no
// decimals.
std::string BaudText(const tolv::link::Link& link);

// Reads the status block into status, which is filled once an answer
// with data has come. True when this read brought data.
bool ReadEcuStatus(tolv::link::Link& link, EcuStatusRecord& status);

// Opens the port, repeats the identification until the ECU answers, reads
// the status block once and writes the two header rows. Returns early once
// the end is asked for; ends the program (and does not return) when the port
// cannot be used.
void ConnectEcu(tolv::link::Link& link, EcuRecords& records);

}  // namespace app
