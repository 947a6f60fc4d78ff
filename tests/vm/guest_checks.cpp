// The checks inside the guest, on the converter that the kernel's own
// ftdi_sio drives and udevd names, with the simulated ECU on the host side of
// it. They run in this order, as a mechanic meets the adapter: plugged in,
// the tester and the doctor on it, other users, pulled out and plugged back,
// and last the converter without its driver.
//
//   tolv-vm-guest                 the checks (the host's test starts it)
//   tolv-vm-guest --as USER -- PROGRAM [ARG...]
//                                 PROGRAM as USER with USER's groups
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "tests/vm/guest.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using e2e::Key;
using e2e::Millis;
using e2e::Terminal;

// The programs came in through the share beside this one.
std::string Program(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

std::string Self() {
  return Program("tolv-vm-guest");
}

// The converter's latency timer as ftdi_sio shows it; -1 when unreadable.
int Timer() {
  std::ifstream in(kTimerFile);
  int ms = -1;
  in >> ms;
  return in ? ms : -1;
}

void SetTimer(int ms) {
  std::ofstream(kTimerFile) << ms << "\n";
}

// Asks the host, on the console, to do something to the converter.
void AskHost(const char* what) {
  std::printf("\n%s\n", what);
  std::fflush(stdout);
}

// The screen as one text, each run of spaces one space, so that a line the
// tester broke at a space reads on unbroken.
std::string Joined(const Terminal& t) {
  std::string text;
  for (int row = 1; row <= t.GetSize().rows; ++row) {
    for (const char c : t.Row(row)) {
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
  }
  return text;
}

// Every fixed word shows the simulator's value; or, with `blank`, every one
// is blank.
bool ValuesShown(const Terminal& t, bool blank) {
  for (const FixedWord& w : kFixedWords) {
    const std::string shown = t.Text(52, w.word + 4, 8);
    if (shown != (blank ? std::string(8, ' ') : std::string(w.shown))) return false;
  }
  return true;
}

// The settings of the converter's tty.
std::optional<termios> Settings() {
  return e2e::ReadSettingsOf(kByIdPath);
}

std::string LastLine(const std::string& path) {
  const std::vector<std::string> lines = e2e::Lines(path);
  return lines.empty() ? "" : lines.back();
}

struct DoctorRun {
  int status = e2e::kNotEnded;
  std::string out;
};

// tolv-doctor ARGS, its output read back.
DoctorRun Doctor(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(Program("tolv-doctor"));
  argv.insert(argv.end(), args.begin(), args.end());
  DoctorRun run;
  run.status = e2e::RunToFiles(argv, "/tmp/doctor.out", "/tmp/doctor.err", e2e::kTimeout);
  run.out = e2e::Contents("/tmp/doctor.out") + e2e::Contents("/tmp/doctor.err");
  return run;
}

TEST(RealDriver, TheConverterIsATtyOfTheDialoutGroupWithItsByIdName) {
  struct stat st {};
  ASSERT_EQ(stat("/dev/ttyUSB0", &st), 0) << std::strerror(errno);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);  // crw-rw----
  EXPECT_EQ(st.st_uid, 0u);
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  EXPECT_EQ(st.st_gid, dialout->gr_gid);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(kByIdPath, ec), "../../ttyUSB0") << ec.message();
  EXPECT_EQ(fs::read_symlink("/sys/class/tty/ttyUSB0/device/driver", ec).filename(), "ftdi_sio");
}

// QEMU's converter starts with its timer at 0: what reads 1 is the rule's.
TEST(RealDriver, TheUdevRuleSetsTheTimerAndTellsModemManagerToLeaveTheConverterAlone) {
  EXPECT_EQ(Timer(), 1);
  const std::string properties = e2e::Contents("/run/udev/data/c188:0");
  EXPECT_NE(properties.find("E:ID_MM_DEVICE_IGNORE=1\n"), std::string::npos) << properties;
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/dev/tolv", ec), "ttyUSB0") << ec.message();
}

// With TOLV_COM1 unset the one converter is COM1, by its by-id name; the
// pages show what the simulator sends; the converter is given back as found,
// its timer at 16 as a real FT232 starts.
TEST(RealDriver, TheTesterTakesTheConverterByItselfShowsTheEcuAndLeavesItAsFound) {
  SetTimer(16);
  ASSERT_EQ(Timer(), 16);
  const std::optional<termios> before = Settings();
  ASSERT_TRUE(before.has_value());
  const std::string trace = std::string(kShareOut) + "/trace.txt";
  const std::string csv = std::string(kShareOut) + "/live.csv";
  Terminal t;
  ASSERT_TRUE(t.Start({Program("tolv")}, {"TOLV_TRACE=" + trace, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(e2e::WaitForLivePage(t));
  EXPECT_TRUE(t.WaitForTextAt(1, 1, e2e::kHeader));
  EXPECT_TRUE(t.WaitUntil([&] { return ValuesShown(t, false); }, "the simulator's values"));
  // The fault list: fault bits 0 and 19.
  t.Type("f");
  EXPECT_TRUE(t.WaitForText(" 21   LoECT "));
  EXPECT_TRUE(t.WaitForText(" 14   HiMap "));
  t.Press(Key::kEsc);
  ASSERT_TRUE(e2e::WaitForLivePage(t));
  // The rack page: the full version, the operating time, RPOS.
  t.Type("d");
  EXPECT_TRUE(e2e::WaitForTextInRow(t, 6, " K5-TR V3/2.7.15 "));
  EXPECT_TRUE(t.WaitForTextAt(20, 8, "Time  =       77.19 hr"));
  EXPECT_TRUE(t.WaitForTextAt(20, 12, "RPOS  =       -1.00 mm"));
  EXPECT_EQ(e2e::EndWithEsc(t), 0);

  EXPECT_EQ(Timer(), 16) << "the converter's timer is not back as it was found";
  const std::optional<termios> after = Settings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(e2e::SameSettings(*before, *after));
  const std::vector<std::string> lines = e2e::Lines(trace);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines.front().find(std::string(", ") + kByIdPath + ", 38400 8N1"), std::string::npos)
      << lines.front();
  EXPECT_NE(lines.back().find(" answers_failed=0"), std::string::npos) << lines.back();
  // The live values as recorded: RPOS, column by column as the page shows it.
  const std::vector<std::string> rows = e2e::Lines(csv);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_NE(rows.back().find(",-1.000,"), std::string::npos) << rows.back();
}

// Every way out gives the driver's flags back: Ctrl-C and SIGTERM as well as
// ESC.
TEST(RealDriver, EndedByCtrlCOrASignalTheTesterLeavesTheTimerAsFoundToo) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl-C");
    SetTimer(16);
    Terminal t;
    ASSERT_TRUE(t.Start({Program("tolv")}));
    ASSERT_TRUE(e2e::WaitForLivePage(t));
    if (by_signal) {
      t.Signal(SIGTERM);
      EXPECT_EQ(t.WaitExit(), 128 + SIGTERM);
    } else {
      t.Type("\x03");
      ASSERT_TRUE(t.WaitForText(e2e::kHitEnter));
      t.Type("\r");
      EXPECT_EQ(t.WaitExit(), 255);
    }
    EXPECT_EQ(Timer(), 16);
  }
}

TEST(RealDriver, TheDoctorNamesTheDriverAndTheTimerAndLeavesThemAsFound) {
  SetTimer(16);
  const std::string adapter = std::string("adapter: ") + kByIdPath +
                              " (ttyUSB0): QEMU QEMU USB SERIAL, 0403:6001, driver ftdi_sio, "
                              "latency timer 16 ms; you may open it";
  const DoctorRun text = Doctor({});
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find(adapter), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("line: asked the ECU for its identification on " +
                          std::string(kByIdPath) + " (38400 8N1): the ECU answered: K5-TR V2.15"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(Timer(), 16);
  const DoctorRun json = Doctor({"--json"});
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"driver\": \"ftdi_sio\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"latency_ms\": 16"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"verdict\": \"answered\""), std::string::npos) << json.out;
  EXPECT_EQ(Timer(), 16);
}

// Programs that have the port open without a lock take bytes the tester
// needs: the doctor names each of them. Here this program and a child of it.
TEST(RealDriver, TheDoctorNamesEveryProgramThatHasThePortOpenWithoutALock) {
  const int mine = open(kByIdPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(mine, 0) << std::strerror(errno);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (open(kByIdPath, O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 && write(ready[1], "x", 1) == 1) {
      pause();
    }
    _exit(1);
  }
  ASSERT_GT(child, 0);
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char x = 0;
  const bool opened = poll(&p, 1, 20000) == 1 && read(ready[0], &x, 1) == 1;
  const DoctorRun text = opened ? Doctor({}) : DoctorRun{};
  const DoctorRun json = opened ? Doctor({"--json"}) : DoctorRun{};
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(mine);
  ASSERT_TRUE(opened) << "the child did not open the port";
  const auto holder = [](pid_t pid) { return "tolv-vm-guest (pid " + std::to_string(pid) + ")"; };
  EXPECT_NE(text.out.find(std::string("holder: ") + kByIdPath + " is held by " + holder(getpid()) +
                          " and " + holder(child) + ": it has the port open"),
            std::string::npos)
      << text.out;
  for (const pid_t pid : {getpid(), child}) {
    EXPECT_NE(
        json.out.find("{\"pid\": " + std::to_string(pid) + ", \"program\": \"tolv-vm-guest\"}"),
        std::string::npos)
        << json.out;
  }
}

TEST(RealDriver, AUserOutsideDialoutIsToldToJoinItAndAUserInItGetsTheLivePage) {
  {
    SCOPED_TRACE("tech, not in dialout");
    Terminal t;
    ASSERT_TRUE(t.Start({Self(), "--as", "tech", "--", Program("tolv")}));
    ASSERT_TRUE(t.WaitForText(e2e::kHitEnter));
    const std::string screen = Joined(t);
    EXPECT_NE(screen.find("Port 1 not found"), std::string::npos) << t.Dump();
    EXPECT_NE(screen.find(std::string("permission denied on ") + kByIdPath +
                          ": add your user to the dialout group (sudo usermod -aG dialout "
                          "$USER, then log in again)"),
              std::string::npos)
        << t.Dump();
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 1);
    // Which device COM1 was and why, after the end.
    EXPECT_TRUE(t.WaitUntil(
        [&] {
          return Joined(t).find(std::string("tolv: COM1 was ") + kByIdPath +
                                ", the only USB serial adapter present") != std::string::npos;
        },
        "the port's notes"));
  }
  {
    SCOPED_TRACE("mech, in dialout");
    Terminal t;
    ASSERT_TRUE(t.Start({Self(), "--as", "mech", "--", Program("tolv")}));
    ASSERT_TRUE(e2e::WaitForLivePage(t));
    EXPECT_TRUE(t.WaitUntil([&] { return ValuesShown(t, false); }, "the simulator's values"));
    EXPECT_EQ(e2e::EndWithEsc(t), 0);
  }
}

// The host pulls the converter out through QEMU's monitor while the live
// page runs, and plugs it back in: the values go blank, and come back.
TEST(RealDriver, PulledOutAndPluggedBackTheValuesGoBlankAndComeBack) {
  Terminal t;
  const std::string trace = std::string(kShareOut) + "/unplug-trace.txt";
  ASSERT_TRUE(t.Start({Program("tolv")}, {"TOLV_TRACE=" + trace}));
  ASSERT_TRUE(e2e::WaitForLivePage(t));
  ASSERT_TRUE(t.WaitUntil([&] { return ValuesShown(t, false); }, "the simulator's values"));
  AskHost(kAskUnplug);
  ASSERT_TRUE(t.WaitUntil([&] { return ValuesShown(t, true); }, "blank values", Millis(30000)));
  EXPECT_FALSE(e2e::PathExists("/dev/ttyUSB0"));
  AskHost(kAskReplug);
  ASSERT_TRUE(t.WaitUntil([&] { return ValuesShown(t, false); }, "the values back", Millis(30000)));
  EXPECT_EQ(e2e::EndWithEsc(t), 0);
  // Plugged in anew, the converter had its timer from the rule again, and
  // has it still.
  EXPECT_EQ(Timer(), 1);
  const std::string events = e2e::Contents(trace);
  EXPECT_NE(events.find("device lost"), std::string::npos) << events;
  EXPECT_NE(events.find(" device_losses=1"), std::string::npos) << LastLine(trace);
}

// The converter without its driver: no tty, and nothing here took it but the
// lack of a driver (there is no brltty in the guest).
TEST(RealDriver, AConverterNoDriverTookIsSaidSoWithoutBlamingBrltty) {
  const std::string interface = fs::canonical("/sys/class/tty/ttyUSB0/device/..").filename();
  std::ofstream("/sys/bus/usb/drivers/ftdi_sio/unbind") << interface;
  ASSERT_FALSE(e2e::PathExists("/dev/ttyUSB0"));
  Terminal t;
  ASSERT_TRUE(t.Start({Program("tolv")}, {"TOLV_COM1=/dev/ttyUSB0"}));
  ASSERT_TRUE(t.WaitForText(e2e::kHitEnter));
  EXPECT_NE(Joined(t).find("no such device: /dev/ttyUSB0 (set TOLV_COM1 to the adapter's path); a "
                           "USB serial adapter (QEMU QEMU USB SERIAL, 0403:6001) is plugged in "
                           "without its tty: no driver took it"),
            std::string::npos)
      << t.Dump();
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string lost =
      "QEMU QEMU USB SERIAL (0403:6001, USB device 1-2) without a tty: no driver took it";
  EXPECT_TRUE(t.WaitUntil(
      [&] {
        const std::string screen = Joined(t);
        return screen.find("tolv: COM1 was /dev/ttyUSB0, as TOLV_COM1 says") != std::string::npos &&
               screen.find(lost) != std::string::npos;
      },
      "the port's notes"));
  EXPECT_EQ(Joined(t).find("brltty"), std::string::npos) << t.Dump();
  // Without TOLV_COM1 the tester takes the default, which a user outside
  // dialout may not open (it is the guest's console): the notes say why.
  Terminal tech;
  ASSERT_TRUE(tech.Start({Self(), "--as", "tech", "--", Program("tolv")}));
  ASSERT_TRUE(tech.WaitForText(e2e::kHitEnter));
  tech.Type("\r");
  EXPECT_EQ(tech.WaitExit(), 1);
  EXPECT_TRUE(tech.WaitUntil(
      [&] {
        const std::string screen = Joined(tech);
        return screen.find(
                   "tolv: COM1 was /dev/ttyS0, the default: TOLV_COM1 is not set, and no "
                   "USB serial adapter has a tty") != std::string::npos &&
               screen.find(lost) != std::string::npos;
      },
      "the port's notes"));
  const DoctorRun doctor = Doctor({}, {"TOLV_COM1=/dev/ttyUSB0"});
  EXPECT_EQ(doctor.status, 1) << doctor.out;
  EXPECT_NE(doctor.out.find("the USB serial adapter QEMU QEMU USB SERIAL (0403:6001, USB device "),
            std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("has no tty: no driver took it (sudo modprobe ftdi_sio; plug it in "
                            "again)"),
            std::string::npos)
      << doctor.out;
  EXPECT_EQ(doctor.out.find("brltty"), std::string::npos) << doctor.out;
}

// PROGRAM as USER: USER's own groups, as a login gives them.
int RunAs(const char* user, char** argv) {
  const passwd* pw = getpwnam(user);
  if (pw == nullptr) {
    std::fprintf(stderr, "tolv-vm-guest: no user %s\n", user);
    return 127;
  }
  if (initgroups(user, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
    std::perror("tolv-vm-guest: cannot become the user");
    return 127;
  }
  execv(argv[0], argv);
  std::perror(argv[0]);
  return 127;
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--as") == 0 && std::strcmp(argv[3], "--") == 0) {
    return vm::RunAs(argv[2], argv + 4);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
