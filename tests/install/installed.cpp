#include "tests/install/installed.h"

#include <cstdlib>

#include "tests/e2e/tester.h"
#include "tests/install/command.h"

namespace install {

::testing::AssertionResult StartInstalled(e2e::Terminal& t, const std::string& prefix) {
  const char* path = std::getenv("PATH");
  const std::string bin = prefix + "/bin";
  return t.Start({"env", "-C", "/", "ecu-sim", "--faults", "3", "--", "tolv"},
                 {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
}

int ShowFaultAndLeave(e2e::Terminal& t) {
  if (!e2e::WaitForLivePage(t)) return e2e::kNotEnded;
  t.Type("F");
  if (!t.WaitForText(" 13   LoMap")) return e2e::kNotEnded;
  t.Press(e2e::Key::kEsc);
  if (!t.WaitForTextAt(1, 24, e2e::kLiveCommandLine)) return e2e::kNotEnded;
  return e2e::EndWithEsc(t);
}

std::string FileKinds(const std::string& prefix) {
  std::string kinds;
  for (const std::string& binary : kInstalledBinaries) {
    const std::vector<std::string> argv = {"file", "-b", prefix + "/" + binary};
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 0) << Describe(argv, r);
    kinds += binary + ": " + r.out;
  }
  return kinds;
}

::testing::AssertionResult Hardened(const std::string& path) {
  // Debian's build flags give no control flow protection (x86's CET), and its
  // C library's start files carry none, so no program linked here can show
  // it: hardening-check is told not to ask for it. Everything else it checks
  // must be there: PIE, the stack protector, the checked string and memory
  // functions, read-only relocations bound at start.
  const std::vector<std::string> argv = {"hardening-check", "--nocfprotection", path};
  const CommandResult r = RunCommand(argv);
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(argv, r);
}

}  // namespace install
