// tolv-doctor as a user runs it: against the simulated ECU, a silent one, a
// line that echoes nothing, a port another program holds, and a scratch
// system tree with brltty, ModemManager and a converter without its tty.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/e2e/tester.h"
#include "tests/scratch/system_tree.h"

namespace e2e {
namespace {

// Outcome of one tolv-doctor run. If the terminal cannot be started, status stays kNotEnded and
// out stays empty, so a test that expects an exit status fails on it.
struct DoctorRun {
  // The tests below expect 0 when the ECU answered, 1 when the port could not be asked, 2 for a
  // bad command line, 3 when nothing came back and 4 when only the echo did.
  int status = kNotEnded;
  std::string out;  // its standard output
};

// Runs tolv-doctor ARGS with its output in a file; under `ecu-sim sim_options
// --` when with_sim, else alone (its port then named by --port).
DoctorRun RunDoctor(bool with_sim, const std::vector<std::string>& sim_options,
                    const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& input = "") {
  TempDir dir;
  const std::string out = dir.File("out");
  // With no input named there is no redirection, and the doctor's standard input stays the
  // terminal.
  const std::string from = input.empty() ? "" : " < '" + input + "'";
  // The shell takes kDoctorBin as $0 and the arguments as "$@", so each argument arrives whole,
  // even an empty one such as the value in {"--port", ""}. The exec puts the doctor in the shell's
  // place, so the exit status is its own. Only standard output is redirected; messages on standard
  // error go to the terminal and never reach run.out.
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + out + "'" + from,
                                      kDoctorBin};
  command.insert(command.end(), args.begin(), args.end());
  Terminal t;
  DoctorRun run;
  if (!t.Start(with_sim ? UnderSimulator(sim_options, command) : command, env)) return run;
  // The file is read only after the exit, when the output is complete, and before dir goes out of
  // scope.
  run.status = t.WaitExit();
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  run.out = s.str();
  return run;
}

// A pseudo-terminal whose far side takes what comes and sends nothing back,
// not even the echo; the slave is held open, so that it never hangs up.
class DeafPty {
 public:
  // A failure at any step leaves path_ empty, which tests can check through Path() before they use
  // the port.
  DeafPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // ptsname returns a static buffer that a later call overwrites, so the path is copied at once.
    path_ = ptsname(master_);
  }
  ~DeafPty() {
    if (master_ >= 0) close(master_);
  }
  // A copy would close the same descriptor a second time.
  DeafPty(const DeafPty&) = delete;
  DeafPty& operator=(const DeafPty&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

// The line of check `check` that holds `text`, or empty.
std::string LineWith(const std::string& out, const std::string& check, const std::string& text) {
  // Gives the first match only. An empty text is found in every line, so LineWith(out, "holder",
  // "") asks whether the check printed any line at all.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(check + ": ") && line.find(text) != std::string::npos) return line;
  }
  return "";
}

// No --port is given here: under the simulator the port comes from the environment, as TOLV_COM1.
TEST(DoctorTest, TheSimulatedEcuAnswersWithItsVersion) {
  const DoctorRun run = RunDoctor(true, {}, {});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(LineWith(run.out, "line", "the ECU answered: K5-TR V2.15"), "") << run.out;
}

// The echo is what tells this case from a dead line: status 4 here, against 3 where not even the
// echo returns.
TEST(DoctorTest, ASilentEcuGetsTheEchoButNoAnswer) {
  const DoctorRun run = RunDoctor(true, {"--silent"}, {});
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_NE(LineWith(run.out, "line", "the echo came back, but no answer: is the ignition on"), "")
      << run.out;
}

TEST(DoctorTest, ALineThatEchoesNothingGetsNothingCameBackAndIsLeftAsFound) {
  DeafPty pty;
  ASSERT_FALSE(pty.Path().empty());
  // Taken before the run, to be compared with the settings read after it: the doctor has to leave
  // the port as it found it even when nothing answered.
  const std::optional<termios> before = ReadSettingsOf(pty.Path());
  ASSERT_TRUE(before.has_value());
  const DoctorRun run = RunDoctor(false, {}, {"--port", pty.Path()});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(LineWith(run.out, "line", "nothing came back, not even the echo"), "") << run.out;
  const std::optional<termios> after = ReadSettingsOf(pty.Path());
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(*before, *after));
}

TEST(DoctorTest, APortAnotherProgramHoldsNamesItsPidAndProgram) {
  DeafPty pty;
  ASSERT_FALSE(pty.Path().empty());
  // The test process itself is the holder, which is why the expected text names e2e_tests and
  // getpid(). The descriptor has to stay open until the doctor has ended.
  const int holder = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // From here on a further open of the slave fails with EBUSY, unless the opener has
  // CAP_SYS_ADMIN.
  ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
  // Unprivileged, as a user runs it: TIOCEXCL refuses the open.
  const DoctorRun run = RunDoctor(false, {}, {"--port", pty.Path()}, {});
  // The same wording is expected twice: as the holder check's finding and as the line check's
  // reason for not asking.
  const std::string held =
      pty.Path() + " is held by e2e_tests (pid " + std::to_string(getpid()) + ")";
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(LineWith(run.out, "holder", held), "") << run.out;
  EXPECT_NE(LineWith(run.out, "line", "cannot ask the ECU on " + pty.Path() + ": " + held), "")
      << run.out;
  close(holder);
}

// A CH340 whose tty brltty took, and brltty running.
TEST(DoctorTest, AConverterWithoutItsTtyWhileBrlttyRunsSaysHowToStopIt) {
  scratch::SystemTree tree;
  // A USB device alone, with no tty added for it. The last part of the path, 1-2, is the device
  // name the message must give.
  tree.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "1a86", "7523", "", "");
  tree.AddProcess(4242, "brltty", {});
  DeafPty pty;
  // The port named is the deaf pseudo-terminal, so the status is 3 from the line check; the brltty
  // finding does not change it.
  const DoctorRun run = RunDoctor(false, {}, {"--root", tree.Root(), "--port", pty.Path()});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(LineWith(run.out, "brltty",
                     "the USB serial adapter QinHeng CH340 (1a86:7523, USB device 1-2) has no tty, "
                     "and brltty is running (pid 4242)"),
            "")
      << run.out;
  EXPECT_NE(LineWith(run.out, "brltty", "sudo systemctl stop brltty-udev.service"), "") << run.out;
}

TEST(DoctorTest, ModemManagerWithoutTheIgnoreFlagPointsToTheUdevRule) {
  // Both runs differ in the udev entry alone, so the warning's presence or absence can only come
  // from the flag.
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged ? "with the flag" : "without the flag");
    scratch::SystemTree tree;
    DeafPty pty;
    scratch::UsbTty ftdi;
    // The scratch adapter's device is the pseudo-terminal, so the line check has a real terminal
    // to open and ends with 3.
    ftdi.device = pty.Path();
    ftdi.latency_ms = 16;
    const std::string by_id = tree.AddUsbTty(ftdi);
    tree.AddProcess(812, "ModemManager", {});
    // udev keeps a character device's properties under c and its major:minor numbers; 188:0 is
    // ttyUSB0.
    if (flagged) tree.Write("/run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1\n");
    // Without TOLV_COM1, the adapter is the port.
    const DoctorRun run = RunDoctor(false, {}, {"--root", tree.Root()});
    EXPECT_EQ(run.status, 3) << run.out;
    const std::string line = LineWith(run.out, "modemmanager", "ModemManager (pid 812) is running");
    // With the flag the line must be missing, without it the line must be there: one comparison
    // covers both cases.
    EXPECT_EQ(line.empty(), flagged) << run.out;
    if (!flagged) {
      EXPECT_NE(line.find("udev rule 60-tolv.rules"), std::string::npos) << line;
    }
    EXPECT_NE(LineWith(run.out, "adapter",
                       by_id + " (ttyUSB0): FTDI FT232R USB UART, 0403:6001, driver ftdi_sio, "
                               "latency timer 16 ms; you may open it"),
              "")
        << run.out;
    EXPECT_NE(LineWith(run.out, "ports", "COM1 is " + by_id + ", the only USB serial adapter"), "")
        << run.out;
  }
}

// No adapter, no brltty: the converter without its tty is one that no
// driver took, and brltty is not named.
TEST(DoctorTest, AConverterWithoutItsTtyAndNoBrlttyIsOneNoDriverTook) {
  scratch::SystemTree tree;
  tree.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "1a86", "7523", "", "");
  // Nothing is created at this path, so the open fails for want of a device and the status is 1,
  // not 3.
  const std::string missing = tree.Path("/dev/ttyUSB0");
  const DoctorRun run = RunDoctor(false, {}, {"--root", tree.Root()}, {"TOLV_COM1=" + missing});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(LineWith(run.out, "adapter",
                     "the USB serial adapter QinHeng CH340 (1a86:7523, USB device 1-2) has no tty: "
                     "no driver took it (sudo modprobe ch341; plug it in again)"),
            "")
      << run.out;
  EXPECT_NE(LineWith(run.out, "line",
                     "cannot ask the ECU on " + missing + ": no such device: " + missing +
                         "; the USB serial adapter QinHeng CH340 above has no tty"),
            "")
      << run.out;
  // With no brltty process in the tree, the whole output must be free of the name, hints included.
  EXPECT_EQ(run.out.find("brltty"), std::string::npos) << run.out;
}

// The first line says what was found, and where the line check asks all the
// same: a port the variable or --port names may work without an adapter.
TEST(DoctorTest, WithoutAnAdapterTheFirstLineSaysWhereTheCheckAsksInstead) {
  scratch::SystemTree tree;
  const DoctorRun named = RunDoctor(true, {}, {"--root", tree.Root()});
  EXPECT_EQ(named.status, 0) << named.out;
  std::istringstream lines(named.out);
  std::string first;
  std::getline(lines, first);
  // The simulator picks the path, which the test does not know, so only the text before and after
  // it is compared.
  EXPECT_TRUE(first.starts_with("adapter: no USB serial adapter is plugged in; TOLV_COM1 names "))
      << named.out;
  EXPECT_TRUE(first.ends_with(", where the line check asks")) << named.out;
  // Advice to plug in an adapter would contradict a port that works, as status 0 shows this one
  // does.
  EXPECT_EQ(named.out.find("plug it in"), std::string::npos) << named.out;
  EXPECT_EQ(named.out.find("none of the adapters above"), std::string::npos) << named.out;
  // The simulator keeps its side of the pseudo-terminal open: no holder.
  EXPECT_EQ(LineWith(named.out, "holder", ""), "") << named.out;

  DeafPty pty;
  const DoctorRun given = RunDoctor(false, {}, {"--root", tree.Root(), "--port", pty.Path()});
  EXPECT_EQ(given.status, 3) << given.out;
  // Here the path is known, so the line is compared whole, up to its newline.
  EXPECT_TRUE(given.out.starts_with("adapter: no USB serial adapter is plugged in; --port names " +
                                    pty.Path() + ", where the line check asks\n"))
      << given.out;

  // With neither an adapter, --port nor TOLV_COM1, the first line gives the advice that the named
  // port above must not get.
  const DoctorRun none = RunDoctor(false, {}, {"--root", tree.Root()});
  EXPECT_TRUE(
      none.out.starts_with("adapter: no USB serial adapter is plugged in: plug it in, or "
                           "name the port with TOLV_COM1\n"))
      << none.out;
}

// A port with no path (TOLV_COM1 set but empty), and /dev/null as the port
// with the input from /dev/null too: neither a serial device nor a terminal.
TEST(DoctorTest, APortWithoutAPathOrNotASerialDeviceIsSaidSo) {
  // The text in line must stand in a line of the line check; the text in never must not occur
  // anywhere in the output.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* input;
    const char* line;
    const char* never;
  };
  const Case kCases[] = {
      {"TOLV_COM1 empty",
       {},
       {"TOLV_COM1="},
       "",
       "cannot ask the ECU: TOLV_COM1 is set but empty: set it to the adapter's path, or unset it",
       "cannot ask the ECU on :"},
      {"--port /dev/null",
       {"--port", "/dev/null"},
       {},
       "/dev/null",
       "cannot ask the ECU on /dev/null: /dev/null is not a serial device",
       "terminal"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DoctorRun run = RunDoctor(false, {}, c.args, c.env, c.input);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(LineWith(run.out, "line", c.line), "") << run.out;
    EXPECT_EQ(run.out.find(c.never), std::string::npos) << run.out;
    EXPECT_EQ(LineWith(run.out, "holder", ""), "") << run.out;
  }
  // An empty --port is a usage error with status 2, while an empty TOLV_COM1 in the table above
  // gives 1.
  EXPECT_EQ(RunDoctor(false, {}, {"--port", ""}).status, 2);
}

// A small JSON reader: the value is well formed as a whole; the top
// object's members that are strings or numbers are kept by name.
class Json {
 public:
  // Parses the whole text by recursive descent. Anything but blanks after the outermost value
  // makes Ok() false, so stray output around the JSON is caught.
  explicit Json(const std::string& text) : s_(text) {
    Space();
    ok_ = Value(true) && (Space(), at_ == s_.size());
  }
  bool Ok() const { return ok_; }
  std::map<std::string, std::string> top;

 private:
  void Space() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Skips blanks, then consumes c only if it is next. On a mismatch c stays unread, so callers can
  // try an optional character such as a comma.
  bool Take(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Reads a quoted string and appends its text to out, which must not be null. On success at_
  // stands just behind the closing quote; a text that ends before that quote fails.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    for (; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      // JSON allows no raw control characters in a string; a newline has to be written as an
      // escape.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= s_.size()) return false;
        const char e = s_[at_];
        if (e == 'u') {
          if (at_ + 4 >= s_.size()) return false;
          // From the u this moves to the last of the four digits, and the loop's ++at_ steps past
          // it. The character itself is not added to out.
          at_ += 4;
          continue;
        }
        if (std::string("\"\\/bfnrt").find(e) == std::string::npos) return false;
        out->push_back(e == 'n' ? '\n' : e);
        continue;
      }
      out->push_back(c);
    }
    return false;
  }
  // Reads one value of any kind. A string, number or word also goes to scalar if that is given; an
  // object or array leaves scalar alone, so such a member stands in top with an empty text. Only
  // the constructor passes is_top as true, which keeps nested names, such as the pid of a holder,
  // out of top.
  bool Value(bool is_top, std::string* scalar = nullptr) {
    Space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      // The empty object is settled first, so that inside the loop a member is required after
      // every comma: {"a": 1,} fails when String finds no quote.
      if (Take('}')) return true;
      do {
        std::string name;
        std::string value;
        if (!String(&name) || !Take(':') || !Value(false, &value)) return false;
        if (is_top) top[name] = value;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      if (Take(']')) return true;
      do {
        if (!Value(false)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      std::string text;
      if (!String(&text)) return false;
      if (scalar) *scalar = text;
      return true;
    }
    for (const char* word : {"true", "false", "null"}) {
      // compare stops at the end of s_, so a text cut off inside a word is a mismatch and not a
      // read past the end.
      if (s_.compare(at_, std::strlen(word), word) == 0) {
        at_ += std::strlen(word);
        if (scalar) *scalar = word;
        return true;
      }
    }
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() &&
           (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == 'e' ||
            s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
      ++at_;
    }
    // No character taken means that no kind of value starts here; this is where any other
    // character is refused.
    if (at_ == start) return false;
    // Numbers are kept as written, so a status is compared as the text "4".
    if (scalar) *scalar = s_.substr(start, at_ - start);
    return true;
  }

  std::string s_;
  // Index of the next unread character, shared by all the readers, which only ever move it
  // forward.
  size_t at_ = 0;
  bool ok_ = false;
};

TEST(DoctorTest, JsonHoldsTheSameVerdictAndStatus) {
  struct Case {
    std::vector<std::string> sim_options;
    const char* verdict;
    int status;
  };
  // Each verdict is paired with the exit status that the plain-text tests above expect for the
  // same simulator options.
  const Case kCases[] = {{{}, "answered", 0}, {{"--silent"}, "echo-only", 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.verdict);
    const DoctorRun run = RunDoctor(true, c.sim_options, {"--json"});
    EXPECT_EQ(run.status, c.status);
    const Json json(run.out);
    ASSERT_TRUE(json.Ok()) << run.out;
    EXPECT_EQ(json.top.at("verdict"), c.verdict) << run.out;
    EXPECT_EQ(json.top.at("status"), std::to_string(c.status)) << run.out;
    EXPECT_EQ(json.top.at("program"), "tolv-doctor");
    if (c.status == 0) {
      // Searched in the raw text, which finds the member at any depth, while top knows the
      // outermost object only.
      EXPECT_NE(run.out.find("\"version\": \"V2.15\""), std::string::npos) << run.out;
    }
  }
}

// Every holder of a port, not the first alone, in the JSON as a list.
TEST(DoctorTest, JsonListsEveryHolder) {
  scratch::SystemTree tree;
  DeafPty pty;
  ASSERT_FALSE(pty.Path().empty());
  // This open makes the port refuse the doctor, hence status 1. The holders are looked up under
  // --root, so the list shows the scratch processes and not this one.
  const int held = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
  // The processes as the scratch tree's /proc shows them.
  tree.AddProcess(812, "ModemManager", {pty.Path()});
  // The port is the second file of this process, so a search that stopped at a process's first
  // file would miss it.
  tree.AddProcess(900, "minicom", {"/dev/zero", pty.Path()});
  const DoctorRun run =
      RunDoctor(false, {}, {"--json", "--root", tree.Root(), "--port", pty.Path()});
  close(held);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Json(run.out).Ok()) << run.out;
  EXPECT_NE(run.out.find("\"holders\": [{\"pid\": 812, \"program\": \"ModemManager\"}, "
                         "{\"pid\": 900, \"program\": \"minicom\"}]"),
            std::string::npos)
      << run.out;
}

TEST(DoctorTest, FollowsTheGnuConventions) {
  const DoctorRun help = RunDoctor(false, {}, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tolv-doctor ")) << help.out;
  // The options' texts stand in one column.
  std::istringstream lines(help.out);
  // A set keeps each column once, so a size of 1 means that all the texts line up.
  std::set<size_t> columns;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
    // The search starts behind the indent and takes the first double blank as the end of the
    // option. For "  -x, --xyz   text" it starts at 2, passes the single blank at 5, finds the gap
    // at 11 and puts column 14 in the set.
    const size_t gap = line.find("  ", line.find_first_not_of(' '));
    ASSERT_NE(gap, std::string::npos) << line;
    columns.insert(line.find_first_not_of(' ', gap));
  }
  EXPECT_EQ(columns.size(), 1u) << help.out;
  const DoctorRun version = RunDoctor(false, {}, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("tolv-doctor (TOLV) ")) << version.out;
  // An unknown option and an option without its value both end with the usage status 2.
  EXPECT_EQ(RunDoctor(false, {}, {"--no-such-option"}).status, 2);
  EXPECT_EQ(RunDoctor(false, {}, {"--port"}).status, 2);
}

}  // namespace
}  // namespace e2e
