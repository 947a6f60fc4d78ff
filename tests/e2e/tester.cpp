#include "tests/e2e/tester.h"

namespace e2e {

std::string DoubleRule() {
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "═";
  return rule;
}

::testing::AssertionResult StartWithSim(Terminal& t, const TempDir& dir,
                                        const std::vector<std::string>& sim_options,
                                        const std::vector<std::string>& tolv_args,
                                        const std::vector<std::string>& env) {
  std::vector<std::string> argv{kEcuSimBin};
  argv.insert(argv.end(), sim_options.begin(), sim_options.end());
  argv.insert(argv.end(), {"--stats", dir.File("stats"), "--", kTolvBin});
  argv.insert(argv.end(), tolv_args.begin(), tolv_args.end());
  return t.Start(argv, env);
}

std::map<std::string, double> SimStats(const TempDir& dir) {
  return ReadStats(dir.File("stats"));
}

::testing::AssertionResult WaitForLivePage(Terminal& t) {
  auto on_page = t.WaitForTextAt(1, 24, kLiveCommandLine);
  if (!on_page) return on_page;
  // The first values appear once 0.09 s of ECU time have passed.
  return t.WaitUntil(
      [&] {
        for (int row = 4; row <= 17; ++row) {
          if (t.Text(52, row, 8) == std::string(8, ' ')) return false;
        }
        return true;
      },
      "first values");
}

int EndWithEsc(Terminal& t) {
  t.Press(Key::kEsc);
  if (!t.WaitForText(kHitEnter)) return kNotEnded;
  t.Type("\r");
  return t.WaitExit();
}

}  // namespace e2e
