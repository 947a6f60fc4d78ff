// What the install tests share: where the build is, the files an install
// puts down, and the installed programs run as a user runs them.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace install {

inline constexpr const char* kSourceDir = TOLV_SOURCE_DIR;
inline constexpr const char* kBuildDir = TOLV_BUILD_DIR;
inline constexpr const char* kManDir = TOLV_MAN_DIR;
inline constexpr const char* kPackageDir = TOLV_PACKAGE_DIR;
inline constexpr const char* kVersion = TOLV_VERSION;
inline constexpr const char* kCmake = CMAKE_BIN;

// Every file an install puts under its prefix.
inline const std::vector<std::string> kInstalledFiles = {
    "bin/tolv",
    "bin/ecu-sim",
    "bin/tolv-plot",
    "bin/tolv-doctor",
    "bin/tolv-web",
    "bin/tolv-report",
    "share/man/man1/tolv.1.gz",
    "share/man/man1/ecu-sim.1.gz",
    "share/man/man1/tolv-plot.1.gz",
    "share/man/man1/tolv-doctor.1.gz",
    "share/man/man1/tolv-web.1.gz",
    "share/man/man1/tolv-report.1.gz",
    "share/doc/tolv/README.md",
    "share/doc/tolv/session-1.schema.json",
    "share/doc/tolv/60-tolv.rules",
    "share/doc/tolv/copyright",
    "share/doc/tolv/changelog.gz",
};

// The compiled programs among them.
inline const std::vector<std::string> kInstalledBinaries = {
    "bin/tolv", "bin/ecu-sim", "bin/tolv-doctor", "bin/tolv-web", "bin/tolv-report"};

// What `file` says of each program under prefix/bin, one line each (", stripped" or ", not
// stripped" among its words).
std::string FileKinds(const std::string& prefix);

// Success when hardening-check finds every protection the distribution's own
// build flags give in the program at path.
::testing::AssertionResult Hardened(const std::string& path);

// Starts `ecu-sim --faults 3 -- tolv` on t from the root directory, with
// prefix/bin first on PATH, as a user runs the installed programs.
::testing::AssertionResult StartInstalled(e2e::Terminal& t, const std::string& prefix);

// With StartInstalled's programs: the live page, the fault list with fault 3
// (code 13, LoMap), back, and out with ESC and ENTER; the exit status.
int ShowFaultAndLeave(e2e::Terminal& t);

}  // namespace install
