// The recordings' files: created at start as the user's umask says, replacing
// what is there, refused with the path and the reason, written in whole lines.
#include "platform/recording.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/test_files.h"

namespace {

using platform_test::Contents;

// The tests put a path into this environment variable, and the refusal and write error messages
// quote its name. Each test unsets it at its end so that the next one starts without it.
constexpr char kVariable[] = "TOLV_TEST_RECORDING";

TEST(RecordingFileTest, ReplacesAFileThereWithTheUsersUmask) {
  platform_test::ScratchDir dir;
  const std::string path = dir.File("values.csv");
  std::ofstream(path) << "an older recording, longer than the new one\n";
  chmod(path.c_str(), 0600);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    // The umask counts only when a file is created, so the file must be gone before each opening.
    // Mask 022 then gives 0666 & ~022 = 0644, 077 gives 0600 and 002 gives 0664.
    unlink(path.c_str());
    const mode_t old = umask(mask);
    setenv(kVariable, path.c_str(), 1);
    platform::RecordingFile file;
    std::string why;
    ASSERT_TRUE(platform::OpenRecordingFile(kVariable, &file, &why)) << why;
    // The mask belongs to the whole process. The mode is settled once the file exists, so the old
    // mask can return before the lines are written.
    umask(old);
    platform::AddLine(&file, "first");
    platform::AddLine(&file, "second");
    platform::CloseRecordingFile(&file);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(Contents(path), "first\nsecond\n");
  }
  // A file that is there keeps its mode but loses its contents.
  std::ofstream(path) << "an older recording, longer than the new one\n";
  setenv(kVariable, path.c_str(), 1);
  platform::RecordingFile file;
  std::string why;
  ASSERT_TRUE(platform::OpenRecordingFile(kVariable, &file, &why)) << why;
  // No line is added before closing, so the empty contents come from the opening alone.
  platform::CloseRecordingFile(&file);
  EXPECT_EQ(Contents(path), "");
  unsetenv(kVariable);
}

TEST(RecordingFileTest, UnsetOrEmptyRecordsNothing) {
  // The null pointer stands for an unset variable, since setenv needs a real string.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
    platform::RecordingFile file;
    std::string why;
    EXPECT_TRUE(platform::OpenRecordingFile(kVariable, &file, &why));
    EXPECT_FALSE(platform::Recording(file));
    // Adding and closing must also be harmless when no file was opened.
    platform::AddLine(&file, "nowhere");
    platform::CloseRecordingFile(&file);
  }
  unsetenv(kVariable);
}

TEST(RecordingFileTest, APathThatCannotBeCreatedIsRefusedWithThePathAndTheReason) {
  platform_test::ScratchDir dir;
  // The three fail differently: a parent directory that does not exist, the scratch directory
  // itself, and a regular file used as a directory.
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {dir.File("missing/values.csv"), "No such file or directory"},
      {dir.File(""), "Is a directory"},
      {"/proc/version/values.csv", "Not a directory"},
  };
  for (const auto& c : kCases) {
    setenv(kVariable, c.path.c_str(), 1);
    platform::RecordingFile file;
    std::string why;
    EXPECT_FALSE(platform::OpenRecordingFile(kVariable, &file, &why)) << c.path;
    EXPECT_EQ(why, std::string(kVariable) + "=" + c.path + ": cannot create: " + c.reason);
    EXPECT_FALSE(platform::Recording(file));
  }
  unsetenv(kVariable);
}

TEST(RecordingFileTest, AFullDiskStopsTheRecordingAndSaysSoAtTheEnd) {
  // Linux's /dev/full opens normally but fails each write with ENOSPC, so the error comes after a
  // successful opening.
  setenv(kVariable, "/dev/full", 1);
  platform::RecordingFile file;
  std::string why;
  ASSERT_TRUE(platform::OpenRecordingFile(kVariable, &file, &why)) << why;
  platform::AddLine(&file, "0.100000 tx 09 80 00 00 00 89");
  // Forces the write now, so that the failure shows in Recording() before the file is closed.
  platform::WritePendingLines(&file);
  EXPECT_FALSE(platform::Recording(file));
  ::testing::internal::CaptureStderr();
  platform::CloseRecordingFile(&file);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      std::string("tolv: ") + kVariable + "=/dev/full: cannot write: No space left on device\n");
  unsetenv(kVariable);
}

struct IsoCase {
  // A POSIX TZ string counts offsets westward: "<+0130>-1:30" is an hour and a half ahead of UTC,
  // "<-03>3" three hours behind.
  const char* tz;
  long long seconds;
  int millis;
  // When false, the milliseconds are dropped, not rounded: 999 leaves 14:03:11 as it is.
  bool with_millis;
  const char* text;
};

TEST(LocalIsoTimeTest, LocalTimeWithItsOffset) {
  const IsoCase kCases[] = {
      {"UTC0", 0, 5, true, "1970-01-01T00:00:00.005+00:00"},
      {"UTC0", 1798034591, 999, false, "2026-12-23T14:03:11+00:00"},
      {"<+0130>-1:30", 0, 120, true, "1970-01-01T01:30:00.120+01:30"},
      {"<-03>3", 0, 0, true, "1969-12-31T21:00:00.000-03:00"},
      // Central European time: +01:00 in winter, +02:00 in summer.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1798034591, 1, true, "2026-12-23T15:03:11.001+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1782213791, 1, false, "2026-06-23T13:23:11+02:00"},
  };
  const char* old = std::getenv("TZ");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  for (const IsoCase& c : kCases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(platform::LocalIsoTime(c.seconds, c.millis, c.with_millis), c.text) << c.tz;
  }
  // An empty TZ means UTC while an unset one means the system's zone, so the two are restored
  // differently.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
