// cmake --install: every file in its place under the prefix, and the
// installed programs running from anywhere.
#include <sys/stat.h>

#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

TEST(InstallTest, PutsEveryFileUnderThePrefixAndTheProgramsRunFromAnyDirectory) {
  e2e::TempDir dir;
  const std::string prefix = dir.File("stage");
  const std::vector<std::string> argv = {kCmake, "--install", kBuildDir, "--prefix", prefix};
  const CommandResult r = RunCommand(argv);
  ASSERT_EQ(r.status, 0) << Describe(argv, r);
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

}  // namespace
}  // namespace install
