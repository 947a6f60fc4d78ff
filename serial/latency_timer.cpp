// The latency timer of a USB serial converter, read from sysfs.
#include "serial/latency_timer.h"

#include <stdlib.h>

#include <cctype>
#include <fstream>

#include "serial/system_root.h"

namespace serial {

namespace {

constexpr int kMaxTimerMs = 255;  // the converter keeps it in one byte

// The name the kernel gave the device, from its real path. Empty for a path
// that leads nowhere, or a name no driver gives: the name goes into a file
// path and into a command shown to the user.
std::string DeviceName(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string name = real;
  free(real);
  name = name.substr(name.rfind('/') + 1);
  if (name.empty() || name[0] == '.') return "";
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return "";
  }
  return name;
}

// The number the file holds, or -1.
int ReadTimer(const std::string& file) {
  std::ifstream in(file);
  int ms = -1;
  if (!(in >> ms) || ms < 0 || ms > kMaxTimerMs) return -1;
  return ms;
}

}  // namespace

LatencyTimer ReadLatencyTimer(const std::string& path, const std::string& sysfs_root_given) {
  const std::string sysfs_root =
      sysfs_root_given.empty() ? UnderSystemRoot("/sys") : sysfs_root_given;
  LatencyTimer timer;
  const std::string name = DeviceName(path);
  if (name.empty()) return timer;
  // The usb-serial bus lists the converter's port by the tty's name; the
  // tty's own node links to the same port device.
  const auto under_root = [&](const char* dir, const char* leaf) {
    std::string file = sysfs_root;
    file.append(dir).append(name).append(leaf);
    return file;
  };
  for (const std::string& file : {under_root("/bus/usb-serial/devices/", "/latency_timer"),
                                  under_root("/class/tty/", "/device/latency_timer")}) {
    const int ms = ReadTimer(file);
    if (ms >= 0) return {ms, name, file, false};
  }
  // The tty's device: a USB converter's lies under its USB device; a
  // pseudo-terminal has none. Only the part below sysfs tells.
  char* device = realpath(under_root("/class/tty/", "/device").c_str(), nullptr);
  char* root = realpath(sysfs_root.c_str(), nullptr);
  if (device != nullptr && root != nullptr) {
    const std::string real = device;
    const std::string top = root;
    const std::string below = real.starts_with(top) ? real.substr(top.size()) : real;
    timer.uart = below.find("/usb") == std::string::npos;
  }
  free(device);
  free(root);
  return timer;
}

}  // namespace serial
