// The latency timer read from a scratch sysfs tree, for a device reached
// through a symlink as /dev/serial/by-id/ names reach a USB adapter.
#include "serial/latency_timer.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A scratch directory standing for both /dev and /sys, removed at the end.
class ScratchTree {
 public:
  ScratchTree() {
    char pattern[] = "/tmp/latency_test_XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
  }
  ~ScratchTree() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  const std::string& Root() const { return root_; }
  // Writes text to the file at the relative path, directories and all.
  void Write(const std::string& relative, const std::string& text) const {
    const fs::path file = fs::path(root_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // A symlink at the relative path to target.
  std::string Link(const std::string& relative, const std::string& target) const {
    const fs::path link = fs::path(root_) / relative;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    return link.string();
  }

 private:
  std::string root_;
};

constexpr const char* kById = "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

struct TimerCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // under the scratch root
  const char* device;                                      // the device's node under dev/
  int ms;
  const char* file;  // where it was found, under sys/; "" for none
};

const TimerCase kCases[] = {
    {"the FTDI default",
     {{"sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n"}},
     "ttyUSB0",
     16,
     "sys/bus/usb-serial/devices/ttyUSB0/latency_timer"},
    {"set to 1",
     {{"sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "1\n"}},
     "ttyUSB0",
     1,
     "sys/bus/usb-serial/devices/ttyUSB0/latency_timer"},
    {"no timer (a CDC-ACM or CH340 device)", {}, "ttyACM0", -1, ""},
    {"another device's timer",
     {{"sys/bus/usb-serial/devices/ttyUSB1/latency_timer", "16\n"}},
     "ttyUSB0",
     -1,
     ""},
    {"through the tty's device link",
     {{"sys/class/tty/ttyUSB0/device/latency_timer", "16\n"}},
     "ttyUSB0",
     16,
     "sys/class/tty/ttyUSB0/device/latency_timer"},
    {"not a number",
     {{"sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "x\n"}},
     "ttyUSB0",
     -1,
     ""},
    {"out of range",
     {{"sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "256\n"}},
     "ttyUSB0",
     -1,
     ""},
    // The name goes into a command the user is to run: nothing a shell reads.
    {"a name no driver gives",
     {{"sys/bus/usb-serial/devices/tty;x/latency_timer", "16\n"}},
     "tty;x",
     -1,
     ""},
};

TEST(LatencyTimerTest, FoundThroughTheDevicesRealNameInTheSysfsTree) {
  for (const TimerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchTree tree;
    ASSERT_FALSE(tree.Root().empty());
    for (const auto& [file, text] : c.files) tree.Write(file, text);
    tree.Write(std::string("dev/") + c.device, "");
    const std::string by_id = tree.Link(kById, std::string("../../") + c.device);
    const std::string sys = tree.Root() + "/sys";
    for (const std::string& path : {by_id, tree.Root() + "/dev/" + c.device}) {
      SCOPED_TRACE(path);
      const serial::LatencyTimer timer = serial::ReadLatencyTimer(path, sys);
      EXPECT_EQ(timer.ms, c.ms);
      if (c.ms < 0) continue;
      EXPECT_EQ(timer.device, c.device);
      EXPECT_EQ(timer.file, tree.Root() + "/" + c.file);
    }
  }
}

TEST(LatencyTimerTest, APathThatLeadsNowhereHasNone) {
  ScratchTree tree;
  tree.Write("sys/bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
  tree.Link(kById, "../../ttyUSB0");  // the adapter has gone: a dangling link
  EXPECT_EQ(serial::ReadLatencyTimer(tree.Root() + "/" + kById, tree.Root() + "/sys").ms, -1);
  EXPECT_EQ(serial::ReadLatencyTimer(tree.Root() + "/nothing", tree.Root() + "/sys").ms, -1);
}

// A device without a timer is a UART of the machine's own when its tty has
// a device in sysfs that is not on a USB bus; a USB converter without the
// file, or a tty with no device at all (a pseudo-terminal), may hold bytes
// back for a time nobody can read.
struct UartCase {
  const char* name;
  const char* device;      // the device's node under dev/
  const char* tty_device;  // where sys/class/tty/NAME/device leads, under sys/; "" none
  bool uart;
};

const UartCase kUartCases[] = {
    {"a UART of the PC's", "ttyS0", "devices/pnp0/00:04", true},
    {"a UART on the platform bus", "ttyS1", "devices/platform/serial8250", true},
    {"a CH340 without a timer", "ttyUSB0", "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0",
     false},
    {"an ACM device", "ttyACM0", "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", false},
    {"a pseudo-terminal: no tty device", "pts7", "", false},
};

TEST(LatencyTimerTest, ADeviceWithoutATimerIsAUartOnlyOffAUsbBus) {
  for (const UartCase& c : kUartCases) {
    SCOPED_TRACE(c.name);
    ScratchTree tree;
    ASSERT_FALSE(tree.Root().empty());
    tree.Write(std::string("dev/") + c.device, "");
    if (*c.tty_device != '\0') {
      tree.Write(std::string("sys/") + c.tty_device + "/uevent", "");
      tree.Link(std::string("sys/class/tty/") + c.device + "/device",
                tree.Root() + "/sys/" + c.tty_device);
    }
    const serial::LatencyTimer timer =
        serial::ReadLatencyTimer(tree.Root() + "/dev/" + c.device, tree.Root() + "/sys");
    EXPECT_EQ(timer.ms, -1);
    EXPECT_EQ(timer.uart, c.uart);
  }
}

}  // namespace
