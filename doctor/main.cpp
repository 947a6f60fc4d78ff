// tolv-doctor: checks the laptop and the adapter before the engine, and asks
// the ECU once.
#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doctor/checks.h"
#include "doctor/report.h"
#include "serial/serial.h"
#include "serial/system_root.h"

namespace {

// What the command line asked for. An empty port with port_given false leaves the choice to main,
// and an empty root leaves the system root as it is.
struct Options {
  std::string port;  // --port, else the tester's COM1
  bool port_given = false;
  std::string root;  // --root, else "/"
  bool json = false;
};

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: tolv-doctor [--port PATH] [--json] [--root DIR]\n"
      "Checks the serial adapters and what stands in their way (brltty, ModemManager,\n"
      "groups, other programs holding a port), then asks the ECU for its identification\n"
      "once on the port the tester would use, at 38400 8N1.\n"
      "\n"
      "      --port PATH  ask the ECU on PATH instead of the tester's COM1\n"
      "      --json       print the findings as one JSON object\n"
      "      --root DIR   read sysfs, /dev, /proc, udev's database and /etc/group under DIR\n"
      "  -h, --help       print this text and end\n"
      "      --version    print the version and end\n"
      "\n"
      "Exit status: 0 the ECU answered, 1 the port cannot be used, 2 a command-line error,\n"
      "3 nothing came back, 4 the echo but no answer, 5 an answer that failed its checks.\n",
      to);
}

// Ends the program with status 2, which no verdict uses, so a script can tell a mistyped command
// from a failed check. As it never returns, the cases below that call it last need no break.
[[noreturn]] void UsageError(const std::string& why) {
  std::fprintf(stderr, "tolv-doctor: %s\nTry 'tolv-doctor --help' for more information.\n",
               why.c_str());
  std::exit(doctor::kUsageStatus);
}

Options ReadOptions(int argc, char** argv) {
  // The values start at 1000, above any character, so they cannot collide with 'h', ':' or '?'
  // from getopt_long.
  enum { kPort = 1000, kJson, kRoot, kVersion };
  const option kLong[] = {
      {"port", required_argument, nullptr, kPort}, {"json", no_argument, nullptr, kJson},
      {"root", required_argument, nullptr, kRoot}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
  Options o;
  // Silences getopt's own messages, as UsageError prints them; the leading colon in ":h" makes a
  // missing value come back as ':' rather than '?'.
  opterr = 0;
  for (;;) {
    // The call moves optind on, so the index is kept from before it to name the argument in an
    // error: a final --port without a path gives "--port: needs a value".
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":h", kLong, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? argv[previous] : "";
    switch (c) {
      case kPort:
        o.port = optarg;
        o.port_given = true;
        // Refused here, so that an empty port in main can only come from ComPortPath.
        if (o.port.empty()) UsageError("--port: needs a path");
        break;
      case kJson:
        o.json = true;
        break;
      case kRoot:
        o.root = optarg;
        break;
      // Ends at once, so options after --help are not looked at, while a wrong one before it is
      // still an error.
      case 'h':
        Usage(stdout);
        std::exit(0);
      case kVersion:
        std::printf("tolv-doctor (TOLV) %s\n", TOLV_VERSION);
        std::exit(0);
      case ':':
        UsageError(given + ": needs a value");
      default:
        UsageError("unknown option " + given);
    }
  }
  if (optind < argc) UsageError(std::string("unexpected argument \"") + argv[optind] + "\"");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  // Set before the port is looked up and the checks run, since none of them is handed the root.
  if (!options.root.empty()) serial::SetSystemRoot(options.root);
  const std::string port = options.port_given ? options.port : serial::ComPortPath(1);
  std::vector<doctor::Finding> findings = doctor::CheckAdapters(port, options.port_given);
  for (auto check : {doctor::CheckBrltty, doctor::CheckModemManager}) {
    for (doctor::Finding& f : check()) findings.push_back(f);
  }
  for (doctor::Finding& f : doctor::CheckHolders(port)) findings.push_back(f);
  // An empty TOLV_COM1 leaves no path to ask on.
  const doctor::LineCheck line =
      port.empty() ? doctor::NoPortToAsk(serial::ComPortProblem(1)) : doctor::CheckLine(port);
  // Who else has the port open, once the check has let it go; a port that
  // could not be opened for another reason has none worth naming.
  if (line.in_use || line.verdict != doctor::Verdict::kUnusable) {
    for (doctor::Finding& f : doctor::PortHolders(port, line.in_use)) findings.push_back(f);
  }
  // Added last, though PortHolders ran after the check, because the reports keep this order.
  findings.push_back(line.finding);
  const std::string report = options.json ? doctor::JsonReport(findings, line.verdict, TOLV_VERSION)
                                          : doctor::TextReport(findings);
  std::fputs(report.c_str(), stdout);
  // The verdict alone sets the status: a brltty finding with an answering ECU still ends with 0.
  return doctor::VerdictStatus(line.verdict);
}
