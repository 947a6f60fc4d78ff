// The connection sequence: open the link, identify the ECU, write the header.
#pragma once

#include <string>

namespace app {

// The baud rate as shown: 115200 / BaudDivisor, 5 characters, no decimals.
std::string BaudText();

// Reads the status block into EcuStatus, which is filled once an answer
// with data has come. True when this read brought data.
bool ReadEcuStatus();

// Opens the port, repeats the identification until the ECU answers, reads
// the status block once and writes the two header rows. Returns early once
// the end is asked for; ends the program (and does not return) when the port
// cannot be used.
void ConnectEcu();

}  // namespace app
