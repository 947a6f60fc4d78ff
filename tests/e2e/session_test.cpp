// A folder per session as a workshop keeps them: every run of the tester
// with TOLV_SESSIONS gets a new folder of its own with all its recordings and
// its notes, and nothing written before is ever touched.
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <regex>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kSessionFiles[] = {"line.trace", "values.csv", "report.html", "session.txt"};

std::vector<std::string> Folders(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder's name for a moment `ahead` seconds from now, as the tester makes it.
std::string StampAhead(int ahead) {
  const time_t at = time(nullptr) + ahead;
  tm local{};
  localtime_r(&at, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return text;
}

void RunToTheLivePage(const TempDir& dir, const std::string& sessions) {
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0"}, {}, {"TOLV_SESSIONS=" + sessions}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(SessionTest, EachRunGetsANewFolderAndLeavesTheOthersAsTheyWere) {
  TempDir dir;
  const std::string sessions = dir.File("sessions");  // made by the first run
  RunToTheLivePage(dir, sessions);
  const std::vector<std::string> first_run = Folders(sessions);
  ASSERT_EQ(first_run.size(), 1u);
  EXPECT_TRUE(std::regex_match(first_run[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d)")))
      << first_run[0];
  const std::string first = sessions + "/" + first_run[0];
  std::map<std::string, std::string> kept;
  for (const char* name : kSessionFiles) {
    kept[name] = Contents(first + "/" + name);
    EXPECT_FALSE(kept[name].empty()) << name;
  }
  const std::string notes = kept["session.txt"];
  for (const std::string& line :
       {std::string("tester: TOLV V0.7r\n"), std::string("ecu: K5-TR V2.15\n"),
        std::string("exit status: 0\n"), "TOLV_TRACE: " + first + "/line.trace\n",
        "TOLV_REPORT: " + first + "/report.html\n"}) {
    EXPECT_NE(notes.find(line), std::string::npos) << line << notes;
  }
  EXPECT_TRUE(std::regex_search(notes, std::regex(R"(\ndevice: /dev/pts/\d+ \(com1\)\n)")))
      << notes;
  EXPECT_TRUE(kept["values.csv"].starts_with("wall_time,elapsed_s,"));
  EXPECT_TRUE(kept["line.trace"].starts_with("# tolv trace 1, "));

  // A second run in a second a folder already has gets the next name.
  for (int ahead = 0; ahead <= 5; ++ahead)
    mkdir((sessions + "/" + StampAhead(ahead)).c_str(), 0700);
  const size_t made = Folders(sessions).size();
  RunToTheLivePage(dir, sessions);
  std::vector<std::string> now = Folders(sessions);
  ASSERT_EQ(now.size(), made + 1);
  std::vector<std::string> fresh;
  for (const std::string& name : now) {
    if (fs::exists(sessions + "/" + name + "/session.txt") && name != first_run[0])
      fresh.push_back(name);
  }
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(std::regex_match(fresh[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-2)")))
      << fresh[0];
  for (const char* name : kSessionFiles) {
    EXPECT_EQ(Contents(first + "/" + name), kept[name]) << name;
    EXPECT_TRUE(fs::exists(sessions + "/" + fresh[0] + "/" + name)) << name;
  }
}

}  // namespace
}  // namespace e2e
