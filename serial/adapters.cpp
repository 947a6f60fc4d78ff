// The serial adapters and what stands in their way, read from sysfs, /dev,
// /proc and udev's database under the system root.
#include "serial/adapters.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "serial/system_root.h"

namespace serial {

namespace {

namespace fs = std::filesystem;

// The USB serial converters that are most often met on a K-line cable, and
// that brltty's rules claim as braille displays.
struct KnownConverter {
  const char* vendor;
  const char* product;
  const char* description;
  const char* driver;  // the kernel's module for it
};
constexpr KnownConverter kConverters[] = {
    {"1a86", "7523", "QinHeng CH340", "ch341"},
    {"1a86", "5523", "QinHeng CH341", "ch341"},
    {"0403", "6001", "FTDI FT232R", "ftdi_sio"},
    {"0403", "6015", "FTDI FT-X", "ftdi_sio"},
    {"0403", "6010", "FTDI FT2232", "ftdi_sio"},
    {"0403", "6014", "FTDI FT232H", "ftdi_sio"},
    {"067b", "2303", "Prolific PL2303", "pl2303"},
    {"067b", "23a3", "Prolific PL2303GC", "pl2303"},
    {"10c4", "ea60", "Silicon Labs CP210x", "cp210x"},
};

// The first line of a small sysfs or /proc file, without its line end;
// empty when there is none.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// The last part of what the symlink at link names: a driver's or a bus's
// name. Empty when it is no symlink.
std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return "";
  return target.filename().string();
}

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The entries of a directory, sorted by name; none when it cannot be read.
std::vector<fs::path> Entries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The maker's and the product's names of a USB device, as it reports them.
std::string UsbDescription(const fs::path& usb) {
  std::string maker = FirstLine(usb / "manufacturer");
  std::string product = FirstLine(usb / "product");
  if (maker.empty()) return product;
  if (product.empty()) return maker;
  return maker + " " + product;
}

// The names under /dev/serial/by-id that lead to the tty name.
std::string ByIdPath(const std::string& name) {
  for (const fs::path& entry : Entries(UnderSystemRoot("/dev/serial/by-id"))) {
    std::error_code ec;
    const fs::path real = fs::canonical(entry, ec);
    if (LinkName(entry) == name || (!ec && real.filename() == name)) return entry.string();
  }
  return "";
}

// The adapter behind the tty class entry, or none (name empty) for a tty that
// is not on USB.
SerialAdapter ReadAdapter(const fs::path& tty) {
  SerialAdapter adapter;
  const fs::path device = tty / "device";
  const std::string bus = LinkName(device / "subsystem");
  // A usb-serial port sits on the USB interface, which sits on the device; a
  // CDC-ACM tty sits on the interface itself.
  fs::path usb;
  if (bus == "usb-serial") {
    usb = device / ".." / "..";
    adapter.usb_serial = true;
  } else if (bus == "usb") {
    usb = device / "..";
  } else {
    return adapter;
  }
  adapter.name = tty.filename().string();
  adapter.vendor = FirstLine(usb / "idVendor");
  adapter.product = FirstLine(usb / "idProduct");
  adapter.description = UsbDescription(usb);
  adapter.driver = LinkName(device / "driver");
  adapter.numbers = FirstLine(tty / "dev");
  const std::string timer = FirstLine(device / "latency_timer");
  if (!timer.empty() && timer.size() <= 3 &&
      std::all_of(timer.begin(), timer.end(), [](unsigned char c) { return std::isdigit(c); })) {
    adapter.latency_ms = std::stoi(timer);
  }
  adapter.by_id = ByIdPath(adapter.name);
  adapter.path = adapter.by_id.empty() ? UnderSystemRoot("/dev/" + adapter.name) : adapter.by_id;
  return adapter;
}

// Whether any tty stands below the USB device (in one of its interfaces).
bool HasTty(const fs::path& usb) {
  for (const fs::path& interface : Entries(usb)) {
    if (interface.filename().string().find(':') == std::string::npos) continue;
    for (const fs::path& child : Entries(interface)) {
      const std::string name = child.filename().string();
      if (name.starts_with("tty") && IsDirectory(child)) return true;
    }
  }
  return false;
}

bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The process directories under /proc.
std::vector<fs::path> Processes() {
  std::vector<fs::path> processes;
  for (const fs::path& entry : Entries(UnderSystemRoot("/proc"))) {
    if (AllDigits(entry.filename().string())) processes.push_back(entry);
  }
  std::sort(processes.begin(), processes.end(), [](const fs::path& a, const fs::path& b) {
    return std::stol(a.filename().string()) < std::stol(b.filename().string());
  });
  return processes;
}

}  // namespace

std::vector<SerialAdapter> SerialAdapters() {
  std::vector<SerialAdapter> adapters;
  for (const fs::path& tty : Entries(UnderSystemRoot("/sys/class/tty"))) {
    SerialAdapter adapter = ReadAdapter(tty);
    if (!adapter.name.empty()) adapters.push_back(adapter);
  }
  return adapters;
}

SerialAdapter SerialAdapterAt(const std::string& path) {
  // The same device by any of its names: its by-id link, /dev/NAME, or a
  // link of the user's own that leads where they lead.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  for (const SerialAdapter& adapter : SerialAdapters()) {
    const std::string node = UnderSystemRoot("/dev/" + adapter.name);
    std::error_code node_ec;
    if (path == adapter.by_id || path == node ||
        (!ec && fs::weakly_canonical(node, node_ec) == real && !node_ec)) {
      return adapter;
    }
  }
  return SerialAdapter{};
}

std::vector<ConverterWithoutTty> ConvertersWithoutTty() {
  std::vector<ConverterWithoutTty> lost;
  for (const fs::path& usb : Entries(UnderSystemRoot("/sys/bus/usb/devices"))) {
    // Interfaces (1-2:1.0) and root hubs (usb1) are not devices of their own.
    const std::string name = usb.filename().string();
    if (name.find(':') != std::string::npos || name.starts_with("usb")) continue;
    const std::string vendor = FirstLine(usb / "idVendor");
    const std::string product = FirstLine(usb / "idProduct");
    for (const KnownConverter& known : kConverters) {
      if (vendor == known.vendor && product == known.product && !HasTty(usb)) {
        const std::string reported = UsbDescription(usb);
        lost.push_back(
            {name, vendor, product, reported.empty() ? known.description : reported, known.driver});
      }
    }
  }
  return lost;
}

std::vector<DeviceHolder> DeviceHolders(const std::string& path) {
  std::vector<DeviceHolder> holders;
  struct stat device;
  if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
  for (const fs::path& process : Processes()) {
    const int pid = std::stoi(process.filename().string());
    for (const fs::path& fd : Entries(process / "fd")) {
      struct stat open_file;
      if (stat(fd.c_str(), &open_file) == 0 && S_ISCHR(open_file.st_mode) &&
          open_file.st_rdev == device.st_rdev) {
        holders.push_back({pid, FirstLine(process / "comm")});
        break;
      }
    }
  }
  return holders;
}

bool IsPseudoTerminal(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // The slaves of Unix 98 pseudo-terminals have the majors 136 to 143.
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

std::string HoldersText(const std::vector<DeviceHolder>& holders) {
  std::string text;
  for (const DeviceHolder& h : holders) {
    if (!text.empty()) text += " and ";
    text += (h.program.empty() ? std::string("a program") : h.program) + " (pid " +
            std::to_string(h.pid) + ")";
  }
  return text;
}

int RunningProgram(const std::string& name) {
  for (const fs::path& process : Processes()) {
    if (FirstLine(process / "comm") == name) return std::stoi(process.filename().string());
  }
  return 0;
}

bool BrlttyInstalled() {
  for (const char* program : {"/usr/bin/brltty", "/usr/sbin/brltty", "/bin/brltty"}) {
    std::error_code ec;
    if (fs::exists(UnderSystemRoot(program), ec)) return true;
  }
  return false;
}

bool ModemManagerIgnores(const SerialAdapter& adapter) {
  if (adapter.numbers.empty()) return false;
  std::ifstream in(UnderSystemRoot("/run/udev/data/c" + adapter.numbers));
  for (std::string line; std::getline(in, line);) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
  }
  return false;
}

}  // namespace serial
