// What the test on the kernel's own USB serial driver and its guest agree
// on: the converter QEMU emulates, the simulated ECU's values behind it, the
// share, and the console lines by which the guest asks the host to pull the
// converter out and plug it back in, and says how its checks ended.
#pragma once

#include <string>
#include <vector>

namespace vm {

// The converter: QEMU's usb-serial is an FTDI FT232 (0403:6001) that
// names itself "QEMU USB SERIAL"; its serial number is ours.
inline constexpr const char* kConverterSerial = "TOLV33";
inline constexpr const char* kByIdPath =
    "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_TOLV33-if00-port0";
inline constexpr const char* kTty = "ttyUSB0";
inline constexpr const char* kTimerFile = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";

// The share as the guest mounts it: the programs come in under bin/, the
// recordings go out under out/.
inline constexpr const char* kShare = "/share";
inline constexpr const char* kShareOut = "/share/out";

// The lines the guest writes on its console, each on a line of its own.
inline constexpr const char* kAskUnplug = "@@tolv-vm unplug";
inline constexpr const char* kAskReplug = "@@tolv-vm replug";
inline constexpr const char* kEndPrefix = "@@tolv-vm end ";  // and the checks' status

// The simulated ECU on the host: two stored faults, the operating time and a
// few log words fixed, so that the guest knows what the pages must show.
inline const std::vector<std::string> kSimOptions = {
    "--faults", "0,19",     "--status-word", "0=1235",   "--word", "1=800",
    "--word",   "5=0xFFFB", "--word",        "7=0x0D80", "--word", "9=0xFF00"};

// A log word fixed above and how the live page shows it (columns 52-59 of
// row K + 4).
struct FixedWord {
  int word;
  const char* shown;
};
inline constexpr FixedWord kFixedWords[] = {
    {1, "   800.0"},  // rpm
    {5, "    -5.0"},  // coolant: signed
    {7, "  13.500"},  // supply: 3456 / 256
    {9, "  -1.000"},  // rack position: signed
};

}  // namespace vm
