// The workshop's and the vehicle's facts: a file a person writes, read line
// by line, a bad line named and left out, never an end; a VIN checked,
// never changed.
#include "recordings/workshop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace app {
namespace {

// Gives each test its own scratch directory, with path_ naming a file in it that exists only once
// Read() has written it.
class WorkshopFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and dir_
    // is copied from it only afterwards.
    std::string pattern = ::testing::TempDir() + "tolv_workshop_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/workshop";
  }
  void TearDown() override {
    // The file goes first, since rmdir removes only an empty directory. A test that never called
    // Read() has no file here, and the failed unlink is ignored.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  recordings::WorkshopFacts Read(const std::string& text, std::vector<std::string>* notes) {
    // The temporary stream is flushed and closed at the end of this statement, so the reader sees
    // the whole text. Opening it truncates, so a loop can call Read() again with nothing left
    // over.
    std::ofstream(path_) << text;
    return recordings::ReadWorkshopFile(path_, notes);
  }
  std::string dir_, path_;
};

TEST_F(WorkshopFileTest, ReadsEachFactAndLeavesCommentsAndBlankLinesAlone) {
  std::vector<std::string> notes;
  // The text mixes a CRLF ending, an indented key, "=" without spaces, trailing blanks and a
  // quoted value; the facts expected below have none of these around them.
  const recordings::WorkshopFacts f = Read(
      "# the workshop\n\nname = ООО «Дизель-Сервис»\r\n  address=ул. Заводская, 12  \n"
      "telephone = \"+7 4822 55-01-02\"\nmechanic = И. Петров\n",
      &notes);
  EXPECT_TRUE(notes.empty()) << notes.front();
  EXPECT_EQ(f.name, "ООО «Дизель-Сервис»");
  EXPECT_EQ(f.address, "ул. Заводская, 12");
  EXPECT_EQ(f.telephone, "+7 4822 55-01-02");
  EXPECT_EQ(f.mechanic, "И. Петров");
}

TEST_F(WorkshopFileTest, ABadLineGetsOneNoteAndItsFactStaysEmpty) {
  const struct {
    std::string line;
    std::string note;  // after "PATH:2: "
  } kCases[] = {
      {"address ул. Заводская", "not \"key = value\""},
      {"adress = ул. Заводская",
       "\"adress\" is no key of the file (name, address, telephone, mechanic)"},
      {"address = \xC0\xAF", "not UTF-8"},
      {"name = second", "\"name\" a second time"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> notes;
    const recordings::WorkshopFacts f =
        Read("name = Шиномонтаж\n" + c.line + "\nmechanic = Петров\n", &notes);
    // Fatal, because notes[0] below needs an entry.
    ASSERT_EQ(notes.size(), 1u) << c.line;
    EXPECT_EQ(notes[0], path_ + ":2: " + c.note + "; the report leaves it out");
    EXPECT_EQ(f.address, "");
    // The mechanic stands after the bad line, so this shows that reading went on past it.
    EXPECT_EQ(f.mechanic, "Петров");
    // A key given twice loses both values: after "name = second" the name is neither "Шиномонтаж"
    // nor "second", but empty.
    EXPECT_EQ(f.name, c.line.starts_with("name") ? "" : "Шиномонтаж") << c.line;
  }
}

TEST_F(WorkshopFileTest, NoFileIsNoFactsAndNoNote) {
  std::vector<std::string> notes;
  EXPECT_EQ(recordings::ReadWorkshopFile(dir_ + "/none", &notes), recordings::WorkshopFacts{});
  EXPECT_TRUE(notes.empty());
  // A FIFO is never read: it would hold the start.
  const std::string fifo = dir_ + "/fifo";
  // Opening a FIFO to read normally blocks until a writer comes, and none does here. Unlike the
  // missing file, it earns a note.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(recordings::ReadWorkshopFile(fifo, &notes), recordings::WorkshopFacts{});
  EXPECT_EQ(notes.size(), 1u);
  // Left in place, it would make TearDown's rmdir fail.
  unlink(fifo.c_str());
}

TEST(WorkshopFilePathTest, FollowsXdgConfigHomeElseHome) {
  setenv("HOME", "/home/mechanic", 1);
  setenv("XDG_CONFIG_HOME", "/etc/xdg-tolv", 1);
  EXPECT_EQ(recordings::WorkshopFilePath(), "/etc/xdg-tolv/tolv/workshop");
  // An empty or relative value counts as unset, so the path falls back to HOME.
  for (const char* unusable : {"", "relative/dir"}) {
    setenv("XDG_CONFIG_HOME", unusable, 1);
    EXPECT_EQ(recordings::WorkshopFilePath(), "/home/mechanic/.config/tolv/workshop");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(recordings::WorkshopFilePath(), "/home/mechanic/.config/tolv/workshop");
}

TEST(CheckVinTest, SeventeenDigitsAndCapitalsWithoutIOQ) {
  const struct {
    const char* vin;
    // Also gives the expected result: CheckVin returns true exactly where this is empty.
    const char* why;  // empty: a VIN
  } kCases[] = {
      {"XTC53200012345678", ""},
      {"WDB9634031L123456", ""},
      {"XTC5320001234567", "has 16 characters, a VIN has 17"},
      {"XTC532000123456789", "has 18 characters, a VIN has 17"},
      {"XTC53200O12345678", "character 9 is O, which no VIN holds (no I, O or Q)"},
      {"xtc53200012345678",
       "character 1 is not a digit or a capital Latin letter, all a VIN holds"},
      {"ХТС53200012345678",
       "character 1 is not a digit or a capital Latin letter, all a VIN holds"},
  };
  // The last VIN starts with three Cyrillic look-alikes, 20 bytes in UTF-8, yet the reason
  // expected is its first character, not its length.
  for (const auto& c : kCases) {
    std::string why;
    EXPECT_EQ(recordings::CheckVin(c.vin, &why), std::string(c.why).empty()) << c.vin;
    EXPECT_EQ(why, c.why) << c.vin;
  }
}

TEST(VehicleFromEnvironmentTest, TakesEachFactAndRefusesABadVinWithOneNote) {
  setenv("TOLV_VEHICLE_PLATE", "А123ВС 69", 1);
  setenv("TOLV_VEHICLE_VIN", "XTC5320001234567", 1);
  setenv("TOLV_VEHICLE_REMARKS", "first\nsecond", 1);
  setenv("TOLV_VEHICLE_COLOUR", "red", 1);
  std::vector<std::string> notes;
  const recordings::VehicleFacts v = recordings::VehicleFromEnvironment(&notes);
  EXPECT_EQ(v.plate, "А123ВС 69");
  EXPECT_EQ(v.vin, "");
  // The line feed comes back as the four characters \x0A, which keeps the remark on one line.
  EXPECT_EQ(v.remarks, "first\\x0Asecond");
  ASSERT_EQ(notes.size(), 2u);
  // Searched for by its text, so the order of the two notes doesn't matter.
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "TOLV_VEHICLE_VIN=XTC5320001234567: has 16 characters, a VIN has 17; the "
                      "report leaves it out"),
            notes.end());
  // The environment belongs to the whole process, so later tests would otherwise see these values.
  for (const char* name :
       {"TOLV_VEHICLE_PLATE", "TOLV_VEHICLE_VIN", "TOLV_VEHICLE_REMARKS", "TOLV_VEHICLE_COLOUR"}) {
    unsetenv(name);
  }
}

}  // namespace
}  // namespace app
