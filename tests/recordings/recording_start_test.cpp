// The recordings start all or nothing: a start refused for one of them
// leaves every file as it was, two recordings never share a file, and a file
// written whole replaces the old one only once it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "recordings/gzip.h"
#include "recordings/recording.h"
#include "tests/scratch/test_files.h"

namespace {

using scratch::Contents;

// Drives the opening of recordings against real files in a scratch directory. A start is a
// bracket: begin, open or reserve in turn, then end with the outcome, and old contents stand until
// the end reports success. The other tests take single steps of the same interface: a FIFO, a file
// replaced as a whole, and a compressed file read back after each write. A refusal is judged by
// its exact text and, in a start, by what is left on the disk.
struct Recordings {
  recordings::RecordingFile trace, csv, report;
};

// A start of the three recordings at the paths given (empty: none), as the
// tester starts them; false with the reason of the one refused.
bool Start(Recordings* r, const std::string& trace, const std::string& csv,
           const std::string& report, std::string* why) {
  recordings::BeginRecordingStart();
  // The && stops at the first refusal, so why holds that one's reason and later paths are not
  // tried. Of two recordings naming one file, the later in this order is the one refused.
  const bool started = recordings::OpenRecordingAt("TOLV_TRACE", trace, false, &r->trace, why) &&
                       recordings::OpenRecordingAt("TOLV_CSV", csv, false, &r->csv, why) &&
                       recordings::ReserveWholeRecording("TOLV_REPORT", report, &r->report, why);
  if (started) recordings::AddLine(&r->csv, "header");
  // Must run on both outcomes: false takes back what the opens did, such as a trace file newly
  // created; true empties the files and lets the header added above be written.
  recordings::EndRecordingStart(started);
  return started;
}

TEST(RecordingStartTest, ARefusedStartLeavesEveryFileAsItWas) {
  scratch::ScratchDir dir;
  const std::string trace = dir.File("old.trace"), csv = dir.File("old.csv");
  std::ofstream(trace) << "the old trace\n";
  std::ofstream(csv) << "the old rows\n";
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("link").c_str()), 0);
  // Where the report is refused, the trace and the CSV have already been opened, so emptying a
  // file at its opening would show here. sub/../old.trace differs from the trace's path as text,
  // so comparing the strings would miss the clash.
  const struct {
    std::string what, trace, csv, report, why;
  } kCases[] = {
      {"the report a symlink", trace, csv, dir.File("link"),
       "TOLV_REPORT=" + dir.File("link") + ": is a symbolic link; a recording never follows one"},
      {"the report in no folder", trace, csv, dir.File("none/r.html"),
       "TOLV_REPORT=" + dir.File("none/r.html") + ": cannot create: No such file or directory"},
      {"a new CSV, the report a folder", dir.File("new.trace"), csv, dir.File("sub"),
       "TOLV_REPORT=" + dir.File("sub") + ": cannot create: Is a directory"},
      {"both naming one file", trace, trace, "",
       "TOLV_CSV=" + trace + ": names the same file as TOLV_TRACE"},
      {"one file by two names", trace, dir.File("sub/../old.trace"), "",
       "TOLV_CSV=" + dir.File("sub/../old.trace") + ": names the same file as TOLV_TRACE"},
      {"the report over the CSV", trace, csv, csv,
       "TOLV_REPORT=" + csv + ": names the same file as TOLV_CSV"},
  };
  for (const auto& c : kCases) {
    Recordings r;
    std::string why;
    EXPECT_FALSE(Start(&r, c.trace, c.csv, c.report, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_EQ(Contents(trace), "the old trace\n") << c.what;
    EXPECT_EQ(Contents(csv), "the old rows\n") << c.what;
    EXPECT_NE(access(dir.File("new.trace").c_str(), F_OK), 0) << c.what;
    // The recordings accepted before the refusal must be off again too, not just the refused one.
    EXPECT_FALSE(recordings::Recording(r.trace) || recordings::Recording(r.csv) ||
                 recordings::Recording(r.report))
        << c.what;
  }
  // Started, the files are emptied and the lines added meanwhile written.
  Recordings r;
  std::string why;
  ASSERT_TRUE(Start(&r, trace, csv, dir.File("r.html"), &why)) << why;
  EXPECT_EQ(Contents(trace), "");
  EXPECT_EQ(Contents(csv), "header\n");
  recordings::CloseRecordingFile(&r.trace);
  recordings::CloseRecordingFile(&r.csv);
}

// A plain open of a FIFO for writing waits until a reader comes; that this test returns shows the
// opening does not wait.
TEST(RecordingStartTest, AFifoWithoutAReaderIsNamedSo) {
  scratch::ScratchDir dir;
  const std::string fifo = dir.File("v.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  recordings::RecordingFile file;
  std::string why;
  EXPECT_FALSE(recordings::OpenRecordingAt("TOLV_CSV", fifo, false, &file, &why));
  EXPECT_EQ(why, "TOLV_CSV=" + fifo + ": no program reads the FIFO");
}

TEST(WholeRecordingTest, ReplacesTheOldFileOnlyOnceTheNewOneIsWhole) {
  scratch::ScratchDir dir;
  const std::string page = dir.File("r.html");
  std::ofstream(page) << "the old page\n";
  // The mask stays in force over both calls, so the mode comes out as 0666 & ~022 = 0644 whichever
  // of them creates the new file.
  const mode_t old_mask = umask(022);
  recordings::RecordingFile file;
  std::string why;
  ASSERT_TRUE(recordings::ReserveWholeRecording("TOLV_REPORT", page, &file, &why)) << why;
  // Reserving changes nothing: the old page stands until the new one is whole.
  EXPECT_EQ(Contents(page), "the old page\n");
  ASSERT_TRUE(recordings::WriteWholeRecording(&file, "<!DOCTYPE html>\n", &why)) << why;
  umask(old_mask);
  EXPECT_EQ(Contents(page), "<!DOCTYPE html>\n");
  struct stat st {};
  ASSERT_EQ(stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing beside it is left: the new file was renamed.
  int entries = 0;
  // The iterator leaves out . and .., so a count of 1 is the page alone; a temporary file left
  // behind would make it 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File(""))) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(CompressedRecordingTest, EachBatchIsAGzipMemberAndTheWholeReadsBack) {
  scratch::ScratchDir dir;
  const std::string path = dir.File("line.trace.gz");
  recordings::RecordingFile file;
  std::string why;
  ASSERT_TRUE(recordings::OpenRecordingAt("TOLV_TRACE", path, true, &file, &why)) << why;
  EXPECT_TRUE(file.gzip);
  std::string expected;
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 200; ++i) {
      const std::string line = std::to_string(batch) + "." + std::to_string(i) + " rx 09 09";
      recordings::AddLine(&file, line);
      expected += line + "\n";
    }
    recordings::WritePendingLines(&file);
    // Whole gzip after every write.
    std::string text;
    // The recording is still open here: each write must finish its gzip member, or this would be
    // refused as cut short.
    ASSERT_TRUE(recordings::ReadMaybeGzipped(path, 1 << 20, &text, &why)) << why;
    EXPECT_EQ(text, expected);
  }
  recordings::CloseRecordingFile(&file, "# end\n");
  std::string text;
  ASSERT_TRUE(recordings::ReadMaybeGzipped(path, 1 << 20, &text, &why)) << why;
  EXPECT_EQ(text, expected + "# end\n");
  // The 600 lines come to 8670 bytes, so the file must stay below 2890 although every write begins
  // a new member.
  EXPECT_LT(Contents(path).size(), expected.size() / 3);
  // gzip itself reads it as one text.
  const std::string unzipped = dir.File("unzipped");
  ASSERT_EQ(std::system(("gzip -dc " + path + " > " + unzipped).c_str()), 0);
  EXPECT_EQ(Contents(unzipped), expected + "# end\n");
}

TEST(GunzipTest, RefusesWhatIsCutShortDamagedOrTooLarge) {
  const std::string member = recordings::GzipMember(std::string(10000, 'x'));
  // Three bytes less cut into the 8-byte trailer, so the data is whole yet refused. A second
  // member that breaks off in its header spoils the whole text, and the limit of 9999 is one byte
  // short of the 10000.
  const struct {
    std::string bytes;
    size_t limit;
    std::string why;
  } kCases[] = {
      {member.substr(0, member.size() - 3), 1 << 20, "the compressed data is cut short"},
      {member + "\x1F\x8B\x08", 1 << 20, "the compressed data is cut short"},
      {std::string("\x1F\x8B") + std::string(40, '\0'), 1 << 20, "not gzip data, or damaged"},
      {member, 9999, "holds more than 9999 bytes uncompressed"},
  };
  for (const auto& c : kCases) {
    std::string text, why;
    EXPECT_FALSE(recordings::Gunzip(c.bytes, c.limit, &text, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
