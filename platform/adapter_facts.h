// What the system knows of the adapter behind a serial device: its stable
// name under /dev/serial/by-id, the USB vendor and product sysfs shows for
// it, and its latency timer (latency_timer.h), for the report and the
// session's notes.
#pragma once

#include <string>

#include "platform/latency_timer.h"

namespace platform {

struct AdapterFacts {
  std::string by_id;         // /dev/serial/by-id/... naming the same device; empty if none
  std::string usb_id;        // vendor:product as four hex digits each, e.g. 0403:6001
  std::string manufacturer;  // as the device names itself, where sysfs has it
  std::string product;
  LatencyTimer timer;
};

// The facts of the device at path, looked up under sysfs_root and by_id_dir.
// A fact the system does not have stays empty (timer.ms -1).
AdapterFacts ReadAdapterFacts(const std::string& path, const std::string& sysfs_root = "/sys",
                              const std::string& by_id_dir = "/dev/serial/by-id");

}  // namespace platform
