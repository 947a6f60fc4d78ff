// The make rules a newcomer runs: which Debian packages each asks for, and
// `make demo`, plain `make`, `make install/strip`, `make uninstall` and `make
// package` building the programs and nothing else. The package tools are
// stand-ins that say which packages are installed and record what they are
// asked to install.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/tester.h"
#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

const char kBuildPackages[] =
    "cmake g++ pkg-config libncurses-dev libcpp-httplib-dev nlohmann-json3-dev zlib1g-dev";

// Stand-ins for dpkg-query, apt-get and sudo in dir: dpkg-query says a
// package is installed when FAKE_INSTALLED lists it; apt-get writes its
// arguments as a line to FAKE_LOG.
struct PackageTools {
  explicit PackageTools(const e2e::TempDir& dir) : log(dir.File("apt-get.log")) {
    WriteScript(dir.File("dpkg-query"),
                "for a; do package=$a; done\n"
                "case \" $FAKE_INSTALLED \" in\n"
                "  *\" $package \"*) printf 'install ok installed' ;;\n"
                "  *) printf 'unknown ok not-installed' ;;\n"
                "esac\n");
    WriteScript(dir.File("apt-get"), "echo \"$*\" >>\"$FAKE_LOG\"\n");
    WriteScript(dir.File("sudo"), "exec \"$@\"\n");
    make_args = {"DPKG_QUERY=" + dir.File("dpkg-query"), "APT_GET=" + dir.File("apt-get"),
                 "SUDO=" + dir.File("sudo")};
  }

  // The environment for make, with `installed` the packages there are.
  std::vector<std::string> Env(const std::string& installed) const {
    // A make that runs the tests passes its job server on; this one is apart.
    return {"FAKE_INSTALLED=" + installed, "FAKE_LOG=" + log, "MAKEFLAGS", "MAKELEVEL", "MFLAGS"};
  }

  // What apt-get was asked, one line a call.
  std::string Asked() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string log;
  std::vector<std::string> make_args;
};

struct DepsCase {
  const char* target;
  std::string installed;
  std::string asked;  // what apt-get is asked, whole
};

TEST(MakeRulesTest, EachRuleAsksOnlyForThePackagesItNeeds) {
  const std::string all_build = kBuildPackages;
  const DepsCase kCases[] = {
      {"deps-build", "", "update -qq\ninstall -y -qq " + all_build + "\n"},
      {"deps-build", all_build, ""},
      {"deps-build", "cmake g++",
       "update -qq\ninstall -y -qq pkg-config libncurses-dev libcpp-httplib-dev "
       "nlohmann-json3-dev zlib1g-dev\n"},
      {"deps-package", all_build, "update -qq\ninstall -y -qq dpkg-dev file\n"},
      {"deps", all_build,
       "update -qq\ninstall -y -qq libgtest-dev libvterm-dev clang groff-base man-db gnuplot-nox "
       "locales clang-format clang-tidy lintian devscripts chromium fonts-dejavu-core "
       "poppler-utils python3 python3-jsonschema ncurses-term qemu-system-x86 busybox-static udev "
       "dpkg-dev file\n"},
  };
  for (const DepsCase& c : kCases) {
    SCOPED_TRACE(std::string(c.target) + " with [" + c.installed + "] installed");
    e2e::TempDir dir;
    const PackageTools tools(dir);
    std::vector<std::string> argv = {"make", "-s", "-C", kSourceDir, c.target};
    argv.insert(argv.end(), tools.make_args.begin(), tools.make_args.end());
    const CommandResult r = RunCommand(argv, tools.Env(c.installed));
    EXPECT_EQ(r.status, 0) << Describe(argv, r);
    EXPECT_EQ(tools.Asked(), c.asked);
  }
}

TEST(MakeRulesTest, WithoutDpkgTheRulesNameThePackagesAndStop) {
  e2e::TempDir dir;
  const PackageTools tools(dir);
  for (const char* missing : {"DPKG_QUERY=", "APT_GET="}) {
    SCOPED_TRACE(missing);
    std::vector<std::string> argv = {"make", "-s", "-C", kSourceDir, "demo"};
    argv.insert(argv.end(), tools.make_args.begin(), tools.make_args.end());
    argv.push_back(std::string(missing) + dir.File("not-here"));
    argv.push_back("BUILD_DIR=" + dir.File("build"));
    const CommandResult r = RunCommand(argv, tools.Env(""));
    EXPECT_NE(r.status, 0) << Describe(argv, r);
    EXPECT_NE(r.err.find(kBuildPackages), std::string::npos) << Describe(argv, r);
    EXPECT_EQ(tools.Asked(), "");
    struct stat st;
    EXPECT_NE(stat(dir.File("build").c_str(), &st), 0) << "it went on to build";
  }
}

// The test rule makes the locales it starts the tester under when they are
// missing, and leaves those that are there alone; one it cannot make is named.
TEST(MakeRulesTest, TheTestRuleMakesTheLocalesThatAreMissing) {
  e2e::TempDir dir;
  const std::string log = dir.File("localedef.log");
  WriteScript(dir.File("localedef"), "echo \"$*\" >>\"" + log + "\"\n");
  WriteScript(dir.File("sudo"), "exec \"$@\"\n");
  std::vector<std::string> argv = {"make",
                                   "-s",
                                   "-C",
                                   kSourceDir,
                                   "test-locales",
                                   "SKIP_DEPS=1",
                                   "LOCALEDEF=" + dir.File("localedef"),
                                   "SUDO=" + dir.File("sudo"),
                                   "TEST_LOCALES=C.UTF-8 xx_XX.UTF-8"};
  const CommandResult r = RunCommand(argv, {"MAKEFLAGS", "MAKELEVEL", "MFLAGS"});
  EXPECT_EQ(r.status, 0) << Describe(argv, r);
  std::ifstream in(log);
  std::stringstream asked;
  asked << in.rdbuf();
  EXPECT_EQ(asked.str(), "-i xx_XX -f UTF-8 xx_XX.UTF-8\n");
  EXPECT_NE(r.err.find("the locale xx_XX.UTF-8 could not be made"), std::string::npos)
      << Describe(argv, r);
}

// The cache entry `name` of a build directory, or empty.
std::string CacheEntry(const std::string& build, const std::string& name) {
  std::ifstream in(build + "/CMakeCache.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name + ":")) return line.substr(line.find('=') + 1);
  }
  return "";
}

TEST(MakeRulesTest, HelpListsTheRules) {
  const std::vector<std::string> argv = {"make", "-s", "-C", kSourceDir, "help"};
  const CommandResult r = RunCommand(argv, {"MAKEFLAGS", "MAKELEVEL", "MFLAGS"});
  ASSERT_EQ(r.status, 0) << Describe(argv, r);
  for (const char* rule :
       {"make ", "make demo ", "make install ", "make install/strip ", "make uninstall ",
        "make package ", "make test ", "make build ", "make fuzz ", "make format ",
        "make format-check ", "make lint ", "make clean "}) {
    EXPECT_NE(r.out.find(std::string("\n") + rule), std::string::npos) << rule << "\n" << r.out;
  }
}

// Every file under dir but the folders, by its path below dir.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) files.push_back(it->path().string().substr(dir.size()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(MakeRulesTest, DemoMakeInstallUninstallAndPackageBuildOnlyTheProgramsOnTheBuildBasics) {
  e2e::TempDir dir;
  const PackageTools tools(dir);
  const std::string build = dir.File("build");
  std::vector<std::string> make = {"make", "-C", kSourceDir, "JOBS=2", "BUILD_DIR=" + build};
  make.insert(make.end(), tools.make_args.begin(), tools.make_args.end());
  const std::vector<std::string> env = tools.Env(kBuildPackages);

  // make demo, as a newcomer meets it: the build, then the tester against
  // the simulated ECU with its stored faults.
  std::vector<std::string> demo = make;
  demo.push_back("demo");
  e2e::Terminal t;
  ASSERT_TRUE(t.Start(demo, env));
  ASSERT_TRUE(t.WaitForTextAt(1, 24, e2e::kLiveCommandLine, e2e::Millis(280000)));
  ASSERT_TRUE(e2e::WaitForLivePage(t));
  t.Type("F");
  for (const char* fault : {" 21   LoECT", " 14   HiMap", " 53   N_RFI", "178   MR_o"}) {
    EXPECT_TRUE(t.WaitForText(fault));
  }
  t.Press(e2e::Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, e2e::kLiveCommandLine));
  EXPECT_EQ(e2e::EndWithEsc(t), 0);
  EXPECT_EQ(tools.Asked(), "") << "make demo asked for packages beyond the build basics";
  EXPECT_EQ(CacheEntry(build, "BUILD_TESTING"), "OFF");
  struct stat st;
  EXPECT_NE(stat((build + "/tests").c_str(), &st), 0) << "make demo built tests";

  // Plain make: the programs and their manual pages, no test, no package asked for.
  const CommandResult built = RunCommand(make, env);
  ASSERT_EQ(built.status, 0) << Describe(make, built);
  EXPECT_EQ(tools.Asked(), "") << "make asked for packages beyond the build basics";
  EXPECT_EQ(CacheEntry(build, "BUILD_TESTING"), "OFF");
  EXPECT_NE(stat((build + "/tests").c_str(), &st), 0) << "make built tests";

  // make install/strip with PREFIX and DESTDIR, from the same build; then
  // make uninstall takes away all it put down, the folders of its own too.
  const std::string dest = dir.File("dest");
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dest + "/opt").c_str(), 0755), 0);
  std::ofstream(dest + "/opt/not-ours") << "a file the install does not own\n";
  const std::vector<std::string> before = FilesUnder(dest);
  std::vector<std::string> install = make;
  install.insert(install.end(), {"install/strip", "PREFIX=/opt/tolv", "DESTDIR=" + dest});
  const CommandResult installed = RunCommand(install, env);
  ASSERT_EQ(installed.status, 0) << Describe(install, installed);
  for (const std::string& file : kInstalledFiles) {
    EXPECT_EQ(stat((dest + "/opt/tolv/" + file).c_str(), &st), 0) << file;
  }
  const std::string kinds = FileKinds(dest + "/opt/tolv");
  EXPECT_EQ(kinds.find("not stripped"), std::string::npos) << kinds;
  std::vector<std::string> uninstall = make;
  uninstall.insert(uninstall.end(), {"uninstall", "PREFIX=/opt/tolv", "DESTDIR=" + dest});
  const CommandResult uninstalled = RunCommand(uninstall, env);
  ASSERT_EQ(uninstalled.status, 0) << Describe(uninstall, uninstalled);
  for (const std::string& file : kInstalledFiles) {
    EXPECT_NE(stat((dest + "/opt/tolv/" + file).c_str(), &st), 0) << file << " is still there";
  }
  EXPECT_EQ(FilesUnder(dest), before);
  EXPECT_NE(stat((dest + "/opt/tolv/share/doc/tolv").c_str(), &st), 0);
  const std::string listed = std::to_string(kInstalledFiles.size());
  const std::string manifest = build + "/install_manifest.txt";
  EXPECT_NE(uninstalled.out.find("removed " + listed + " of the " + listed + " files listed in " +
                                 manifest + "\n"),
            std::string::npos)
      << Describe(uninstall, uninstalled);
  // Under a DESTDIR that holds none of them: said so, and status 1.
  for (const std::string& where : {dest, dir.File("elsewhere")}) {
    std::vector<std::string> again = make;
    again.insert(again.end(), {"uninstall", "PREFIX=/opt/tolv", "DESTDIR=" + where});
    const CommandResult none = RunCommand(again, env);
    // The rule ends with status 1; make says so, and ends with its own 2.
    EXPECT_NE(none.err.find("uninstall] Error 1"), std::string::npos) << Describe(again, none);
    EXPECT_EQ(none.status, 2) << Describe(again, none);
    EXPECT_NE(none.err.find("make uninstall: none of the " + listed + " files listed in " +
                            manifest + " is under DESTDIR=" + where + ": nothing removed\n"),
              std::string::npos)
        << Describe(again, none);
  }

  // make package: the .deb, with the package tools it needs asked for.
  std::vector<std::string> package = make;
  package.push_back("package");
  const CommandResult packaged = RunCommand(package, env);
  ASSERT_EQ(packaged.status, 0) << Describe(package, packaged);
  EXPECT_NE(packaged.out.find(build + "/tolv_" + kVersion + "_"), std::string::npos)
      << Describe(package, packaged);
  EXPECT_EQ(tools.Asked(), "update -qq\ninstall -y -qq dpkg-dev file\n");
  EXPECT_NE(stat((build + "/tests").c_str(), &st), 0) << "make package built tests";
}

}  // namespace
}  // namespace install
