// The adapter's facts from /dev/serial/by-id and sysfs.
#include "platform/adapter_facts.h"

#include <dirent.h>
#include <stdlib.h>

#include <fstream>

namespace platform {

namespace {

// The USB device lies a few levels above the tty's port in sysfs.
constexpr int kLevelsUp = 6;

// Follows every symlink to the one absolute path behind it; empty when the path does not resolve.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string text = real;
  // realpath allocated this buffer, so it is freed once copied.
  free(real);
  return text;
}

// The first line of a sysfs file, printable characters only.
std::string FirstLine(const std::string& file) {
  // A file that cannot be opened leaves line empty, which the climb in ReadAdapterFacts relies on.
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::string clean;
  for (unsigned char c : line) {
    if (c >= 0x20 && c != 0x7F) clean.push_back(static_cast<char>(c));
  }
  return clean.substr(0, 128);
}

// device must be resolved already and not empty: a dangling link resolves to "" and would match an
// empty one.
std::string ByIdName(const std::string& device, const std::string& by_id_dir) {
  DIR* dir = opendir(by_id_dir.c_str());
  if (dir == nullptr) return "";
  std::string found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = by_id_dir + "/" + e->d_name;
    if (RealPath(link) == device) {
      found = link;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

AdapterFacts ReadAdapterFacts(const std::string& path, const std::string& sysfs_root,
                              const std::string& by_id_dir) {
  AdapterFacts facts;
  // Read before the early return, so the timer is filled in even when path does not resolve.
  facts.timer = ReadLatencyTimer(path, sysfs_root);
  const std::string device = RealPath(path);
  if (device.empty()) return facts;
  facts.by_id = path.starts_with(by_id_dir + "/") ? path : ByIdName(device, by_id_dir);
  const std::string name = device.substr(device.rfind('/') + 1);
  // Resolved first, because cutting the last part off the unresolved link would lead back into
  // class/tty, not up the device tree.
  std::string dir = RealPath(sysfs_root + "/class/tty/" + name + "/device");
  for (int level = 0; level < kLevelsUp && !dir.empty(); ++level) {
    const std::string vendor = FirstLine(dir + "/idVendor");
    // For .../1-2/1-2:1.0/ttyUSB0 the port and the interface have no idVendor, so the third pass,
    // at 1-2, finds it.
    if (!vendor.empty()) {
      facts.usb_id = vendor + ":" + FirstLine(dir + "/idProduct");
      facts.manufacturer = FirstLine(dir + "/manufacturer");
      facts.product = FirstLine(dir + "/product");
      break;
    }
    dir = dir.substr(0, dir.rfind('/'));
  }
  return facts;
}

}  // namespace platform
