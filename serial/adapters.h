// The serial adapters the system shows, and what stands in their way: the
// USB ttys in sysfs with their names under /dev/serial/by-id, USB serial
// converters whose tty is missing, the processes that hold a device open,
// and the programs known to take adapters (brltty, ModemManager). Everything
// is read under the system root (system_root.h); nothing is changed.
#pragma once

#include <string>
#include <vector>

namespace serial {

struct SerialAdapter {
  std::string name;         // the tty's name: ttyUSB0, ttyACM0
  std::string path;         // where to open it: the by-id path where there is one, else /dev/NAME
  std::string by_id;        // the path under /dev/serial/by-id, or empty
  std::string vendor;       // the USB vendor and product numbers, 0403 and 6001
  std::string product;      //
  std::string description;  // the maker's and the product's names, "FTDI FT232R USB UART"
  std::string driver;       // ftdi_sio, ch341, pl2303, cp210x, cdc_acm...
  std::string numbers;      // the device numbers, 188:0 (udev's database is keyed by them)
  // A converter of the usb-serial bus. A ttyACM device is not one: it is
  // often a board that a raised DTR resets.
  bool usb_serial = false;
  int latency_ms = -1;  // the latency timer (ftdi_sio), -1 for none
};

// Every USB tty in sysfs, by name.
std::vector<SerialAdapter> SerialAdapters();
// The adapter that the device at path is (a by-id path or a symlink to it
// resolved), as SerialAdapters reads it; its name is empty for a device that
// is no USB tty (a UART, a pseudo-terminal).
SerialAdapter SerialAdapterAt(const std::string& path);

// A USB device of a known serial converter (CH340/CH341, FTDI, PL2303,
// CP210x) that has no tty: a driver did not take it, or a program such as
// brltty took it away.
struct ConverterWithoutTty {
  std::string usb;          // its USB device name in sysfs, 1-2
  std::string vendor;       // 1a86
  std::string product;      // 7523
  std::string description;  // "QinHeng CH340"
  std::string driver;       // the kernel's module that drives it: ch341
};
std::vector<ConverterWithoutTty> ConvertersWithoutTty();

// A process that has a device open.
struct DeviceHolder {
  int pid = 0;
  std::string program;  // its name as /proc shows it
};
// The processes that have the device at path open, as far as /proc shows
// them to this user; in the order of their pids.
std::vector<DeviceHolder> DeviceHolders(const std::string& path);
// Whether path is the slave of a pseudo-terminal: its far side is the
// master, and a process that has the slave open keeps it alive, reading no
// wire.
bool IsPseudoTerminal(const std::string& path);
// "ModemManager (pid 812)", several joined by " and ".
std::string HoldersText(const std::vector<DeviceHolder>& holders);

// The pid of a running process of that name (its /proc/PID/comm), or 0.
int RunningProgram(const std::string& name);
// Whether brltty is installed (its program under /usr/bin, /usr/sbin or /bin).
bool BrlttyInstalled();
// Whether udev's database marks the adapter for ModemManager to leave alone
// (ID_MM_DEVICE_IGNORE=1, as `udevadm info` shows it).
bool ModemManagerIgnores(const SerialAdapter& adapter);

}  // namespace serial
