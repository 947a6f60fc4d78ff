// The checks of tolv-doctor: the adapters and what stands in their way, read
// under the system root, and one identification exchange on the port.
#include "doctor/checks.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <set>

#include "doctor/report.h"
#include "link/echo_match.h"
#include "link/frame.h"
#include "link/reply_check.h"
#include "serial/adapters.h"
#include "serial/com_table.h"
#include "serial/device_words.h"
#include "serial/line_probe.h"
#include "serial/system_root.h"
#include "text/json_text.h"

namespace doctor {

namespace {

// The line as the tester runs it.
constexpr uint32_t kBaud = 38400;
// A timer of up to 2 ms costs the live page little.
constexpr int kQuietTimerMs = 2;
// The echo of the frame and the answer: 09, checksum, 8 data bytes.
constexpr size_t kEchoAndAnswer = 6 + 2 + tolv::link::kIdentDataBytes;
// How long the answer may take: the tester's read window is 110-165 ms; an
// adapter that holds bytes for its latency timer needs more.
constexpr int kAnswerWaitMs = 400;

const char* const kStopBrltty =
    "unless a braille display is in use, stop it: sudo systemctl stop brltty-udev.service "
    "brltty.service; sudo systemctl mask brltty-udev.service (or sudo apt remove brltty), then "
    "plug the adapter in again";

// Leaves the fields and the verbatim list untouched; callers with single facts to report add them
// afterwards.
Finding Make(const std::string& check, const std::string& text) {
  Finding f;
  f.check = check;
  f.text = text;
  return f;
}

// Asks for reading and writing together, as the line needs both. access goes by the real user id
// and does not open the device, so the check itself does not disturb the line.
bool MayOpen(const std::string& path) {
  return access(path.c_str(), R_OK | W_OK) == 0;
}

std::string UsbId(const std::string& vendor, const std::string& product) {
  return vendor + ":" + product;
}

// Builds one sentence from the parts that are known. An adapter without description or driver
// reads like "/dev/ttyUSB0 (ttyUSB0): 1234:5678, driver none; you may open it". A negative
// latency_ms means there is no timer value to show: the text leaves it out, while the field still
// carries the number.
Finding AdapterFinding(const serial::SerialAdapter& a) {
  std::string text = a.path + " (" + a.name + "): ";
  if (!a.description.empty()) text += a.description + ", ";
  text += UsbId(a.vendor, a.product) + ", driver " + (a.driver.empty() ? "none" : a.driver);
  if (a.latency_ms >= 0) text += ", latency timer " + std::to_string(a.latency_ms) + " ms";
  if (!a.usb_serial) text += ", an ACM device (the tester never takes one by itself)";
  const bool may_open = MayOpen(a.path);
  text += may_open ? "; you may open it" : "; " + serial::PermissionProblem(a.path);
  // With the limit at 2 ms, a timer of 16 gets the advice, while 1, 2 and the negative "no value"
  // do not.
  if (a.latency_ms > kQuietTimerMs) {
    text +=
        "; the timer costs the live page readings: the udev rule 60-tolv.rules sets it to 1 "
        "ms at every plug, or until the next plug: echo 1 | sudo tee " +
        serial::UnderSystemRoot("/sys/bus/usb-serial/devices/" + a.name + "/latency_timer");
  }
  Finding f = Make("adapter", text);
  f.fields = {{"path", a.path},
              {"tty", a.name},
              {"vendor", a.vendor},
              {"product", a.product},
              {"description", a.description},
              {"driver", a.driver},
              {"usb_serial", a.usb_serial ? "true" : "false"},
              {"may_open", may_open ? "true" : "false"},
              {"latency_ms", std::to_string(a.latency_ms)}};
  // These values already read as bare JSON, true, false or a number, unlike the plain strings
  // beside them. A field added here must hold text of that kind.
  f.verbatim = {"usb_serial", "may_open", "latency_ms"};
  return f;
}

// Compares the text exactly with the device path and the by-id path. Links are not resolved, so
// another link to the same device does not count as naming the adapter.
bool NamesAdapter(const std::string& path, const std::vector<serial::SerialAdapter>& adapters) {
  for (const serial::SerialAdapter& a : adapters) {
    if (a.path == path || a.by_id == path) return true;
  }
  return false;
}

Finding PortFinding(int port, const serial::PortChoice& choice) {
  const std::string com = "COM" + std::to_string(port);
  std::string text;
  switch (choice.reason) {
    // The remark about "the adapters above" is added only when there are adapters and none of them
    // matches; with an empty list it would point at nothing.
    case serial::PortReason::kVariable:
      text = choice.variable + " names " + choice.path +
             (choice.adapters.empty() || NamesAdapter(choice.path, choice.adapters)
                  ? ""
                  : ", none of the adapters above");
      break;
    case serial::PortReason::kEmptyVariable:
      text = choice.variable + " is set but empty: set it to the adapter's path, or unset it";
      break;
    case serial::PortReason::kDefault:
      text = choice.variable + " is not set: " + com + " is " + choice.path + ", the default";
      break;
    case serial::PortReason::kOnlyAdapter:
      text = choice.variable + " is not set: " + com + " is " + choice.path +
             ", the only USB serial adapter";
      break;
  }
  Finding f = Make("ports", text);
  f.fields = {{"port", com}, {"path", choice.path}};
  return f;
}

// The holders of path as one finding; `what` says what it means. None when
// no process has it open.
std::vector<Finding> Holders(const std::string& path, const std::string& what) {
  std::vector<Finding> findings;
  const std::vector<serial::DeviceHolder> holders = serial::DeviceHolders(path);
  if (holders.empty()) return findings;
  Finding f = Make("holder", path + " is held by " + serial::HoldersText(holders) + ": " + what);
  // Becomes a JSON array such as [{"pid": 812, "program": "cat"}, {"pid": 901, "program":
  // "screen"}]. The empty list picks the opening bracket for the first holder and a comma for
  // later ones, which relies on the early return above: with no holders there would be no bracket
  // to close. Program names pass through JsonString because they may contain quotes or
  // backslashes.
  std::string list;
  for (const serial::DeviceHolder& h : holders) {
    list += std::string(list.empty() ? "[" : ", ") + "{\"pid\": " + std::to_string(h.pid) +
            ", \"program\": " + text::JsonString(h.program) + "}";
  }
  f.fields = {{"path", path}, {"holders", list + "]"}};
  f.verbatim = {"holders"};
  findings.push_back(f);
  return findings;
}

}  // namespace

// Reports the adapters first, then the ports, since the port texts refer to "the adapters above".
// The port and port_given arguments only change the wording when no adapter is found; the COM1 and
// COM2 findings and the suggestion follow the port choices alone.
std::vector<Finding> CheckAdapters(const std::string& port, bool port_given) {
  const std::vector<serial::SerialAdapter> adapters = serial::SerialAdapters();
  std::vector<Finding> findings;
  const serial::PortChoice& com1 = serial::ComPortChoice(1);
  if (adapters.empty()) {
    // Said as found, with where the line check asks all the same: a port
    // named by the variable or --port may well work without one.
    const std::string none = com1.without_tty.empty()
                                 ? "no USB serial adapter is plugged in"
                                 : "no USB serial adapter with a tty is plugged in";
    // The given --port is tested before the variable, so when both are there the text names the
    // port from the option.
    if (port_given) {
      findings.push_back(
          Make("adapter", none + "; --port names " + port + ", where the line check asks"));
    } else if (com1.reason == serial::PortReason::kVariable) {
      findings.push_back(Make("adapter", none + "; " + com1.variable + " names " + com1.path +
                                             ", where the line check asks"));
    } else {
      findings.push_back(Make("adapter", none + ": plug it in, or name the port with TOLV_COM1"));
    }
  }
  for (const serial::SerialAdapter& a : adapters) findings.push_back(AdapterFinding(a));
  findings.push_back(PortFinding(1, com1));
  const serial::PortChoice& com2 = serial::ComPortChoice(2);
  // COM2 is mentioned only when something other than the default chose it; COM1 is always
  // reported.
  if (com2.reason != serial::PortReason::kDefault) findings.push_back(PortFinding(2, com2));
  // A suggestion when neither variable leads to an adapter that is there.
  if (!adapters.empty() && !NamesAdapter(com1.path, adapters) &&
      !NamesAdapter(com2.path, adapters)) {
    // The first adapter is only the fallback. With ttyACM0 listed before ttyUSB0, the loop moves
    // the pick to ttyUSB0 if that one is a USB serial adapter; with ACM devices alone the first of
    // them is suggested. The caller condition guarantees the list is not empty, which front()
    // needs.
    const serial::SerialAdapter* pick = &adapters.front();
    for (const serial::SerialAdapter& a : adapters) {
      if (a.usb_serial) {
        pick = &a;
        break;
      }
    }
    Finding f = Make("ports", "suggested: TOLV_COM1=" + pick->path + " tolv");
    f.fields = {{"suggested", "TOLV_COM1=" + pick->path}};
    findings.push_back(f);
  }
  return findings;
}

// Goes by the converters that have no tty: with none of them the result is empty, even while
// brltty runs.
std::vector<Finding> CheckBrltty() {
  std::vector<Finding> findings;
  const int pid = serial::RunningProgram("brltty");
  const bool installed = serial::BrlttyInstalled();
  for (const serial::ConverterWithoutTty& c : serial::ConvertersWithoutTty()) {
    const std::string adapter = "the USB serial adapter " + c.description + " (" +
                                UsbId(c.vendor, c.product) + ", USB device " + c.usb +
                                ") has no tty";
    Finding f;
    // Being installed is enough to name brltty, as its rules may have taken the adapter although
    // no process is left. Without either sign the finding is filed under "adapter" and explains
    // the missing driver instead.
    if (pid > 0 || installed) {
      f = Make("brltty", adapter + ", and brltty is " +
                             (pid > 0 ? "running (pid " + std::to_string(pid) + ")"
                                      : std::string("installed")) +
                             ": its rules take such adapters for braille displays; " + kStopBrltty);
    } else {
      f = Make("adapter", adapter + ": " + serial::NoDriverTookIt(c));
    }
    f.fields = {{"usb", c.usb}, {"vendor", c.vendor}, {"product", c.product}};
    findings.push_back(f);
  }
  return findings;
}

// Yields one finding for each adapter that udev does not tell ModemManager to ignore, and nothing
// when it is not running. With two adapters and one marked to be ignored, one finding results.
std::vector<Finding> CheckModemManager() {
  std::vector<Finding> findings;
  const int pid = serial::RunningProgram("ModemManager");
  if (pid <= 0) return findings;
  for (const serial::SerialAdapter& a : serial::SerialAdapters()) {
    if (serial::ModemManagerIgnores(a)) continue;
    Finding f = Make("modemmanager",
                     "ModemManager (pid " + std::to_string(pid) +
                         ") is running, and udev does "
                         "not tell it to leave " +
                         a.name +
                         " alone (no ID_MM_DEVICE_IGNORE): it probes a new serial port with modem "
                         "commands and holds it meanwhile; install the udev rule 60-tolv.rules "
                         "(see tolv(1)), or stop it: sudo systemctl stop ModemManager");
    f.fields = {{"tty", a.name}, {"pid", std::to_string(pid)}};
    f.verbatim = {"pid"};
    findings.push_back(f);
  }
  return findings;
}

std::vector<Finding> CheckHolders(const std::string& port) {
  std::vector<Finding> findings;
  for (const serial::SerialAdapter& a : serial::SerialAdapters()) {
    // The port under test is left to PortHolders, so its holders are not reported twice with
    // different advice. Both names are compared because the port may be given by its device path
    // or its by-id path.
    if (a.path == port || a.by_id == port) continue;
    for (Finding& f : Holders(a.path,
                              "two programs on one line split its bytes; end it before "
                              "the tester runs")) {
      findings.push_back(f);
    }
  }
  return findings;
}

std::vector<Finding> PortHolders(const std::string& port, bool in_use) {
  // Tested before the pseudo-terminal case, so a port that is in use has its holders named even
  // when it is a pseudo-terminal.
  if (in_use) return Holders(port, "the tester cannot have the port while it runs; end it first");
  // The far side of a pseudo-terminal is its master: whoever keeps the other
  // side open (ecu-sim, a terminal) keeps it alive, and reads no wire.
  if (serial::IsPseudoTerminal(port)) return {};
  return Holders(port,
                 "it has the port open, and two programs on one line split its bytes; end it "
                 "before the tester runs");
}

// The numbers go out in the "status" field, and no verdict maps to 2. The return behind the switch
// treats a value outside the enumerators as a bad answer, and VerdictName falls back the same way;
// a new verdict needs a case in both.
int VerdictStatus(Verdict v) {
  switch (v) {
    case Verdict::kAnswered:
      return 0;
    case Verdict::kUnusable:
      return 1;
    case Verdict::kNothing:
      return 3;
    case Verdict::kEchoOnly:
      return 4;
    case Verdict::kBadAnswer:
      return 5;
  }
  return 5;
}

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kAnswered:
      return "answered";
    case Verdict::kUnusable:
      return "unusable";
    case Verdict::kNothing:
      return "nothing";
    case Verdict::kEchoOnly:
      return "echo-only";
    case Verdict::kBadAnswer:
      return "bad-answer";
  }
  return "bad-answer";
}

// Works on bytes alone and opens nothing, so an exchange can be judged from any pair of sent frame
// and received bytes. It separates the echo from what follows it, picks the answer and turns the
// outcome into a verdict with its text.
LineCheck JudgeExchange(const std::string& port, const std::string& frame,
                        const std::string& received) {
  tolv::link::EchoState echo;
  tolv::link::ForgetEcho(echo);
  // The sent frame is loaded as the expected echo before any received byte is looked at: on a
  // single-wire line the adapter hears its own request first.
  for (char c : frame) tolv::link::AddEcho(echo, static_cast<uint8_t>(c));
  tolv::link::BehindEcho behind;
  // Each byte is first matched against the echo, and that verdict tells CollectAnswer how to treat
  // the byte. The loop ends early once CollectAnswer returns true.
  for (char c : received) {
    int matched = 0;
    const tolv::link::EchoVerdict v =
        tolv::link::TakeEchoByte(echo, static_cast<uint8_t>(c), &matched);
    if (tolv::link::CollectAnswer(behind, v, static_cast<uint8_t>(c))) break;
  }
  // The wanted length is the data plus two bytes, the leading 09 and the checksum: 8 + 2 = 10.
  const std::string answer = tolv::link::ChooseAnswer(behind, tolv::link::kIdentDataBytes + 2);
  LineCheck check;
  const std::string asked = "asked the ECU for its identification on " + port + " (38400 8N1): ";
  std::string text;
  std::string version;
  // The first case that fits wins, so the order matters. An incomplete echo is judged before the
  // answer, because bytes without the echo say more about the wiring than about the ECU; only a
  // complete echo makes a missing answer mean "echo only", and only an existing answer is put to
  // JudgeReply.
  if (received.empty()) {
    check.verdict = Verdict::kNothing;
    text =
        "nothing came back, not even the echo: not a single-wire K-line adapter, or not "
        "connected to the diagnostic line (is it powered?)";
  } else if (tolv::link::EchoLeft(echo) > 0) {
    check.verdict = Verdict::kNothing;
    text = std::to_string(received.size()) +
           " bytes came back, but not the echo of what was sent: not a single-wire K-line "
           "adapter, or not connected to the diagnostic line";
  } else if (answer.empty()) {
    check.verdict = Verdict::kEchoOnly;
    text =
        "the echo came back, but no answer: is the ignition on, and is the diagnostic wire "
        "on the right pin?";
  } else if (tolv::link::JudgeReply(answer, tolv::link::kIdentDataBytes) ==
             tolv::link::ReplyVerdict::kPassed) {
    // Data is unpacked only after the reply has passed its checks. The shift binds tighter than
    // the or: bytes 04 01 02 00 give 4 | 1 << 8 = 260 and 2 | 0 << 8 = 2, hence "V260.2".
    std::array<uint8_t, tolv::link::kIdentDataBytes> data{};
    tolv::link::StoreData(answer, data, tolv::link::kIdentDataBytes);
    // As the header shows it: the first two words, low byte first.
    version =
        "V" + std::to_string(data[0] | data[1] << 8) + "." + std::to_string(data[2] | data[3] << 8);
    check.verdict = Verdict::kAnswered;
    text = "the ECU answered: K5-TR " + version;
  } else {
    check.verdict = Verdict::kBadAnswer;
    text = "an answer came back but failed its checks (" + std::to_string(answer.size()) +
           " bytes): a noisy line, or an adapter that drops bytes";
  }
  check.finding = Make("line", asked + text);
  // bytes_back counts everything received, echo included, so a full exchange of 6 + 10 bytes shows
  // 16.
  check.finding.fields = {{"port", port},
                          {"verdict", VerdictName(check.verdict)},
                          {"status", std::to_string(VerdictStatus(check.verdict))},
                          {"bytes_back", std::to_string(received.size())}};
  check.finding.verbatim = {"status", "bytes_back"};
  // The version is filled in only for a passed answer, so the field is absent, not empty, for the
  // other verdicts.
  if (!version.empty()) check.finding.fields["version"] = version;
  return check;
}

// Only a port that opened leads to JudgeExchange; any other result of the open becomes kUnusable
// with the probe's reason. A port in use is marked separately in in_use, since its verdict and
// status are the same as for other failures.
LineCheck CheckLine(const std::string& port) {
  const std::string frame = tolv::link::RequestFrame(tolv::link::kFnIdent, 0, 0, 0);
  // Asks for 16 bytes, echo and answer together. At 38400 Bd with 10 bits a byte they take about 4
  // ms on the wire, so nearly all of the 400 ms is room for the ECU and the adapter's timer.
  const serial::ProbeResult probe =
      serial::ProbeLine(port, kBaud, frame, kEchoAndAnswer, kAnswerWaitMs);
  if (probe.open == serial::SerialOpen::kOk) return JudgeExchange(port, frame, probe.received);
  LineCheck check;
  check.verdict = Verdict::kUnusable;
  check.in_use = probe.open == serial::SerialOpen::kInUse;
  std::string why = probe.why;
  // The converters without a tty have their own lines above.
  if (const std::vector<serial::ConverterWithoutTty> lost = serial::ConvertersWithoutTty();
      !lost.empty() && why.starts_with("no such device")) {
    // The hint hangs on the probe's wording: it is added only when the reason starts with "no such
    // device", so a change to that text would silently drop it. Only the first such converter is
    // named, even when there are several.
    why += "; the USB serial adapter " + lost.front().description + " above has no tty";
  }
  check.finding = Make("line", "cannot ask the ECU on " + port + ": " + why);
  check.finding.fields = {{"port", port},
                          {"verdict", VerdictName(check.verdict)},
                          {"status", std::to_string(VerdictStatus(check.verdict))}};
  check.finding.verbatim = {"status"};
  return check;
}

// Gives the same kind of result as a failed CheckLine without probing anything: the port field is
// empty, and there is no bytes_back because nothing was exchanged.
LineCheck NoPortToAsk(const std::string& why) {
  LineCheck check;
  check.verdict = Verdict::kUnusable;
  check.finding = Make("line", "cannot ask the ECU: " + why);
  check.finding.fields = {{"port", ""},
                          {"verdict", VerdictName(check.verdict)},
                          {"status", std::to_string(VerdictStatus(check.verdict))}};
  check.finding.verbatim = {"status"};
  return check;
}

}  // namespace doctor
