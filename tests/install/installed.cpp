#include "tests/install/installed.h"

#include <cstdlib>

#include "tests/e2e/tester.h"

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

}  // namespace install
