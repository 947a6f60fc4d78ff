// The latency timer of a USB serial converter: how long it holds received
// bytes before it hands them to the host (an FTDI's is 16 ms unless set
// lower), as its driver shows it in sysfs.
#pragma once

#include <string>

namespace serial {

struct LatencyTimer {
  int ms = -1;         // the timer in milliseconds; -1 when the device has none
  std::string device;  // the device's own name, e.g. ttyUSB0
  std::string file;    // the sysfs file that holds the timer (and sets it)
  // The device is a UART of the machine's own (a tty with a device in sysfs
  // that is not on a USB bus), which hands each byte over as it comes. With
  // ms -1 and this false the device may hold bytes back as a converter
  // does, for a time nobody can read (a USB converter without the file, a
  // pseudo-terminal with anything behind it).
  bool uart = false;
};

// The timer of the device at path, found by its real name (symlinks such as
// /dev/serial/by-id/... resolved): <sysfs_root>/bus/usb-serial/devices/NAME/
// latency_timer, or the same file behind <sysfs_root>/class/tty/NAME/device.
// ms is -1 when neither holds a number 0..255, or the name is not one a
// driver gives (letters, digits, '.', '_', '-'); uart as said above.
// sysfs_root is /sys under the system root (system_root.h) when empty.
LatencyTimer ReadLatencyTimer(const std::string& path, const std::string& sysfs_root = "");

// The timer of the serial device opened last, read once it had been asked
// for low latency; ms -1 for a device without one.
LatencyTimer AdapterLatencyTimer();

}  // namespace serial
