// The udev rule shipped with the tester: every line one udev reads, and the
// lasting fixes in it.
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

// The rule's lines, comments and blank lines left out.
std::vector<std::string> RuleLines() {
  std::ifstream in(std::string(kSourceDir) + "/udev/60-tolv.rules");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// Each `KEY{attr}op"value"` of a line, as udev(7) writes them, or a failure.
std::vector<std::string> Pairs(const std::string& line) {
  static const std::regex kPair(
      R"re(^(ACTION|SUBSYSTEMS?|DRIVERS?|KERNELS?|(ATTRS?|ENV)\{[A-Za-z_]+\}|SYMLINK|GROUP|MODE)(==|!=|\+=|:=|=)"[^"]*"$)re");
  std::vector<std::string> pairs;
  std::istringstream parts(line);
  for (std::string pair; std::getline(parts, pair, ',');) {
    pair.erase(0, pair.find_first_not_of(' '));
    EXPECT_TRUE(std::regex_match(pair, kPair)) << "\"" << pair << "\" in " << line;
    // A match compares (==, !=); an assignment sets (=, +=, :=). Only the
    // assignable keys may be set.
    const bool assigns =
        pair.find("==") == std::string::npos && pair.find("!=") == std::string::npos;
    const bool assignable = pair.starts_with("ATTR{") || pair.starts_with("ENV{") ||
                            pair.starts_with("SYMLINK") || pair.starts_with("GROUP") ||
                            pair.starts_with("MODE");
    EXPECT_EQ(assigns, assignable) << pair;
    pairs.push_back(pair);
  }
  return pairs;
}

bool Holds(const std::vector<std::string>& pairs, const std::vector<std::string>& wanted) {
  for (const std::string& w : wanted) {
    if (std::find(pairs.begin(), pairs.end(), w) == pairs.end()) return false;
  }
  return true;
}

TEST(UdevRuleTest, EveryLineIsOneUdevReadsAndTheLastingFixesAreThere) {
  const std::vector<std::string> lines = RuleLines();
  ASSERT_FALSE(lines.empty());
  bool tty = false;
  bool latency = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> pairs = Pairs(line);
    tty = tty || Holds(pairs, {R"(SUBSYSTEM=="tty")", R"(SYMLINK+="tolv")", R"(GROUP="dialout")",
                               R"(ENV{ID_MM_DEVICE_IGNORE}="1")"});
    latency = latency || Holds(pairs, {R"(SUBSYSTEM=="usb-serial")", R"(DRIVER=="ftdi_sio")",
                                       R"(ATTR{latency_timer}="1")"});
  }
  EXPECT_TRUE(tty) << "no tty line with /dev/tolv, dialout and ModemManager's ignore flag";
  EXPECT_TRUE(latency) << "no usb-serial line that sets ftdi_sio's latency timer";
  // Where the installed udev can check a rule file itself, it must find it clean.
  const CommandResult help = RunCommand({"udevadm", "verify", "--help"});
  if (help.status == 0) {
    const std::vector<std::string> argv = {"udevadm", "verify",
                                           std::string(kSourceDir) + "/udev/60-tolv.rules"};
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 0) << Describe(argv, r);
  }
}

}  // namespace
}  // namespace install
