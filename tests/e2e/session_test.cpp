// A folder per session as a workshop keeps them: every run of the tester
// with TOLV_SESSIONS gets a new folder of its own with all its recordings,
// the trace kept compressed, and session.json, every fact of the run; nothing
// written before is ever touched; a recorded session plays back from its
// folder; and what came from outside is escaped in every record.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kSessionFiles[] = {"line.trace.gz", "values.csv", "report.html", "session.json"};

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

// The fault list with faults 0 and 19, back, and out.
void ShowTheFaultsAndEnd(Terminal& t) {
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  EXPECT_TRUE(t.WaitForText("LoECT"));
  EXPECT_TRUE(t.WaitForText("HiMap"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
}

void RunToTheFaultList(const TempDir& dir, const std::string& sessions) {
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0,19"}, {}, {"TOLV_SESSIONS=" + sessions}));
  ShowTheFaultsAndEnd(t);
}

TEST(SessionTest, EachRunGetsANewFolderAndLeavesTheOthersAsTheyWere) {
  TempDir dir;
  const std::string sessions = dir.File("sessions");  // made by the first run
  RunToTheFaultList(dir, sessions);
  const std::vector<std::string> first_run = Folders(sessions);
  ASSERT_EQ(first_run.size(), 1u);
  EXPECT_TRUE(std::regex_match(first_run[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d)")))
      << first_run[0];
  const std::string first = sessions + "/" + first_run[0];
  EXPECT_EQ(Folders(first), (std::vector<std::string>{"line.trace.gz", "report.html",
                                                      "session.json", "values.csv"}));
  std::map<std::string, std::string> kept;
  for (const char* name : kSessionFiles) {
    kept[name] = Contents(first + "/" + name);
    EXPECT_FALSE(kept[name].empty()) << name;
  }
  // The record: valid against its schema, with every recording by its name.
  const std::string record = kept["session.json"];
  EXPECT_TRUE(ValidSession(first + "/session.json"));
  for (const std::string& member :
       {std::string("\"version\": \"V0.7r\""), std::string("\"version\": \"K5-TR V2.15\""),
        std::string("\"exit_status\": 0,"), std::string("\"path\": \"line.trace.gz\""),
        std::string("\"path\": \"values.csv\""), std::string("\"path\": \"report.html\"")}) {
    EXPECT_NE(record.find(member), std::string::npos) << member << "\n" << record;
  }
  EXPECT_TRUE(std::regex_search(record, std::regex(R"("device": "/dev/pts/\d+")"))) << record;
  EXPECT_TRUE(kept["values.csv"].starts_with("wall_time,elapsed_s,"));
  // The trace kept compressed, whole gzip, and its text the trace's.
  EXPECT_TRUE(kept["line.trace.gz"].starts_with("\x1F\x8B"));
  EXPECT_TRUE(Text(first + "/line.trace.gz").starts_with("# tolv trace 1, "));
  EXPECT_FALSE(ReadTrace(first + "/line.trace.gz").empty());

  // A second run in a second a folder already has gets the next name.
  for (int ahead = 0; ahead <= 5; ++ahead)
    mkdir((sessions + "/" + StampAhead(ahead)).c_str(), 0700);
  const size_t made = Folders(sessions).size();
  RunToTheFaultList(dir, sessions);
  std::vector<std::string> now = Folders(sessions);
  ASSERT_EQ(now.size(), made + 1);
  std::vector<std::string> fresh;
  for (const std::string& name : now) {
    if (fs::exists(sessions + "/" + name + "/session.json") && name != first_run[0])
      fresh.push_back(name);
  }
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(std::regex_match(fresh[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-2)")))
      << fresh[0];
  for (const char* name : kSessionFiles) {
    EXPECT_EQ(Contents(first + "/" + name), kept[name]) << name;
    EXPECT_TRUE(fs::exists(sessions + "/" + fresh[0] + "/" + name)) << name;
  }

  // The compressed trace plays back as any trace: the same faults again.
  Terminal replayed;
  ASSERT_TRUE(replayed.Start({kEcuSimBin, "--replay", first + "/line.trace.gz", "--", kTolvBin}));
  ShowTheFaultsAndEnd(replayed);
}

TEST(SessionTest, ADevicePathWithControlCharactersIsEscapedInEveryRecord) {
  TempDir dir;
  const std::string sessions = dir.File("sessions");
  // The port by a name that would clear a terminal and break a line.
  const std::string name = "tty\x1B[2J\nUSB";
  Terminal t;
  ASSERT_TRUE(t.Start(UnderSimulator({}, {"/bin/sh", "-c",
                                          "ln -s \"$TOLV_COM1\" \"$1\" && TOLV_COM1=$1 exec \"$0\"",
                                          kTolvBin, dir.File(name)}),
                      {"TOLV_SESSIONS=" + sessions}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::vector<std::string> folders = Folders(sessions);
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = sessions + "/" + folders[0];
  const std::string escaped = dir.File("tty\\x1B[2J\\x0AUSB");
  // JSON writes each backslash of it as two.
  const std::string in_json = dir.File("tty\\\\x1B[2J\\\\x0AUSB");
  for (const char* file : kSessionFiles) {
    const std::string text = Text(folder + "/" + file);
    if (std::string(file) == "values.csv") continue;  // holds no device
    const bool json = std::string(file) == "session.json";
    EXPECT_NE(text.find(json ? in_json : escaped), std::string::npos) << file << "\n" << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << file;
  }
  EXPECT_TRUE(Text(folder + "/line.trace.gz").starts_with("# tolv trace 1, " + escaped + ", "));
  EXPECT_TRUE(ValidSession(folder + "/session.json"));
}

}  // namespace
}  // namespace e2e
