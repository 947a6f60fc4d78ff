// One exchange on a serial device, for tolv-doctor: the device taken as the
// tester takes it (exclusive use, raw 8N1, DTR and RTS raised), but without
// asking for low latency, which on ftdi_sio would set the latency timer to
// 1 ms until the next plug; the frame sent once, what comes back collected,
// and the device given back with its settings as they were found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/serial.h"

namespace serial {

struct ProbeResult {
  SerialOpen open = SerialOpen::kNotFound;  // kNotFound or kInUse: why says why
  std::string why;
  std::string received;  // every byte that came back, echo and all
};

// Opens path, lets the line settle for a moment (what comes meanwhile is
// thrown away), sends frame and collects what comes back until `enough`
// bytes are in or wait_ms have passed since the frame went out.
ProbeResult ProbeLine(const std::string& path, uint32_t baud, const std::string& frame,
                      size_t enough, int wait_ms);

}  // namespace serial
