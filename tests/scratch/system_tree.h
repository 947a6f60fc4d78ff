// A scratch system tree: the files of sysfs, /dev, /proc, udev's database and
// /etc/group that the tester and tolv-doctor read, laid out as the kernel, udev
// and the system lay them out, under a fresh directory that stands for "/"
// (TOLV_SYSTEM_ROOT, tolv-doctor --root). Removed with its contents at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace scratch {

namespace fs = std::filesystem;

// A USB tty as the kernel shows it.
struct UsbTty {
  std::string name = "ttyUSB0";
  std::string bus = "usb-serial";  // "usb" for a CDC-ACM tty
  std::string driver = "ftdi_sio";
  std::string vendor = "0403";
  std::string product = "6001";
  std::string maker = "FTDI";
  std::string model = "FT232R USB UART";
  std::string serial = "A1B2C3";
  std::string usb = "1-1";        // its USB device's name
  std::string numbers = "188:0";  // major:minor
  int latency_ms = -1;            // a latency_timer file when >= 0
  std::string device;             // what /dev/NAME leads to (a pty's path), or none
};

class SystemTree {
 public:
  SystemTree() {
    std::string pattern = ::testing::TempDir() + "tolv_root_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    EXPECT_FALSE(root_.empty()) << "cannot make a scratch root";
  }
  ~SystemTree() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  SystemTree(const SystemTree&) = delete;
  SystemTree& operator=(const SystemTree&) = delete;

  const std::string& Root() const { return root_; }
  // The system's absolute path under the root.
  std::string Path(const std::string& absolute) const { return root_ + absolute; }

  void Write(const std::string& absolute, const std::string& text) const {
    const fs::path file = Path(absolute);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  void Link(const std::string& absolute, const std::string& target) const {
    const fs::path link = Path(absolute);
    fs::create_directories(link.parent_path());
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    EXPECT_FALSE(ec) << link << ": " << ec.message();
  }

  // The tty in sysfs (its class entry, its port or interface, its USB device),
  // /dev/NAME leading to tty.device, and its by-id name leading to /dev/NAME
  // as udev makes it. Returns the by-id path under the root.
  std::string AddUsbTty(const UsbTty& tty) const {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + tty.usb;
    AddUsbDevice(usb, tty.vendor, tty.product, tty.maker, tty.model, tty.serial);
    const std::string interface = usb + "/" + tty.usb + ":1.0";
    // A usb-serial port is a device of its own below the interface; a CDC-ACM
    // tty hangs on the interface itself.
    const std::string device = tty.bus == "usb-serial" ? interface + "/" + tty.name : interface;
    Link(device + "/subsystem", "../../../../../../../bus/" + tty.bus);
    Link(device + "/driver", "../../../../../../../bus/" + tty.bus + "/drivers/" + tty.driver);
    if (tty.latency_ms >= 0)
      Write(device + "/latency_timer", std::to_string(tty.latency_ms) + "\n");
    const std::string class_dir = device + "/tty/" + tty.name;
    Write(class_dir + "/dev", tty.numbers + "\n");
    Link(class_dir + "/device",
         "../../../" + (tty.bus == "usb-serial" ? tty.name : tty.usb + ":1.0"));
    Link("/sys/class/tty/" + tty.name,
         "../../devices/pci0000:00/0000:00:14.0/usb1/" + tty.usb + "/" + tty.usb + ":1.0" +
             (tty.bus == "usb-serial" ? "/" + tty.name : "") + "/tty/" + tty.name);
    if (!tty.device.empty()) Link("/dev/" + tty.name, tty.device);
    const std::string by_id = "/dev/serial/by-id/usb-" + tty.maker + "_" + Underscored(tty.model) +
                              (tty.serial.empty() ? "" : "_" + tty.serial) + "-if00" +
                              (tty.bus == "usb-serial" ? "-port0" : "");
    Link(by_id, "../../" + tty.name);
    return Path(by_id);
  }

  // A USB device and its first interface, with no tty below it.
  void AddUsbDevice(const std::string& usb, const std::string& vendor, const std::string& product,
                    const std::string& maker, const std::string& model,
                    const std::string& serial = "") const {
    Write(usb + "/idVendor", vendor + "\n");
    Write(usb + "/idProduct", product + "\n");
    if (!maker.empty()) Write(usb + "/manufacturer", maker + "\n");
    if (!model.empty()) Write(usb + "/product", model + "\n");
    if (!serial.empty()) Write(usb + "/serial", serial + "\n");
    const std::string name = fs::path(usb).filename().string();
    Write(usb + "/" + name + ":1.0/bInterfaceNumber", "00\n");
    Link("/sys/bus/usb/devices/" + name, "../../.." + usb.substr(4));
  }

  // A process with its name and the paths it has open.
  void AddProcess(int pid, const std::string& program, const std::vector<std::string>& open) const {
    const std::string dir = "/proc/" + std::to_string(pid);
    Write(dir + "/comm", program + "\n");
    for (size_t fd = 0; fd < open.size(); ++fd) Link(dir + "/fd/" + std::to_string(fd), open[fd]);
    if (open.empty()) fs::create_directories(Path(dir + "/fd"));
  }

 private:
  static std::string Underscored(std::string s) {
    for (char& c : s) {
      if (c == ' ') c = '_';
    }
    return s;
  }

  std::string root_;
};

}  // namespace scratch
