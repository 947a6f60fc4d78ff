// The Debian package: its fields and files, and the programs in it run from
// a scratch root it was unpacked into.
#include <map>
#include <sstream>

#include "tests/e2e/recordings.h"
#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

std::string Output(const std::vector<std::string>& argv) {
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.status, 0) << Describe(argv, r);
  return r.out;
}

// tolv_<version>_<arch>.deb, as `make package` names it.
std::string PackagePath() {
  std::string arch = Output({"dpkg", "--print-architecture"});
  if (!arch.empty() && arch.back() == '\n') arch.pop_back();
  return std::string(kPackageDir) + "/tolv_" + kVersion + "_" + arch + ".deb";
}

TEST(PackageTest, NamesItselfItsVersionAndTheLibrariesItNeeds) {
  const std::string deb = PackagePath();
  std::map<std::string, std::string> fields;
  for (const char* field :
       {"Package", "Version", "Depends", "Suggests", "Description", "Maintainer"}) {
    std::string value = Output({"dpkg-deb", "--field", deb, field});
    if (!value.empty() && value.back() == '\n') value.pop_back();
    fields[field] = value;
  }
  EXPECT_EQ(fields["Package"], "tolv");
  EXPECT_EQ(fields["Version"], kVersion);
  EXPECT_TRUE(fields["Description"].starts_with("diagnostic tester for the K5-TR"))
      << fields["Description"];
  for (const char* program : {"tolv-doctor", "ecu-sim", "tolv-plot", "tolv-web"}) {
    EXPECT_NE(fields["Description"].find(program), std::string::npos) << fields["Description"];
  }
  EXPECT_FALSE(fields["Maintainer"].empty());
  // tolv-plot draws with gnuplot, which the tester itself does not need.
  EXPECT_EQ(fields["Suggests"], "gnuplot-nox");
  // Found by dpkg-shlibdeps from what the programs link, each with a version:
  // the terminal's strings come from terminfo alone, no curses library;
  // tolv-web serves its page with Debian's cpp-httplib.
  for (const char* library : {"libc6 (", "libtinfo6 (", "libstdc++6 (", "libcpp-httplib"}) {
    EXPECT_NE(fields["Depends"].find(library), std::string::npos)
        << library << " in " << fields["Depends"];
  }
  EXPECT_EQ(fields["Depends"].find("libncurses"), std::string::npos) << fields["Depends"];
}

TEST(PackageTest, HoldsTheProgramsTheManualPagesAndTheDocsUnderUsr) {
  const std::string listing = Output({"dpkg-deb", "--contents", PackagePath()});
  for (const std::string& file : kInstalledFiles) {
    EXPECT_NE(listing.find(" ./usr/" + file + "\n"), std::string::npos) << file << "\n" << listing;
  }
}

// lintian as the archive runs it on an upload: no error, and no warning
// (a warning a package must live with would stand in its overrides, each with
// its reason; this one needs none).
// The licence a workshop may pass the package on under, in the form
// Debian reads (machine-readable copyright; MIT is called Expat there).
TEST(PackageTest, SaysItsLicence) {
  e2e::TempDir root;
  Output({"dpkg", "-x", PackagePath(), root.Path()});
  const std::string copyright = e2e::Contents(root.File("usr/share/doc/tolv/copyright"));
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted, free of charge"),
            std::string::npos)
      << copyright;
  EXPECT_NE(e2e::Contents(std::string(kSourceDir) + "/LICENSE").find("MIT License"),
            std::string::npos);
  EXPECT_NE(e2e::Contents(std::string(kSourceDir) + "/CMakeLists.txt")
                .find("# SPDX-License-Identifier: MIT\n"),
            std::string::npos);
}

TEST(PackageTest, LintianFindsNoErrorAndNoWarning) {
  const std::vector<std::string> argv = {"lintian",         "--fail-on", "error,warning",
                                         "--display-level", ">=warning", PackagePath()};
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.status, 0) << Describe(argv, r);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  }
}

TEST(PackageTest, ProgramsAreHardenedAndStripped) {
  e2e::TempDir root;
  Output({"dpkg", "-x", PackagePath(), root.Path()});
  const std::string prefix = root.File("usr");
  for (const std::string& binary : kInstalledBinaries) {
    EXPECT_TRUE(Hardened(prefix + "/" + binary));
  }
  const std::string kinds = FileKinds(prefix);
  EXPECT_EQ(kinds.find("not stripped"), std::string::npos) << kinds;
  EXPECT_NE(kinds.find(", stripped"), std::string::npos) << kinds;
}

TEST(PackageTest, ProgramsUnpackedIntoAScratchRootRunToTheLivePageAndOut) {
  e2e::TempDir root;
  Output({"dpkg", "-x", PackagePath(), root.Path()});
  const std::string prefix = root.File("usr");
  EXPECT_EQ(Output({prefix + "/bin/ecu-sim", "--version"}),
            std::string("ecu-sim (TOLV) ") + kVersion + "\n");
  e2e::Terminal t;
  ASSERT_TRUE(StartInstalled(t, prefix));
  EXPECT_EQ(ShowFaultAndLeave(t), 0);
}

}  // namespace
}  // namespace install
