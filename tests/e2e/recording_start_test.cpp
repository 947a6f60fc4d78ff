// The recordings start all or nothing, as a user meets it: a start refused
// for one of them (a read-only folder, two variables naming one file) leaves
// every file there as it was and no session folder behind, and a report
// written over an old one on a full disk leaves the old one whole.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/disks.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The tester under the simulator with its stderr (its one line, the notes
// after the end) going to err.
std::vector<std::string> TolvWithNotesTo(const std::string& err) {
  return UnderSimulator({}, {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", kTolvBin, err});
}

// Starts the tester with env and expects it refused: status 1, nothing drawn,
// and err holding one line.
void ExpectRefused(const TempDir& dir, const std::vector<std::string>& env,
                   const std::string& line) {
  Terminal t;
  ASSERT_TRUE(t.Start(TolvWithNotesTo(dir.File("err")), env));
  EXPECT_EQ(t.WaitExit(), 1);
  EXPECT_EQ(Contents(dir.File("err")), "tolv: " + line + "\n");
  EXPECT_EQ(t.ScreenText().find_first_not_of(" \n"), std::string::npos) << t.Dump();
}

TEST(RecordingStartTest, ARefusedStartLeavesEveryOldFileAsItWasAndNoSessionFolder) {
  TempDir dir;
  TestDisk read_only(dir.File("ro"), "64k", true);
  if (!read_only.Mounted()) GTEST_SKIP() << "no read-only tmpfs can be mounted here";
  const std::string trace = dir.File("old.trace"), csv = dir.File("old.csv");
  std::ofstream(trace) << "# tolv trace 1, an older run\n";
  std::ofstream(csv) << "wall_time,elapsed_s,an older run\n";
  const std::string report = dir.File("ro/r.html");
  const std::string sessions = dir.File("sessions");
  for (const bool with_sessions : {false, true}) {
    SCOPED_TRACE(with_sessions ? "with TOLV_SESSIONS" : "alone");
    std::vector<std::string> env = {"TOLV_TRACE=" + trace, "TOLV_CSV=" + csv,
                                    "TOLV_REPORT=" + report};
    if (with_sessions) env.push_back("TOLV_SESSIONS=" + sessions);
    ExpectRefused(dir, env, "TOLV_REPORT=" + report + ": cannot create: Read-only file system");
    EXPECT_EQ(Contents(trace), "# tolv trace 1, an older run\n");
    EXPECT_EQ(Contents(csv), "wall_time,elapsed_s,an older run\n");
    EXPECT_FALSE(PathExists(sessions));
  }
  // A session's folder whose own recording is refused goes too, and so does
  // TOLV_SESSIONS's folder that the start made.
  ExpectRefused(dir, {"TOLV_SESSIONS=" + sessions, "TOLV_CSV=" + dir.File("ro/c.csv")},
                "TOLV_CSV=" + dir.File("ro/c.csv") + ": cannot create: Read-only file system");
  EXPECT_FALSE(PathExists(sessions));
}

TEST(RecordingStartTest, TwoVariablesNamingOneFileAreRefused) {
  TempDir dir;
  const std::string file = dir.File("drive.log");
  std::ofstream(file) << "kept\n";
  ExpectRefused(dir, {"TOLV_TRACE=" + file, "TOLV_CSV=" + file},
                "TOLV_CSV=" + file + ": names the same file as TOLV_TRACE");
  ExpectRefused(dir, {"TOLV_CSV=" + file, "TOLV_REPORT=" + dir.File("./drive.log")},
                "TOLV_REPORT=" + dir.File("./drive.log") + ": names the same file as TOLV_CSV");
  EXPECT_EQ(Contents(file), "kept\n");
}

// The old report, then a file that takes every block left.
void OldReportOnAFullDisk(const std::string& path) {
  std::ofstream(path + "/r.html") << "the old report\n";
  const int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

TEST(RecordingStartTest, AReportOverAnOldOneOnAFullDiskLeavesTheOldOneWhole) {
  TempDir dir;
  TestDisk disk(dir.File("full"), "64k", false, OldReportOnAFullDisk);
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string report = dir.File("full/r.html");
  Terminal t;
  ASSERT_TRUE(t.Start(TolvWithNotesTo(dir.File("err")), {"TOLV_REPORT=" + report}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_EQ(Contents(report), "the old report\n");
  const std::string err = Unwrapped(Contents(dir.File("err")));
  EXPECT_NE(err.find("tolv: TOLV_REPORT=" + report + ": not written: No space left on device\n"),
            std::string::npos)
      << err;
  // Nothing half-written is left beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.File("full")))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "r.html"}));
}

}  // namespace
}  // namespace e2e
