// The adapter side on the kernel's own USB serial driver: a QEMU guest of the
// distribution's kernel package whose emulated FTDI converter (usb-serial on
// an xHCI controller) is wired to the simulated ECU on this side. The guest
// runs its checks (guest_checks.cpp) with the real ftdi_sio, udevd and the
// project's udev rule; this side builds it, serves the ECU, pulls the
// converter out and plugs it back in through QEMU's monitor when the guest
// asks, and checks what came out through the share.
//
// Every wait has its deadline; the guest powers itself off, and QEMU is killed
// by its pid when it does not. Where QEMU cannot run (not installed, no
// kernel package to be had) the test fails under CI and is skipped elsewhere.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "tests/vm/guest.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using e2e::Millis;

constexpr const char* kMakeGuest = TOLV_VM_DIR "/make_guest.sh";
constexpr const char* kGuestInit = TOLV_VM_DIR "/guest_init.sh";
constexpr const char* kGuestBin = TOLV_VM_GUEST_BIN;
constexpr const char* kCache = TOLV_VM_CACHE;
constexpr const char* kUdevRule = TOLV_UDEV_RULE;
constexpr const char* kQemu = "qemu-system-x86_64";
// make_guest.sh's status when the guest cannot be made here.
constexpr int kGuestUnavailable = 3;

// The first build downloads the kernel package; later ones find it cached.
constexpr Millis kBuildTime{300'000};
// From QEMU's start to the guest's last check, on two busy cores under TCG.
constexpr Millis kRunTime{150'000};
constexpr Millis kPowerOffTime{20'000};
// QEMU answers its monitor between the guest's work: late under TCG on a
// machine whose every core is busy.
constexpr Millis kMonitorTime{30'000};

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0';
}

// Fails the test under CI, skips it elsewhere, with the reason.
#define TOLV_NEED_VM(why)           \
  do {                              \
    if (UnderCi()) FAIL() << (why); \
    GTEST_SKIP() << (why);          \
  } while (false)

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// KVM works when the processor offers virtualisation and /dev/kvm may be
// opened; a /dev/kvm without it boots a guest at a crawl.
bool KvmUsable() {
  if (access("/dev/kvm", R_OK | W_OK) != 0) return false;
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("flags") &&
        (line.find(" vmx") != std::string::npos || line.find(" svm") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

// The project's udev rule with the converter's serial number in place of the
// example's, as its comment tells a user to fill it in.
std::string FilledRule() {
  std::string rule = e2e::Contents(kUdevRule);
  const std::string example = "A1B2C3";
  const size_t at = rule.find("ATTRS{serial}==\"" + example + "\"");
  if (at == std::string::npos) return "";
  rule.replace(rule.find(example, at), example.size(), kConverterSerial);
  return rule;
}

// QEMU with its console (the guest's ttyS0) on a pipe, read a line at a time.
class Qemu {
 public:
  Qemu() = default;
  ~Qemu() {
    if (child_.Running()) {
      kill(child_.Pid(), SIGKILL);
      child_.Reap(true);
    }
    e2e::CloseFd(&out_);
  }
  Qemu(const Qemu&) = delete;
  Qemu& operator=(const Qemu&) = delete;

  ::testing::AssertionResult Start(std::vector<std::string> argv, const std::string& err) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << e2e::Errno("pipe");
    std::vector<char*> args = e2e::CStrings(argv);
    const pid_t pid = fork();
    if (pid == 0) {
      e2e::ResetSignals();
      const int in = open("/dev/null", O_RDONLY);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || e < 0 || dup2(in, 0) < 0 || dup2(pipe_fds[1], 1) < 0 || dup2(e, 2) < 0) {
        _exit(127);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    if (pid < 0) {
      close(pipe_fds[0]);
      return ::testing::AssertionFailure() << e2e::Errno("fork");
    }
    child_.Adopt(pid);
    out_ = pipe_fds[0];
    return ::testing::AssertionSuccess();
  }

  pid_t Pid() const { return child_.Pid(); }

  // The console's next line without its line end; nullopt once the deadline
  // has passed or the console is closed.
  std::optional<std::string> NextLine(Clock::time_point deadline) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        console_ += line + "\n";
        return line;
      }
      if (out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      const int left = e2e::MillisLeft(deadline);
      if (left == 0 || poll(&p, 1, left) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) {
        pending_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        e2e::CloseFd(&out_);
        console_ += pending_;
        pending_.clear();
      }
    }
  }

  // The console as read so far.
  const std::string& Console() const { return console_; }

  // QEMU's exit status once the guest has powered off; killed by its pid
  // when it has not by then.
  int WaitExit(Millis timeout) {
    return child_.WaitExit(
        timeout, child_.Pid(),
        [this](int ms) {
          if (out_ < 0) {
            poll(nullptr, 0, std::min(ms, 20));
            return;
          }
          // The console is read on, so that QEMU never blocks on it.
          const Clock::time_point until = Clock::now() + Millis(std::min(ms, 100));
          while (NextLine(until)) {
          }
        },
        [] { return std::string("QEMU did not end after the guest's power-off"); });
  }

 private:
  e2e::Child child_;
  int out_ = -1;
  std::string pending_;
  std::string console_;
};

// QEMU's machine protocol (QMP) on a Unix socket: one JSON object a line.
class Monitor {
 public:
  Monitor() = default;
  ~Monitor() { e2e::CloseFd(&fd_); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Connects once QEMU has made the socket, and leaves the greeting's
  // negotiation behind.
  ::testing::AssertionResult Connect(const std::string& path, Millis timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      return ::testing::AssertionFailure() << path << " is too long for a socket";
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ >= 0 &&
          connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        break;
      }
      e2e::CloseFd(&fd_);
      if (e2e::MillisLeft(deadline) == 0) {
        return ::testing::AssertionFailure() << "no QMP socket at " << path;
      }
      poll(nullptr, 0, 50);  // QEMU makes it as it starts
    }
    std::string greeting;
    if (!ReadLine(deadline, &greeting) || greeting.find("\"QMP\"") == std::string::npos) {
      return ::testing::AssertionFailure() << "no QMP greeting: " << greeting;
    }
    std::string reply;
    return Execute(R"({"execute": "qmp_capabilities"})", &reply, timeout);
  }

  // Sends a command and reads up to its reply; the events read meanwhile
  // are kept. Fails on an error reply or none in time.
  ::testing::AssertionResult Execute(const std::string& command, std::string* reply,
                                     Millis timeout = kMonitorTime) {
    const std::string line = command + "\n";
    // MSG_NOSIGNAL: a QEMU that has ended makes a failure here, not a SIGPIPE.
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return ::testing::AssertionFailure() << e2e::Errno("write to QMP");
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
      if (!ReadLine(deadline, reply)) {
        return ::testing::AssertionFailure() << "no reply to " << command;
      }
      if (IsEvent(*reply)) {
        events_ += *reply + "\n";
        continue;
      }
      if (reply->starts_with("{\"return\"")) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << command << ": " << *reply;
    }
  }

  // Waits until an event holding `text` has come.
  ::testing::AssertionResult WaitForEvent(const std::string& text, Millis timeout = kMonitorTime) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string line;
    while (events_.find(text) == std::string::npos) {
      if (!ReadLine(deadline, &line)) return ::testing::AssertionFailure() << "no event " << text;
      if (IsEvent(line)) events_ += line + "\n";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // An event comes with its time first: {"timestamp": ..., "event": ...}.
  static bool IsEvent(const std::string& line) {
    return line.find("\"event\": ") != std::string::npos && !line.starts_with("{\"return\"");
  }

  bool ReadLine(Clock::time_point deadline, std::string* line) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        *line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        while (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      const int left = e2e::MillisLeft(deadline);
      if (left == 0) return false;
      const int ready = poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;  // a child of the test ended
      if (ready <= 0) return false;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) return false;
      if (n > 0) pending_.append(buf, static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  std::string pending_;
  std::string events_;
};

const char* const kConverterDevice = R"("driver": "usb-serial", "bus": "xhci.0", "chardev": "ecu")";

std::string DeviceAdd() {
  return std::string(R"({"execute": "device_add", "arguments": {)") + kConverterDevice +
         R"(, "id": "ftdi", "serial": ")" + kConverterSerial + R"("}})";
}

std::vector<std::string> QemuCommand(const std::string& dir, const std::string& share, bool kvm) {
  const std::string guest = dir + "/guest";
  std::vector<std::string> command = {kQemu};
  // KVM where it works, else (and where it fails to start) TCG.
  if (kvm) command.insert(command.end(), {"-accel", "kvm", "-cpu", "host"});
  const std::vector<std::string> rest = {
      "-accel", "tcg", "-m", "512", "-smp", "1", "-nodefaults", "-no-user-config", "-display",
      "none", "-no-reboot", "-kernel", guest + "/vmlinuz", "-initrd", guest + "/initrd.cpio",
      // loglevel=1: kernel messages would land among the checks' lines.
      "-append", "console=ttyS0 loglevel=1 panic=-1", "-chardev", "stdio,id=console,signal=off",
      "-serial", "chardev:console", "-qmp", "unix:" + dir + "/qmp.sock,server=on,wait=off",
      "-device", "qemu-xhci,id=xhci", "-chardev", "serial,id=ecu,path=" + dir + "/line", "-device",
      std::string("usb-serial,bus=xhci.0,chardev=ecu,id=ftdi,serial=") + kConverterSerial, "-fsdev",
      "local,id=share,path=" + share + ",security_model=none", "-device",
      "virtio-9p-pci,fsdev=share,mount_tag=share"};
  command.insert(command.end(), rest.begin(), rest.end());
  return command;
}

TEST(RealDriverTest, TheTesterAndTheDoctorOnFtdiSioInAGuest) {
  if (!e2e::OnPath(kQemu)) {
    TOLV_NEED_VM(std::string(kQemu) + " is not installed (the package qemu-system-x86)");
  }
  const Clock::time_point started = Clock::now();
  e2e::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string share = dir.File("share");
  fs::create_directories(share + "/bin");
  fs::create_directories(share + "/out");
  // The guest's users other than root run the programs too.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // The freshly built programs go in through the share.
  for (const char* program : {e2e::kTolvBin, e2e::kDoctorBin, kGuestBin}) {
    fs::copy_file(program, share + "/bin/" + fs::path(program).filename().string());
  }
  const std::string rule = FilledRule();
  ASSERT_FALSE(rule.empty()) << kUdevRule << " has no example serial number to fill in";
  std::ofstream(dir.File("60-tolv.rules")) << rule;

  const int built = e2e::RunToFiles(
      {"/bin/sh", kMakeGuest, kCache, dir.File("guest"), kGuestInit, dir.File("60-tolv.rules"),
       share + "/bin/tolv", share + "/bin/tolv-doctor", share + "/bin/tolv-vm-guest"},
      dir.File("make_guest.out"), dir.File("make_guest.err"), kBuildTime);
  const std::string build_err = e2e::Contents(dir.File("make_guest.err"));
  if (built == kGuestUnavailable) TOLV_NEED_VM("the guest cannot be made here: " + build_err);
  ASSERT_EQ(built, 0) << build_err;
  const double build_seconds = SecondsSince(started);

  e2e::Simulator sim;
  std::vector<std::string> options = kSimOptions;
  options.insert(options.end(), {"--link", dir.File("line"), "--stats", dir.File("stats")});
  ASSERT_TRUE(sim.Start(options));

  const bool kvm = KvmUsable();
  const Clock::time_point booted = Clock::now();
  const Clock::time_point deadline = booted + kRunTime;
  Qemu qemu;
  ASSERT_TRUE(qemu.Start(QemuCommand(dir.Path(), share, kvm), dir.File("qemu.err")));
  Monitor monitor;
  ASSERT_TRUE(monitor.Connect(dir.File("qmp.sock"), kMonitorTime))
      << e2e::Contents(dir.File("qemu.err"));

  // The guest's lines until it says how its checks ended: it asks for the
  // converter to be pulled out and plugged in again on the way.
  int checks = e2e::kNotEnded;
  std::string reply;
  while (const std::optional<std::string> line = qemu.NextLine(deadline)) {
    if (*line == kAskUnplug) {
      EXPECT_TRUE(
          monitor.Execute(R"({"execute": "device_del", "arguments": {"id": "ftdi"}})", &reply))
          << e2e::Contents(dir.File("qemu.err"));
    } else if (*line == kAskReplug) {
      // The converter's old instance must be gone, its chardev free.
      EXPECT_TRUE(monitor.WaitForEvent(R"("device": "ftdi")"))
          << e2e::Contents(dir.File("qemu.err"));
      EXPECT_TRUE(monitor.Execute(DeviceAdd(), &reply)) << e2e::Contents(dir.File("qemu.err"));
    } else if (line->starts_with(kEndPrefix)) {
      checks = std::atoi(line->c_str() + std::strlen(kEndPrefix));
      break;
    }
  }
  const double run_seconds = SecondsSince(booted);
  // A guest that never said it was done is not waited for: QEMU is told to
  // quit (and killed by its pid when it does not).
  if (checks == e2e::kNotEnded)
    static_cast<void>(monitor.Execute(R"({"execute": "quit"})", &reply));
  const int powered_off = qemu.WaitExit(kPowerOffTime);
  EXPECT_EQ(sim.Stop(), 0);

  // The guest's checks one by one, for the log.
  std::istringstream console(qemu.Console());
  for (std::string line; std::getline(console, line);) {
    if (line.starts_with("[       OK ]") || line.starts_with("[  FAILED  ]")) {
      std::cout << "guest: " << line << "\n";
    }
  }
  std::cout << "vm: guest made in " << build_seconds << " s; booted and checked under "
            << (kvm ? "KVM" : "TCG") << " in " << run_seconds << " s\n";
  EXPECT_EQ(checks, 0) << "the guest's checks:\n"
                       << qemu.Console() << "\nQEMU: " << e2e::Contents(dir.File("qemu.err"));
  EXPECT_EQ(powered_off, 0) << e2e::Contents(dir.File("qemu.err"));
  EXPECT_LE(run_seconds, std::chrono::duration<double>(kRunTime).count());

  // What came out through the share: the trace of the run on the by-id
  // path, ending with no answer failed.
  const std::vector<std::string> trace = e2e::Lines(share + "/out/trace.txt");
  ASSERT_FALSE(trace.empty()) << "no trace came out through the share";
  EXPECT_NE(trace.back().find(" answers_failed=0"), std::string::npos) << trace.back();
  // The ECU was told goodbye by each run that opened the converter: the
  // tester's own, the two ended by Ctrl-C and SIGTERM, the dialout user's,
  // and the one it was pulled out of.
  std::map<std::string, double> stats = e2e::ReadStats(dir.File("stats"));
  EXPECT_EQ(stats["farewell"], 5);
  EXPECT_EQ(stats["bad_frame"], 0);
}

}  // namespace
}  // namespace vm
