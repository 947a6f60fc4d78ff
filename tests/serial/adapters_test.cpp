// The adapters, their holders and the permission hint, read from a scratch
// system tree laid out as the kernel, udev and /proc lay theirs out.
#include "serial/adapters.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "serial/com_table.h"
#include "serial/device_words.h"
#include "serial/serial.h"
#include "serial/system_root.h"
#include "tests/scratch/system_tree.h"
#include "tests/scratch/test_files.h"
#include "text/line_breaks.h"

namespace {

using scratch::SystemTree;
using scratch::UsbTty;

// The tree is the system root for one test.
class AdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override { serial::SetSystemRoot(tree_.Root()); }
  void TearDown() override {
    serial::SetSystemRoot("");
    unsetenv("TOLV_COM1");
  }
  SystemTree tree_;
};

UsbTty Ch340(const std::string& name, const std::string& usb) {
  UsbTty tty;
  tty.name = name;
  tty.driver = "ch341";
  tty.vendor = "1a86";
  tty.product = "7523";
  tty.maker = "QinHeng";
  tty.model = "USB Serial";
  tty.serial = "";
  tty.usb = usb;
  tty.numbers = "188:1";
  return tty;
}

UsbTty Acm() {
  UsbTty tty;
  tty.name = "ttyACM0";
  tty.bus = "usb";
  tty.driver = "cdc_acm";
  tty.vendor = "2341";
  tty.product = "0043";
  tty.maker = "Arduino";
  tty.model = "Uno";
  tty.serial = "7583";
  tty.usb = "1-3";
  tty.numbers = "166:0";
  return tty;
}

TEST_F(AdaptersTest, EachUsbTtyWithItsByIdNameMakerDriverAndTimer) {
  UsbTty ftdi;
  ftdi.latency_ms = 16;
  const std::string ftdi_by_id = tree_.AddUsbTty(ftdi);
  tree_.AddUsbTty(Ch340("ttyUSB1", "1-2"));
  const std::string acm_by_id = tree_.AddUsbTty(Acm());
  // The PC's own UART is no USB tty.
  tree_.Link("/sys/class/tty/ttyS0", "../../devices/platform/serial8250/tty/ttyS0");
  tree_.Link("/sys/devices/platform/serial8250/tty/ttyS0/device/subsystem",
             "../../../../bus/platform");

  const std::vector<serial::SerialAdapter> adapters = serial::SerialAdapters();
  ASSERT_EQ(adapters.size(), 3u);
  struct Expected {
    const char* name;
    std::string path;
    const char* vendor;
    const char* product;
    const char* description;
    const char* driver;
    const char* numbers;
    bool usb_serial;
    int latency_ms;
  };
  const Expected kExpected[] = {
      {"ttyACM0", acm_by_id, "2341", "0043", "Arduino Uno", "cdc_acm", "166:0", false, -1},
      {"ttyUSB0", ftdi_by_id, "0403", "6001", "FTDI FT232R USB UART", "ftdi_sio", "188:0", true,
       16},
      {"ttyUSB1", tree_.Path("/dev/serial/by-id/usb-QinHeng_USB_Serial-if00-port0"), "1a86", "7523",
       "QinHeng USB Serial", "ch341", "188:1", true, -1},
  };
  for (size_t i = 0; i < adapters.size(); ++i) {
    const serial::SerialAdapter& a = adapters[i];
    const Expected& e = kExpected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(a.name, e.name);
    EXPECT_EQ(a.path, e.path);
    EXPECT_EQ(a.by_id, e.path);
    EXPECT_EQ(a.vendor, e.vendor);
    EXPECT_EQ(a.product, e.product);
    EXPECT_EQ(a.description, e.description);
    EXPECT_EQ(a.driver, e.driver);
    EXPECT_EQ(a.numbers, e.numbers);
    EXPECT_EQ(a.usb_serial, e.usb_serial);
    EXPECT_EQ(a.latency_ms, e.latency_ms);
  }
  // The adapter a port is, by its by-id path or its own name; none for a UART.
  EXPECT_EQ(serial::SerialAdapterAt(ftdi_by_id).name, "ttyUSB0");
  EXPECT_EQ(serial::SerialAdapterAt(acm_by_id).description, "Arduino Uno");
  EXPECT_EQ(serial::SerialAdapterAt(tree_.Path("/dev/ttyS0")).name, "");
}

TEST_F(AdaptersTest, AConverterWithoutItsTtyIsFoundByItsUsbNumbers) {
  tree_.AddUsbTty(UsbTty{});  // an FTDI with its tty
  tree_.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "1a86", "7523", "", "");
  // A mouse is no converter.
  tree_.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4", "046d", "c077", "Logitech",
                     "USB Optical Mouse");
  const std::vector<serial::ConverterWithoutTty> lost = serial::ConvertersWithoutTty();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].usb, "1-2");
  EXPECT_EQ(lost[0].vendor, "1a86");
  EXPECT_EQ(lost[0].product, "7523");
  EXPECT_EQ(lost[0].description, "QinHeng CH340");
  EXPECT_EQ(lost[0].driver, "ch341");
  // What became of it: brltty is named only where it is installed or runs.
  const std::string without =
      "a USB serial adapter (QinHeng CH340, 1a86:7523) is plugged in without its tty: ";
  EXPECT_EQ(serial::MissingTtyHint(),
            without + "no driver took it (sudo modprobe ch341; plug it in again)");
  tree_.Write("/usr/sbin/brltty", "");
  EXPECT_EQ(serial::MissingTtyHint(),
            without + "brltty may have taken it (tolv-doctor says how to stop it)");
  tree_.AddProcess(77, "brltty", {});
  EXPECT_EQ(serial::MissingTtyHint(),
            without + "brltty (pid 77) may have taken it (see tolv-doctor)");
}

TEST_F(AdaptersTest, ProcessesHoldersAndUdevsIgnoreFlag) {
  const std::string device = "/dev/null";  // a character device every process may look at
  tree_.AddProcess(812, "ModemManager", {"/dev/zero", device});
  tree_.AddProcess(77, "brltty", {});
  tree_.AddProcess(900, "minicom", {device});
  EXPECT_EQ(serial::RunningProgram("ModemManager"), 812);
  EXPECT_EQ(serial::RunningProgram("brltty"), 77);
  EXPECT_EQ(serial::RunningProgram("agetty"), 0);
  const std::vector<serial::DeviceHolder> holders = serial::DeviceHolders(device);
  EXPECT_EQ(serial::HoldersText(holders), "ModemManager (pid 812) and minicom (pid 900)");
  EXPECT_EQ(serial::InUseProblem(device),
            "/dev/null is held by ModemManager (pid 812) and minicom (pid 900)");
  EXPECT_EQ(serial::InUseProblem("/dev/zero"), "/dev/zero is held by ModemManager (pid 812)");
  EXPECT_EQ(serial::InUseProblem("/dev/full"),
            "/dev/full is held by a process this user cannot see");

  EXPECT_FALSE(serial::BrlttyInstalled());
  tree_.Write("/usr/bin/brltty", "");
  EXPECT_TRUE(serial::BrlttyInstalled());

  serial::SerialAdapter adapter;
  adapter.numbers = "188:0";
  EXPECT_FALSE(serial::ModemManagerIgnores(adapter));
  tree_.Write("/run/udev/data/c188:0", "S:serial/by-id/usb-FTDI\nE:ID_MM_DEVICE_IGNORE=1\n");
  EXPECT_TRUE(serial::ModemManagerIgnores(adapter));
}

// COM1 without TOLV_COM1 is the one converter of the usb-serial bus, never a
// ttyACM device; with none or several it is the default under the root.
TEST_F(AdaptersTest, Com1WithoutItsVariableIsTheOnlyUsbSerialConverter) {
  unsetenv("TOLV_COM1");
  struct Case {
    const char* name;
    std::vector<UsbTty> ttys;
    int chosen;  // index into ttys, or -1 for the default
  };
  UsbTty second = Ch340("ttyUSB1", "1-2");
  second.serial = "B2";
  const Case kCases[] = {
      {"none", {}, -1},
      {"one FTDI", {UsbTty{}}, 0},
      {"a ttyACM alone", {Acm()}, -1},
      {"an FTDI beside a ttyACM", {Acm(), UsbTty{}}, 1},
      {"two converters", {UsbTty{}, second}, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SystemTree tree;
    serial::SetSystemRoot(tree.Root());
    std::vector<std::string> paths;
    for (const UsbTty& tty : c.ttys) paths.push_back(tree.AddUsbTty(tty));
    // Another variable's value: the choice is made afresh.
    setenv("TOLV_COM1", c.name, 1);
    EXPECT_EQ(serial::ComPortPath(1), c.name);
    unsetenv("TOLV_COM1");
    const serial::PortChoice& choice = serial::ComPortChoice(1);
    EXPECT_EQ(choice.path, c.chosen < 0 ? tree.Path("/dev/ttyS0") : paths[c.chosen]);
    EXPECT_EQ(choice.reason,
              c.chosen < 0 ? serial::PortReason::kDefault : serial::PortReason::kOnlyAdapter);
    EXPECT_EQ(choice.adapters.size(), c.ttys.size());
    EXPECT_EQ(serial::ComPortPath(2), tree.Path("/dev/ttyS1"));
  }
}

TEST_F(AdaptersTest, AnEmptyVariableSaysSo) {
  setenv("TOLV_COM1", "", 1);
  EXPECT_EQ(serial::ComPortBase(1), 0);
  EXPECT_EQ(serial::ComPortProblem(1),
            "TOLV_COM1 is set but empty: set it to the adapter's path, or unset it");
}

// Runs look as the unprivileged user nobody, without supplementary groups,
// and returns what it returned.
std::string AsNobody(const std::function<std::string()>& look) {
  return scratch::ReportFromChild(
      [] { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }, look,
      "cannot become nobody");
}

// The hint never sends the user to a group that would not help: a device its
// group may not read and write names none; one of dialout names dialout, and
// says to log in again when /etc/group lists the user already.
TEST_F(AdaptersTest, ThePermissionHintNamesOnlyAGroupThatWouldHelp) {
  if (geteuid() != 0) GTEST_SKIP() << "cannot run a look as nobody";
  constexpr gid_t kDialout = 20;
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;
    const char* group_file;
    std::string hint;  // after "permission denied on PATH"
  };
  const Case kCases[] = {
      {"root's own, 0600", 0600, 0, "dialout:x:20:nobody\n",
       ": only root may use it; for a USB adapter, the udev rule 60-tolv.rules (see tolv(1)) lets "
       "a group of users open it"},
      {"a pseudo-terminal's 0620 tty", 0620, 5, "tty:x:5:nobody\n",
       ": only root may use it; for a USB adapter, the udev rule 60-tolv.rules (see tolv(1)) lets "
       "a group of users open it"},
      {"dialout 0660, not a member", 0660, kDialout, "dialout:x:20:\n",
       ": add your user to the dialout group (sudo usermod -aG dialout $USER, then log in again)"},
      {"dialout 0660, a member not yet in this login", 0660, kDialout,
       "uucp:x:10:\ndialout:x:20:pi,nobody\n",
       ": you are in the dialout group, but this login is not yet: log in again (or run newgrp "
       "dialout)"},
  };
  // Nobody may look in, as anyone may in /dev and /etc.
  ASSERT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string device = tree_.Path("/dev/ttyUSB0");
    tree_.Write("/dev/ttyUSB0", "");
    ASSERT_EQ(chown(device.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    tree_.Write("/etc/group", c.group_file);
    EXPECT_EQ(AsNobody([&] { return serial::PermissionProblem(device); }),
              "permission denied on " + device + c.hint);
  }
}

TEST(LineBreaksTest, BreaksAtSpacesWithinTheWidth) {
  struct Case {
    const char* text;
    size_t width;
    const char* lines;
  };
  const Case kCases[] = {
      {"short", 10, "short"},
      {"one two three four", 9, "one two|three|four"},
      {"one two three four", 7, "one two|three|four"},
      {"exactly ten", 11, "exactly ten"},
      {"a verylongwordindeed b", 5, "a|verylongwordindeed|b"},
      {"kept\r\nline ends\nas they are", 80, "kept|line ends|as they are"},
      {"Порт занят другой программой", 12, "Порт занят|другой|программой"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::BreakAtSpaces(c.text, c.width, "|"), c.lines);
  }
}

}  // namespace
