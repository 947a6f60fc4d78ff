// tolv-report: a session's report made anew from its folder, at any time.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recordings/session.h"
#include "recordings/workshop.h"
#include "report/remake.h"

namespace {

// Kept apart from the statuses RunRemake returns, 0 and 1, so a script can tell a mistyped command
// from a session that could not be read or a page that could not be written.
constexpr int kUsageStatus = 2;

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: tolv-report SESSION_DIR [-o FILE] [--lang ru|en] [--save] [FACT OPTIONS]\n"
      "Makes the report of a session anew from SESSION_DIR/session.json alone, by default\n"
      "into the session's report (SESSION_DIR/report.html), replacing it only once the new\n"
      "page is written whole.\n"
      "\n"
      "  -o, --output FILE  write the page to FILE instead (- for standard output)\n"
      "  -l, --lang ru|en   the page's language (default: TOLV_REPORT_LANG, else ru)\n"
      "  -s, --save         keep the facts given below in session.json too\n"
      "      --model TEXT     the vehicle's make and model\n"
      "      --plate TEXT     its number plate\n"
      "      --vin VIN        its VIN: 17 digits and capital letters, no I, O or Q\n"
      "      --mileage TEXT   its mileage\n"
      "      --customer TEXT  the customer\n"
      "      --job TEXT       the job number\n"
      "      --remarks TEXT   remarks for the customer\n"
      "  -h, --help     print this text and end\n"
      "      --version  print the version and end\n"
      "\n"
      "A fact not given comes from session.json, else from its TOLV_VEHICLE_ variable; the\n"
      "workshop's facts from session.json, else from $XDG_CONFIG_HOME/tolv/workshop.\n"
      "Exit status: 0 the page was written, 1 no readable session.json (or one of a newer\n"
      "schema) or the page could not be written, 2 a command-line error.\n",
      to);
}

// Ends the process itself, so callers need no return after it. It is called from ReadOptions
// alone, before RunRemake has opened anything, so a command-line error leaves the session's folder
// as it was.
[[noreturn]] void UsageError(const std::string& why) {
  std::fprintf(stderr, "tolv-report: %s\nTry 'tolv-report --help' for more information.\n",
               why.c_str());
  std::exit(kUsageStatus);
}

// Turns the command line into a Remake, or ends the process for --help, --version and errors. An
// option given twice keeps its last value, since each case simply assigns.
report::Remake ReadOptions(int argc, char** argv) {
  // Numbered from 1000, beyond any character, because getopt_long hands back these values and the
  // short letters through the same int: kVin is 1002 and can't collide with 'v'.
  enum { kModel = 1000, kPlate, kVin, kMileage, kCustomer, kJob, kRemarks, kVersion };
  const option kLong[] = {{"output", required_argument, nullptr, 'o'},
                          {"lang", required_argument, nullptr, 'l'},
                          {"save", no_argument, nullptr, 's'},
                          {"model", required_argument, nullptr, kModel},
                          {"plate", required_argument, nullptr, kPlate},
                          {"vin", required_argument, nullptr, kVin},
                          {"mileage", required_argument, nullptr, kMileage},
                          {"customer", required_argument, nullptr, kCustomer},
                          {"job", required_argument, nullptr, kJob},
                          {"remarks", required_argument, nullptr, kRemarks},
                          {"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, kVersion},
                          {nullptr, 0, nullptr, 0}};
  report::Remake r;
  std::string why;
  // Read before the options, so that --lang overwrites what the environment chose. A value refused
  // here ends the run with status 2 before any option is looked at.
  if (!recordings::ReportLanguageFromEnvironment(&r.language, &why)) UsageError(why);
  // A fact left empty here means "not given" to FillFacts and to the save step, so --plate ""
  // leaves the record's plate standing.
  recordings::VehicleFacts& v = r.given.vehicle;
  // Keeps getopt_long from printing its own messages; UsageError prints the only one.
  opterr = 0;
  for (;;) {
    const int previous = optind;
    // The leading colon makes a missing value come back as ':' instead of '?', which lets the
    // switch tell it from an unknown option.
    const int c = getopt_long(argc, argv, ":o:l:sh", kLong, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? argv[previous] : "";
    switch (c) {
      case 'o':
        r.output = optarg;
        break;
      case 'l':
        if (!recordings::LanguageNamed(optarg, &r.language)) {
          UsageError(std::string("--lang ") + optarg + ": the report is in ru or en");
        }
        break;
      case 's':
        r.save = true;
        break;
      case kModel:
        // Stored as typed, like the other free-text facts; RunRemake and FillFacts make them
        // printable when they use them.
        v.model = optarg;
        break;
      case kPlate:
        v.plate = optarg;
        break;
      case kVin:
        // A refused VIN stops the run here, whereas one from the environment only earns a note.
        // Nothing later checks the option again.
        if (!recordings::CheckVin(optarg, &why))
          UsageError(std::string("--vin ") + optarg + ": " + why);
        v.vin = optarg;
        break;
      case kMileage:
        v.mileage = optarg;
        break;
      case kCustomer:
        v.customer = optarg;
        break;
      case kJob:
        v.job = optarg;
        break;
      case kRemarks:
        v.remarks = optarg;
        break;
      case 'h':
        Usage(stdout);
        std::exit(0);
      case kVersion:
        std::printf("tolv-report (TOLV) %s\n", TOLV_VERSION);
        std::exit(0);
      case ':':
        // The option itself: the last word taken, wherever the others went.
        UsageError(std::string(argv[optind - 1]) + ": needs a value");
      default:
        UsageError("unknown option " + given);
    }
  }
  // GNU getopt_long has by now moved the operands behind the options, so optind stands at the
  // first operand. For "tolv-report -s DIR", argc is 3 and optind 2; taking the folder makes it 3,
  // and nothing is left over.
  if (optind >= argc) UsageError("no session folder given");
  r.folder = argv[optind++];
  if (optind < argc) UsageError(std::string("unexpected argument \"") + argv[optind] + "\"");
  return r;
}

}  // namespace

// RunRemake only collects its text, and the two strings are written here once it is done. With "-o
// -" the page travels in out while notes go to err, so redirected output holds the page alone.
int main(int argc, char** argv) {
  const report::Remake remake = ReadOptions(argc, argv);
  std::string out, err;
  const int status = report::RunRemake(remake, &out, &err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
