// The recordings' files: created at start as the user's umask says, replacing
// what is there, refused with the path and the reason, written in whole lines.
#include "recordings/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scratch/test_files.h"

namespace {

using scratch::Contents;

// Follows a recording from its environment variable to the closed file: the opening takes the path
// from the variable, and lines added are put out by a write or by the close. Refusals are compared
// as full text, with a check that nothing was opened. On a FIFO, what the reader got and what was
// counted as lost must add up. The tests change state of the whole process, such as the
// environment, the umask, the time zone and the loss listener, and put it back at their end.
constexpr char kVariable[] = "TOLV_TEST_RECORDING";

TEST(RecordingFileTest, ReplacesAFileThereWithTheUsersUmask) {
  scratch::ScratchDir dir;
  const std::string path = dir.File("values.csv");
  std::ofstream(path) << "an older recording, longer than the new one\n";
  chmod(path.c_str(), 0600);
  // The modes expected are 0666 & ~mask: 0644, 0600 and 0664.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    // The umask counts only when a file is created, so without this the later masks would have no
    // effect.
    unlink(path.c_str());
    const mode_t old = umask(mask);
    setenv(kVariable, path.c_str(), 1);
    recordings::RecordingFile file;
    std::string why;
    ASSERT_TRUE(recordings::OpenRecordingFile(kVariable, &file, &why)) << why;
    umask(old);
    recordings::AddLine(&file, "first");
    recordings::AddLine(&file, "second");
    recordings::CloseRecordingFile(&file);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(Contents(path), "first\nsecond\n");
  }
  // A file that is there keeps its mode but loses its contents.
  std::ofstream(path) << "an older recording, longer than the new one\n";
  setenv(kVariable, path.c_str(), 1);
  recordings::RecordingFile file;
  std::string why;
  ASSERT_TRUE(recordings::OpenRecordingFile(kVariable, &file, &why)) << why;
  recordings::CloseRecordingFile(&file);
  EXPECT_EQ(Contents(path), "");
  unsetenv(kVariable);
}

TEST(RecordingFileTest, UnsetOrEmptyRecordsNothing) {
  // setenv takes no null pointer, so null stands for the unset variable and gets its own branch.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
    recordings::RecordingFile file;
    std::string why;
    // No recording asked for is a success, not a refusal; the calls below must then accept a file
    // that was never opened.
    EXPECT_TRUE(recordings::OpenRecordingFile(kVariable, &file, &why));
    EXPECT_FALSE(recordings::Recording(file));
    recordings::AddLine(&file, "nowhere");
    recordings::CloseRecordingFile(&file);
  }
  unsetenv(kVariable);
}

TEST(RecordingFileTest, APathThatCannotBeCreatedIsRefusedWithThePathAndTheReason) {
  scratch::ScratchDir dir;
  // File("") gives the directory itself with a slash at its end. /proc/version is a file, so a
  // path below it fails on a part that is no directory.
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
    recordings::RecordingFile file;
    std::string why;
    EXPECT_FALSE(recordings::OpenRecordingFile(kVariable, &file, &why)) << c.path;
    EXPECT_EQ(why, std::string(kVariable) + "=" + c.path + ": cannot create: " + c.reason);
    EXPECT_FALSE(recordings::Recording(file));
  }
  unsetenv(kVariable);
}

// What a recording must never write into: refused with one line, and
// whatever is there stays as it was.
TEST(RecordingFileTest, NoRecordingFollowsASymlinkOrWritesIntoADevice) {
  scratch::ScratchDir dir;
  const std::string target = dir.File("target");
  std::ofstream(target) << "the file the link points to\n";
  ASSERT_EQ(symlink(target.c_str(), dir.File("link").c_str()), 0);
  // An opening that followed this link and created its file would leave nowhere behind, which the
  // last check looks for.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {dir.File("link"), "is a symbolic link; a recording never follows one"},
      {dir.File("dangling"), "is a symbolic link; a recording never follows one"},
      {"/dev/null", "is a device, not a file"},
      {"/dev/full", "is a device, not a file"},
  };
  for (const auto& c : kCases) {
    setenv(kVariable, c.path.c_str(), 1);
    recordings::RecordingFile file;
    std::string why;
    EXPECT_FALSE(recordings::OpenRecordingFile(kVariable, &file, &why)) << c.path;
    EXPECT_EQ(why, std::string(kVariable) + "=" + c.path + ": " + c.reason);
    EXPECT_FALSE(recordings::Recording(file));
  }
  unsetenv(kVariable);
  EXPECT_EQ(Contents(target), "the file the link points to\n");
  EXPECT_NE(access(dir.File("nowhere").c_str(), F_OK), 0);
}

// Global because Listen gets nothing that leads back to the test. Holds the losses in the order
// they were told.
std::vector<std::pair<std::string, recordings::RecordingLoss>> Told;

void Listen(const recordings::RecordingFile& file, const recordings::RecordingLoss& loss) {
  Told.emplace_back(recordings::LossComment(file, loss), loss);
}

// Reads what the FIFO holds now.
std::string Drain(int fd) {
  // Needs a descriptor opened with O_NONBLOCK: the loop ends when read gives -1 on an empty pipe
  // whose writer is still open, where a blocking read would wait.
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

TEST(RecordingFileTest, AFifoWhoseReaderStopsLosesWholeRowsCountedAndNeverHoldsTheWriter) {
  scratch::ScratchDir dir;
  const std::string path = dir.File("values.csv");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reader must come first, since the recording refuses a FIFO without one. O_NONBLOCK lets
  // this open return before there is a writer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  setenv(kVariable, path.c_str(), 1);
  recordings::RecordingFile file;
  file.unit = "rows";
  std::string why;
  ASSERT_TRUE(recordings::OpenRecordingFile(kVariable, &file, &why)) << why;
  unsetenv(kVariable);
  ASSERT_TRUE(file.fifo);
  fcntl(file.fd, F_SETPIPE_SZ, 4096);
  // The kernel may give more than the size asked for, so the bound below uses what it reports.
  const long capacity = fcntl(file.fd, F_GETPIPE_SZ);
  Told.clear();
  recordings::SetLossListener(Listen);
  // Rows of different lengths, far more than the pipe holds, while nobody
  // reads: every write returns, and what went is whole rows.
  const int kRows = 2000;
  uint64_t bytes = 0;
  // The rows come to 113780 bytes with their newlines, far above the 4096 asked for. Their length
  // varies by 0 to 96 letters, so the pipe's end is not tied to the end of a row.
  for (int i = 0; i < kRows; ++i) {
    const std::string row = "row " + std::to_string(i) + "," + std::string(size_t(i % 97), 'v');
    bytes += row.size() + 1;
    recordings::AddLine(&file, row);
    if (i % 50 == 49) recordings::WritePendingLines(&file);
  }
  recordings::WritePendingLines(&file);
  std::string got = Drain(reader);
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), static_cast<size_t>(capacity));
  EXPECT_EQ(got.back(), '\n');
  EXPECT_GT(file.lost.lines, 0u);
  // Rows lost and newlines received must add up to 2000, so no row vanishes uncounted; the bytes
  // below keep the same sum.
  EXPECT_EQ(file.lost.lines + static_cast<uint64_t>(std::count(got.begin(), got.end(), '\n')),
            static_cast<uint64_t>(kRows));
  EXPECT_EQ(file.lost.bytes + got.size(), bytes);
  EXPECT_EQ(file.lost.error, EAGAIN);
  // Read again, the reader gets the rows written from then on, and every
  // stretch lost is told once: their sum is what was lost.
  recordings::AddLine(&file, "after");
  recordings::WritePendingLines(&file);
  EXPECT_EQ(Drain(reader), "after\n");
  ASSERT_FALSE(Told.empty());
  // lost is the total of the recording, losing the stretch not yet told; the write that got
  // through has ended that stretch.
  EXPECT_EQ(file.losing.lines, 0u);
  uint64_t told_lines = 0, told_bytes = 0;
  for (const auto& [comment, loss] : Told) {
    told_lines += loss.lines;
    told_bytes += loss.bytes;
    EXPECT_TRUE(std::regex_match(
        comment, std::regex("# lost " + std::string(kVariable) + " " + std::to_string(loss.lines) +
                            " rows " + std::to_string(loss.bytes) +
                            R"( bytes from \d+\.\d{6} to \d+\.\d{6}: the reader did not keep up)")))
        << comment;
  }
  EXPECT_EQ(told_lines, file.lost.lines);
  EXPECT_EQ(told_bytes, file.lost.bytes);
  ::testing::internal::CaptureStderr();
  recordings::CloseRecordingFile(&file);
  recordings::SetLossListener(nullptr);
  // The reader stays open until the writer is closed, so that the close cannot meet a broken pipe.
  close(reader);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct IsoCase {
  const char* tz;
  long long seconds;
  int millis;
  bool with_millis;
  const char* text;
};

// The offset in a TZ string counts west of Greenwich: -1:30 there means +01:30, so second 0 is
// 01:30. Milliseconds left out are dropped, not rounded: 999 leaves the second at 11.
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
  // A copy, because setenv may overwrite the text old points to.
  const std::string saved = old ? old : "";
  for (const IsoCase& c : kCases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library take up the new TZ, which localtime_r need not do by itself.
    tzset();
    EXPECT_EQ(recordings::LocalIsoTime(c.seconds, c.millis, c.with_millis), c.text) << c.tz;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
