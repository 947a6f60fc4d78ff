// cmake --install: every file in its place under the prefix, and the
// installed programs running from anywhere.
#include <sys/stat.h>

#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

// `cmake --install` of the build under prefix.
::testing::AssertionResult InstallUnder(const std::string& prefix) {
  const std::vector<std::string> argv = {kCmake, "--install", kBuildDir, "--prefix", prefix};
  const CommandResult r = RunCommand(argv);
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Describe(argv, r);
}

TEST(InstallTest, PutsEveryFileUnderThePrefixAndTheProgramsRunFromAnyDirectory) {
  e2e::TempDir dir;
  const std::string prefix = dir.File("stage");
  ASSERT_TRUE(InstallUnder(prefix));
  for (const std::string& file : kInstalledFiles) {
    struct stat st;
    EXPECT_EQ(stat((prefix + "/" + file).c_str(), &st), 0) << file;
    if (file.starts_with("bin/")) {
      EXPECT_NE(st.st_mode & S_IXOTH, 0u) << file;
    }
  }
  for (const std::string& binary : kInstalledBinaries) {
    EXPECT_TRUE(Hardened(prefix + "/" + binary));
  }
  e2e::Terminal t;
  ASSERT_TRUE(StartInstalled(t, prefix));
  EXPECT_EQ(ShowFaultAndLeave(t), 0);
}

// The tester owns its terminal: it takes the terminal's strings from terminfo
// and uses no curses screen, drawing or key reading of a library's.
TEST(InstallTest, TheTesterUsesNoCursesScreen) {
  e2e::TempDir dir;
  const std::string prefix = dir.File("stage");
  ASSERT_TRUE(InstallUnder(prefix));
  const std::vector<std::string> nm = {"nm", "-D", prefix + "/bin/tolv"};
  const CommandResult symbols = RunCommand(nm);
  ASSERT_EQ(symbols.status, 0) << Describe(nm, symbols);
  for (const char* name :
       {" newterm", " initscr", " doupdate", " wgetch", " wget_wch", " keypad"}) {
    EXPECT_EQ(symbols.out.find(std::string(name) + "\n"), std::string::npos) << name << " in\n"
                                                                             << symbols.out;
  }
  for (const char* name : {" setupterm", " tigetstr", " tiparm"}) {
    EXPECT_NE(symbols.out.find(name), std::string::npos) << name << " in\n" << symbols.out;
  }
}

}  // namespace
}  // namespace install
