// The adapter's facts as a laptop's sysfs and /dev/serial/by-id show them,
// laid out in a scratch directory as the kernel lays them out.
#include "platform/adapter_facts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/test_files.h"

namespace {

namespace fs = std::filesystem;

// Makes the missing parent directories first, since an ofstream creates only the file itself. The
// temporary stream closes at the end of its statement, so the text is written out before the
// caller goes on.
void Put(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file) << text;
}

TEST(AdapterFactsTest, AnFtdiAdapterByItsStableNameTheUsbIdsAndTheTimer) {
  platform_test::ScratchDir dir;
  const std::string sys = dir.File("sys");
  const std::string usb = sys + "/devices/pci0000:00/usb1/1-2";
  Put(usb + "/idVendor", "0403\n");
  Put(usb + "/idProduct", "6001\n");
  Put(usb + "/manufacturer", "FTDI\n");
  Put(usb + "/product", "FT232R USB UART\n");
  // The ID files lie two levels above this directory, which the class entry's device link leads
  // to.
  fs::create_directories(usb + "/1-2:1.0/ttyUSB0");
  fs::create_directories(sys + "/class/tty/ttyUSB0");
  fs::create_symlink(usb + "/1-2:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
  Put(sys + "/bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
  Put(dir.File("dev/ttyUSB0"), "");
  const std::string by_id = dir.File("dev/serial/by-id");
  fs::create_directories(by_id);
  const std::string stable = by_id + "/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  // A relative target resolves from the link's own directory: two levels up from dev/serial/by-id
  // is dev, giving dev/ttyUSB0.
  fs::create_symlink("../../ttyUSB0", stable);

  // Either name must yield the same facts, so the plain device path has to be matched back to its
  // by-id link.
  for (const std::string& path : {dir.File("dev/ttyUSB0"), stable}) {
    const platform::AdapterFacts facts = platform::ReadAdapterFacts(path, sys, by_id);
    EXPECT_EQ(facts.by_id, stable) << path;
    EXPECT_EQ(facts.usb_id, "0403:6001");
    EXPECT_EQ(facts.manufacturer, "FTDI");
    EXPECT_EQ(facts.product, "FT232R USB UART");
    EXPECT_EQ(facts.timer.ms, 16);
  }
  // A device that is no USB adapter has none of it.
  Put(dir.File("dev/ttyS0"), "");
  // by_id still holds the link to ttyUSB0, so an empty result shows that a link to another device
  // is not taken.
  const platform::AdapterFacts uart = platform::ReadAdapterFacts(dir.File("dev/ttyS0"), sys, by_id);
  EXPECT_EQ(uart.by_id, "");
  EXPECT_EQ(uart.usb_id, "");
  EXPECT_EQ(uart.timer.ms, -1);
}

}  // namespace
