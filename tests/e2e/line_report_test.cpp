// The diagnosis of the line after the end, as the user meets it: the tester
// ends, its terminal is back as it was, and the lines stand below on the
// user's screen, where the shell's prompt comes next.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <fstream>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "tests/scratch/system_tree.h"

namespace e2e {
namespace {

constexpr const char* kNothingBackTail =
    ", not even the echo of what was sent: is the adapter connected to the diagnostic line and "
    "powered? (an adapter without echo is not a single-wire K-line adapter)";
constexpr const char* kEchoesOnly =
    "tolv: the line echoed every frame but the ECU never answered: is the ignition on, and is "
    "the diagnostic wire on the right pin?";
constexpr const char* kFailedTail = "%): the line is noisy or the adapter drops bytes";
constexpr const char* kPressCtrlBreak = " press ctrl-Break to Exit ";

// Text with every run of spaces one space.
std::string OneSpaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

// The screen as one text, row after row, each run of spaces one space: a
// note the tester broke at a space, with its next line indented, reads on
// unbroken.
std::string Joined(const Terminal& t) {
  std::string text;
  for (int row = 1; row <= t.GetSize().rows; ++row) text += t.Row(row);
  return OneSpaced(text);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// After the end: the terminal is the user's again, and these lines, in this
// order, are the only ones from the tester.
::testing::AssertionResult NotesAfterTheEnd(Terminal& t, const std::vector<std::string>& lines) {
  if (t.AltScreen()) return ::testing::AssertionFailure() << "still on the tester's screen";
  if (!lines.empty()) {
    auto shown = t.WaitUntil(
        [&] { return Joined(t).find(OneSpaced(lines.back())) != std::string::npos; }, lines.back());
    if (!shown) return shown;
  }
  const std::string screen = Joined(t);
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = screen.find(OneSpaced(line), from);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << line << "\" in order\n" << t.Dump();
    }
    from = at + OneSpaced(line).size();
  }
  // Broken at spaces, every line within the 80 columns: a row the terminal
  // had to wrap is one word alone, too long for any line.
  for (int row = 1; row < t.GetSize().rows; ++row) {
    const std::string text = t.Row(row);
    const std::string next = t.Row(row + 1);
    const bool wrapped = text.back() != ' ' && next.front() != ' ' && !next.starts_with("tolv:");
    const size_t word = text.find_first_not_of(' ', 5);
    if (wrapped && word != std::string::npos && text.find(' ', word) != std::string::npos) {
      return ::testing::AssertionFailure() << "a word broken at row " << row << "\n" << t.Dump();
    }
  }
  if (Count(screen, "tolv: ") != lines.size()) {
    return ::testing::AssertionFailure() << "other lines from the tester\n" << t.Dump();
  }
  return ::testing::AssertionSuccess();
}

// Waits until the peer has read `bytes` more from the line: the tester's
// attempts, each a frame of 6. The tester writes nothing meanwhile, so the
// count is looked at in slices.
::testing::AssertionResult WaitForAttempts(Terminal& t, const std::function<long long()>& read,
                                           long long bytes) {
  const long long from = read();
  if (PumpUntil(
          t, [] {}, [&] { return read() >= from + bytes; }, kTimeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no " << bytes << " bytes of attempts\n" << t.Dump();
}

// Ctrl-C once the tester has tried to connect for a while and judged at
// least two answers, then ENTER: status 255. `meanwhile` brings the line to
// the state the case wants first.
::testing::AssertionResult GiveUpConnecting(
    Terminal& t, const std::function<long long()>& read,
    const std::function<void()>& meanwhile = [] {}) {
  auto trying = t.WaitForTextAt(1, 4, kPressCtrlBreak);
  if (!trying) return trying;
  meanwhile();
  auto attempts = WaitForAttempts(t, read, 3 * 6);
  if (!attempts) return attempts;
  t.Type("\x03");
  auto prompt = t.WaitForText(kHitEnter);
  if (!prompt) return prompt;
  t.Type("\r");
  const int status = t.WaitExit();
  if (status != 255) return ::testing::AssertionFailure() << "status " << status;
  return ::testing::AssertionSuccess();
}

// A peer on the far side of a pseudo-terminal that takes whatever the tester
// sends and sends nothing back, not even the echo: an adapter without echo,
// or one not wired to the line. It holds the slave open too, so that its
// side never hangs up between testers.
class DeafPeer {
 public:
  DeafPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~DeafPeer() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  DeafPeer(const DeafPeer&) = delete;
  DeafPeer& operator=(const DeafPeer&) = delete;

  const std::string& Path() const { return path_; }
  // Takes what the tester has sent so far, throws it away and returns how
  // many bytes that makes in all.
  long long Drain() {
    uint8_t buf[256];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) heard_ += n;
    return heard_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  long long heard_ = 0;
};

TEST(LineReportTest, APeerWithoutEchoGetsTheNothingCameBackLine) {
  DeafPeer peer;
  ASSERT_FALSE(peer.Path().empty());
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + peer.Path()}));
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return peer.Drain(); }));
  EXPECT_TRUE(
      NotesAfterTheEnd(t, {"tolv: nothing came back on " + peer.Path() + kNothingBackTail}));
}

TEST(LineReportTest, ASilentEcuGetsTheEchoedEveryFrameLine) {
  Terminal t;
  ASSERT_TRUE(t.Start(UnderSimulator({"--silent"}, {kTolvBin})));
  // The terminal's program is the simulator: what it reads is the line.
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return BytesRead(t.Pid()); }));
  EXPECT_TRUE(NotesAfterTheEnd(t, {kEchoesOnly}));
}

TEST(LineReportTest, ACleanRunEndedWithEscLeavesNothing) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(NotesAfterTheEnd(t, {}));
}

// The requests whose answers the tester weighs, as the simulated ECU counted
// them: identification, status, fault memory, log reads.
double WeighedRequests(std::map<std::string, double>& stats) {
  return stats["ident"] + stats["status"] + stats["fault_read"] + stats["log_read"];
}

// "N of M answers failed their checks (P%)": N and M, or -1 when the line is
// not on the screen.
std::pair<long, long> FailedOf(const Terminal& t) {
  const std::string screen = Joined(t);
  const size_t at = screen.find("tolv: ");
  long n = -1;
  long m = -1;
  if (at == std::string::npos ||
      std::sscanf(screen.c_str() + at, "tolv: %ld of %ld answers failed", &n, &m) != 2) {
    return {-1, -1};
  }
  return {n, m};
}

// Every answer altered: the ECU is never identified, and every answer the
// tester weighed failed.
TEST(LineReportTest, AnEcuWhoseAnswersAllFailGetsTheFailedLine) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--corrupt", "1"}));
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return BytesRead(t.Pid()); }));
  ASSERT_TRUE(t.WaitUntil([&] { return FailedOf(t).first >= 0; }, "the failed line"));
  const auto [failed, weighed] = FailedOf(t);
  EXPECT_EQ(failed, weighed);
  EXPECT_TRUE(
      NotesAfterTheEnd(t, {"tolv: " + std::to_string(failed) + " of " + std::to_string(weighed) +
                           " answers failed their checks (100" + kFailedTail}));
  auto stats = SimStats(dir);
  // Ctrl-C may end the last identification before its answer is weighed.
  EXPECT_LE(weighed, stats["ident"]);
  EXPECT_GE(weighed, stats["ident"] - 1);
}

// Pumps the live page until its Time row has moved twenty times: some 200
// log reads and more. False when it did not within the test's time.
bool WatchTwentyRedraws(Terminal& t) {
  std::string last_time = t.Text(52, 4, 8);
  int moves = 0;
  return PumpUntil(
      t,
      [&] {
        const std::string time = t.Text(52, 4, 8);
        if (time != last_time) ++moves;
        last_time = time;
      },
      [&] { return moves >= 20; }, kTimeout);
}

// A fifth of the answers altered on the live page: too many for a clean run.
// Each altered answer fails its check; of those the ECU altered, only the
// answers to StLOG and the farewell are not weighed.
TEST(LineReportTest, ANoisyLineGetsTheFailedLineWithTheCountsTheEcuSaw) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--no-pacing", "--corrupt", "0.2"}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(WatchTwentyRedraws(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  ASSERT_TRUE(t.WaitUntil([&] { return FailedOf(t).first >= 0; }, "the failed line"));
  const auto [failed, weighed] = FailedOf(t);
  auto stats = SimStats(dir);
  EXPECT_EQ(weighed, WeighedRequests(stats));
  EXPECT_GE(weighed, 100);
  // A good answer may still come too late on a machine under load.
  EXPECT_LE(failed, stats["corrupted"] + static_cast<double>(weighed / 50));
  EXPECT_GE(failed, stats["corrupted"] - stats["log_start"] - stats["farewell"]);
  EXPECT_GT(failed * 100, weighed * 5);
  EXPECT_TRUE(NotesAfterTheEnd(t, {"tolv: " + std::to_string(failed) + " of " +
                                   std::to_string(weighed) + " answers failed their checks ("}));
  EXPECT_NE(Joined(t).find(kFailedTail), std::string::npos) << t.Dump();
}

// Answers that come 80 ms after their frame, well inside the read window of
// 110-165 ms, are taken like any other: the live page shows its values, and
// after a run long enough to be weighed no answer has failed. A window a
// tick shorter (55-110 ms) would lose about half of them.
TEST(LineReportTest, AnswersComingLateButInsideTheReadWindowAreTaken) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--no-pacing", "--late-answer", "0.3,80"}));
  ASSERT_TRUE(WaitForLivePage(t));
  // The simulator reads the frames of some 110 requests more.
  ASSERT_TRUE(WaitForAttempts(
      t, [&] { return BytesRead(t.Pid()); }, 110 * 6));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(NotesAfterTheEnd(t, {}));
  auto stats = SimStats(dir);
  EXPECT_GE(WeighedRequests(stats), 100);
  EXPECT_GE(stats["late"], 10);
}

// A byte put into an answer changes no sum when it is a 00; the answer is
// refused for its length (or, on the live page, for the byte ahead of the
// next echo) and counted as failed: in the trace's end comment and in the
// diagnosis after the end.
TEST(LineReportTest, AnswersRefusedForTheirLengthAreCountedAsFailed) {
  TempDir dir;
  Terminal t;
  const std::string trace = dir.File("run.trace");
  ASSERT_TRUE(
      StartWithSim(t, dir, {"--no-pacing", "--insert-byte", "0.1"}, {}, {"TOLV_TRACE=" + trace}));
  ASSERT_TRUE(WaitForLivePage(t));
  ASSERT_TRUE(WatchTwentyRedraws(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  ASSERT_TRUE(t.WaitUntil([&] { return FailedOf(t).first >= 0; }, "the failed line"));
  const auto [failed, weighed] = FailedOf(t);
  auto stats = SimStats(dir);
  EXPECT_EQ(weighed, WeighedRequests(stats));
  EXPECT_GE(weighed, 100);
  // Every answer with a byte put in fails, but those of requests that weigh
  // nothing (the log start, the farewell); a good answer may still come too
  // late on a machine under load.
  EXPECT_GE(failed, stats["inserted"] - stats["log_start"] - stats["farewell"]);
  EXPECT_LE(failed, stats["inserted"] + static_cast<double>(weighed / 50));
  std::ifstream in(trace);
  std::string line, end;
  while (std::getline(in, line)) {
    if (line.starts_with("# end ")) end = line;
  }
  EXPECT_NE(end.find(" answers_failed=" + std::to_string(failed) + " "), std::string::npos) << end;
  EXPECT_TRUE(NotesAfterTheEnd(t, {"tolv: " + std::to_string(failed) + " of " +
                                   std::to_string(weighed) + " answers failed their checks ("}));
}

// A fault bit that comes and goes makes fault reads disagree, which is the
// ECU's doing, not the line's: counted apart in the trace, and no failed
// answers in the notes (here none at all).
TEST(LineReportTest, AFlickeringFaultIsNoFailedAnswer) {
  TempDir dir;
  Terminal t;
  const std::string trace = dir.File("run.trace");
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "114", "--flicker", "114,0.5"}, {},
                           {"TOLV_TRACE=" + trace}));
  ASSERT_TRUE(WaitForLivePage(t));
  // The fault memory read again and again: F, then F5 in the list or ENTER
  // in the no-faults box, each time the page has read it twice or more.
  const auto shown = [&] {
    return t.Find("Выборка ошибок").has_value() || t.Find("Ошибки отсутствуют").has_value();
  };
  t.Type("f");
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(t.WaitUntil(shown, "the list or the box"));
    if (t.Find("Ошибки отсутствуют")) {
      t.Type("\r");
    } else {
      t.Press(Key::kF5);
    }
    ASSERT_TRUE(WaitForAttempts(
        t, [&] { return BytesRead(t.Pid()); }, 2 * 6));
  }
  ASSERT_TRUE(t.WaitUntil(shown, "the list or the box"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(NotesAfterTheEnd(t, {}));
  EXPECT_GT(SimStats(dir)["flickered"], 0);
  const std::string end = Lines(trace).back();
  EXPECT_NE(end.find(" answers_failed=0 "), std::string::npos) << end;
  EXPECT_EQ(end.find(" fault_reads_disagreed=0 "), std::string::npos) << end;
}

// An ECU that answers every log read with 09 09 alone: the live page stands
// blank, and the notes say why.
TEST(LineReportTest, LogReadsAnsweredWithoutDataAreNamed) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--empty-answer", "log,1"}));
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  // Each read waits out its window, as no answer ends it.
  ASSERT_TRUE(WaitForAttempts(
      t, [&] { return BytesRead(t.Pid()); }, 30 * 6));
  EXPECT_EQ(t.Text(52, 5, 8), std::string(8, ' '));
  EXPECT_EQ(EndWithEsc(t), 0);
  ASSERT_TRUE(t.WaitForText("log reads without data"));
  const std::string screen = Joined(t);
  long n = -1;
  long m = -1;
  const size_t at = screen.find("tolv: the ECU answered ");
  ASSERT_NE(at, std::string::npos) << t.Dump();
  ASSERT_EQ(std::sscanf(screen.c_str() + at, "tolv: the ECU answered %ld of %ld log reads", &n, &m),
            2);
  EXPECT_EQ(n, m);
  EXPECT_GE(n, 25);
  EXPECT_TRUE(NotesAfterTheEnd(
      t, {"tolv: the ECU answered " + std::to_string(n) + " of " + std::to_string(m) +
          " log reads without data (09 09 alone): their values stood blank"}));
}

// An ECU that answers its identification with 09 09 alone is never taken
// for identified; the notes say what it answered.
TEST(LineReportTest, AnIdentificationWithoutDataIsNamed) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--empty-answer", "ident,1"}));
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return BytesRead(t.Pid()); }));
  ASSERT_TRUE(t.WaitForText("never with its version"));
  const std::string screen = Joined(t);
  long n = -1;
  const size_t at = screen.find("tolv: the ECU answered its identification ");
  ASSERT_NE(at, std::string::npos) << t.Dump();
  ASSERT_EQ(std::sscanf(screen.c_str() + at, "tolv: the ECU answered its identification %ld", &n),
            1);
  EXPECT_GE(n, 1);
  EXPECT_TRUE(
      NotesAfterTheEnd(t, {"tolv: the ECU answered its identification " + std::to_string(n) +
                           " times, never with its version: only 09 09, an answer without data"}));
}

// The adapter pulled out and plugged back while the tester tries to connect
// to an ECU that never answers. It goes late enough for the tester to have
// opened it even on a slow, busy machine.
TEST(LineReportTest, AnAdapterThatWentAwayIsCounted) {
  TempDir dir;
  const std::string link = dir.File("adapter");
  Simulator sim;
  ASSERT_TRUE(
      sim.Start({"--silent", "--link", link, "--vanish-after", "6", "--return-after", "1"}));
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + link}));
  const auto read = [&] { return BytesRead(sim.Pid()); };
  ASSERT_TRUE(GiveUpConnecting(t, read, [&] {
    ASSERT_TRUE(WaitForAttempts(t, read, 6));
    ASSERT_TRUE(PathExists(link)) << "the line went before the tester tried it";
    ASSERT_TRUE(PumpUntil(
        t, [] {}, [&] { return !PathExists(link); }, kTimeout))
        << "the adapter was not pulled out";
    ASSERT_TRUE(PumpUntil(
        t, [] {}, [&] { return PathExists(link); }, kTimeout))
        << "the adapter was not plugged back";
  }));
  // The absence is named as such, how long and how often; its seconds are
  // the reopen's, about once a second.
  EXPECT_TRUE(NotesAfterTheEnd(t, {kEchoesOnly, "tolv: the adapter was gone for "}));
  EXPECT_NE(Joined(t).find(OneSpaced(
                ", once (pulled out, a loose cable or a power dip): nothing was sent meanwhile")),
            std::string::npos)
      << t.Dump();
  EXPECT_EQ(sim.Stop(), 0);
}

// Without TOLV_COM1, COM1 is the one USB serial converter the system shows
// (here a scratch tree's sysfs, whose by-id link leads to the simulated ECU).
TEST(LineReportTest, WithoutTolvCom1TheOnlyUsbSerialAdapterIsCom1) {
  scratch::SystemTree tree;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--no-pacing"}));
  scratch::UsbTty ftdi;
  ftdi.device = sim.LinePath();
  tree.AddUsbTty(ftdi);
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_SYSTEM_ROOT=" + tree.Root()}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(t.Row(1).substr(0, std::string(kHeader).size()), kHeader);
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(NotesAfterTheEnd(t, {}));
  EXPECT_EQ(sim.Stop(), 0);
}

// Two converters: COM1 stays the default, and after a run that never worked
// the notes say so and list both.
TEST(LineReportTest, WithTwoAdaptersCom1IsTheDefaultAndTheNotesListThem) {
  scratch::SystemTree tree;
  DeafPeer peer;
  ASSERT_FALSE(peer.Path().empty());
  tree.Link("/dev/ttyS0", peer.Path());
  scratch::UsbTty ftdi;
  scratch::UsbTty ch340;
  ch340.name = "ttyUSB1";
  ch340.driver = "ch341";
  ch340.vendor = "1a86";
  ch340.product = "7523";
  ch340.maker = "QinHeng";
  ch340.model = "USB Serial";
  ch340.serial = "";
  ch340.usb = "1-2";
  const std::string first = tree.AddUsbTty(ftdi);
  const std::string second = tree.AddUsbTty(ch340);
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_SYSTEM_ROOT=" + tree.Root()}));
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return peer.Drain(); }));
  const std::string com1 = tree.Path("/dev/ttyS0");
  EXPECT_TRUE(NotesAfterTheEnd(
      t, {"tolv: nothing came back on " + com1 + kNothingBackTail,
          "tolv: COM1 was " + com1 +
              ", the default: TOLV_COM1 is not set, and 2 USB serial adapters are present",
          "tolv: adapters present:", "tolv:   " + first + " (ttyUSB0, FTDI FT232R USB UART)",
          "tolv:   " + second + " (ttyUSB1, QinHeng USB Serial)",
          "tolv: set TOLV_COM1=PATH to choose one, or run tolv-doctor to check the adapters and "
          "the line"}));
}

// TOLV_COM1 names a port on which nothing came back while an adapter sits
// under /dev/serial/by-id: the notes name it and suggest tolv-doctor.
TEST(LineReportTest, NothingBackOnTheNamedPortNamesTheAdaptersThatArePresent) {
  scratch::SystemTree tree;
  DeafPeer peer;
  ASSERT_FALSE(peer.Path().empty());
  const std::string adapter = tree.AddUsbTty(scratch::UsbTty{});
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=" + peer.Path(), "TOLV_SYSTEM_ROOT=" + tree.Root()}));
  ASSERT_TRUE(GiveUpConnecting(t, [&] { return peer.Drain(); }));
  EXPECT_TRUE(NotesAfterTheEnd(
      t, {"tolv: nothing came back on " + peer.Path() + kNothingBackTail,
          "tolv: COM1 was " + peer.Path() + ", as TOLV_COM1 says",
          "tolv: adapters present:", "tolv:   " + adapter + " (ttyUSB0, FTDI FT232R USB UART)",
          "tolv: set TOLV_COM1=PATH to choose the port, or run tolv-doctor to check the adapters "
          "and the line"}));
}

// A ttyACM device alone is never taken: a raised DTR resets many such boards.
TEST(LineReportTest, ATtyAcmDeviceAloneIsNeverCom1) {
  scratch::SystemTree tree;
  DeafPeer board;
  ASSERT_FALSE(board.Path().empty());
  scratch::UsbTty acm;
  acm.name = "ttyACM0";
  acm.bus = "usb";
  acm.driver = "cdc_acm";
  acm.device = board.Path();
  tree.AddUsbTty(acm);
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_SYSTEM_ROOT=" + tree.Root()}));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  const std::string screen = Joined(t);
  EXPECT_NE(screen.find("Port 1 not found"), std::string::npos) << t.Dump();
  EXPECT_NE(screen.find("no such device: " + tree.Path("/dev/ttyS0")), std::string::npos)
      << t.Dump();
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
  EXPECT_EQ(board.Drain(), 0) << "the board was written to";
}

// An FTDI adapter that is COM1 by itself, and a CH340 without its tty. The
// adapter's node leads to `device`, or, with none, is missing (its driver
// let it go): the port never opens.
struct TwoConverters {
  scratch::SystemTree tree;
  std::string by_id;
  explicit TwoConverters(const std::string& device) {
    scratch::UsbTty ftdi;
    ftdi.device = device;
    by_id = tree.AddUsbTty(ftdi);
    tree.AddUsbDevice("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "1a86", "7523", "", "");
  }
  // How COM1 came to its path, as the notes after the end say it.
  std::vector<std::string> PortNotes(const std::string& became_of_ch340) const {
    return {"tolv: COM1 was " + by_id +
                ", the only USB serial adapter present (TOLV_COM1 is not "
                "set)",
            "tolv: adapters present:", "tolv:   " + by_id + " (ttyUSB0, FTDI FT232R USB UART)",
            "tolv:   QinHeng CH340 (1a86:7523, USB device 1-2) without a tty: " + became_of_ch340,
            "tolv: set TOLV_COM1=PATH to choose the port, or run tolv-doctor to check the adapters "
            "and the line"};
  }
};

constexpr const char* kNoDriver = "no driver took it (sudo modprobe ch341; plug it in again)";

// The tester on the system, its port never opened: "Port 1 not found", ENTER,
// status 1, and the notes, the CH340's with `became_of_ch340`.
::testing::AssertionResult NeverOpened(Terminal& t, const TwoConverters& system,
                                       const std::string& became_of_ch340) {
  auto started = t.Start({kTolvBin}, {"TOLV_SYSTEM_ROOT=" + system.tree.Root()});
  if (!started) return started;
  auto prompt = t.WaitForText(kHitEnter);
  if (!prompt) return prompt;
  t.Type("\r");
  if (const int status = t.WaitExit(); status != 1) {
    return ::testing::AssertionFailure() << "status " << status;
  }
  std::vector<std::string> notes = {"tolv: Port 1 not found"};
  for (const std::string& line : system.PortNotes(became_of_ch340)) notes.push_back(line);
  return NotesAfterTheEnd(t, notes);
}

// The notes on which device COM1 was and why are the same whether the port
// opened and nothing answered, or it never opened; brltty, which is neither
// installed nor running, is not named.
TEST(LineReportTest, APortThatNeverOpenedGetsTheNotesOfALineThatNeverAnswered) {
  {
    SCOPED_TRACE("opened, nothing back");
    DeafPeer peer;
    ASSERT_FALSE(peer.Path().empty());
    const TwoConverters system(peer.Path());
    Terminal t;
    ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_SYSTEM_ROOT=" + system.tree.Root()}));
    ASSERT_TRUE(GiveUpConnecting(t, [&] { return peer.Drain(); }));
    std::vector<std::string> notes = {"tolv: nothing came back on " + system.by_id +
                                      kNothingBackTail};
    for (const std::string& line : system.PortNotes(kNoDriver)) notes.push_back(line);
    EXPECT_TRUE(NotesAfterTheEnd(t, notes));
    EXPECT_EQ(Joined(t).find("brltty"), std::string::npos) << t.Dump();
  }
  {
    SCOPED_TRACE("never opened");
    const TwoConverters system("");
    Terminal t;
    ASSERT_TRUE(NeverOpened(t, system, kNoDriver));
    EXPECT_EQ(Joined(t).find("brltty"), std::string::npos) << t.Dump();
  }
}

// Where brltty runs, the converter without its tty is said to be its, by
// the reason below "Port 1 not found" and by the notes alike.
TEST(LineReportTest, APortThatNeverOpenedBesideBrlttyNamesIt) {
  const TwoConverters system("");
  system.tree.AddProcess(4242, "brltty", {});
  Terminal t;
  EXPECT_TRUE(NeverOpened(t, system, "brltty (pid 4242) may have taken it (see tolv-doctor)"));
}

}  // namespace
}  // namespace e2e
