// The report for the customer as the workshop gets it: written by the real
// tester after a session on the fault pages, read by an HTML parser, and
// printed by a real browser to PDF, whose text shows what the customer reads.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/fault_catalogue.h"
#include "platform/cp866.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "text/text.h"

namespace e2e {
namespace {

constexpr const char* kHtmlCheck = TOLV_HTML_CHECK;
constexpr const char* kArtifacts = TOLV_ARTIFACTS;
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
// The report's own words for how a fault ended.
constexpr const char* kStayedCleared = "осталась стёртой";
constexpr const char* kCameBack = "вернулась";

const std::vector<std::string> kSimOptions = {"--faults", "0,19,33", "--sticky", "114"};
constexpr uint16_t kFaults[] = {0, 19, 33, 114};

std::string Code(uint16_t fault) {
  return std::to_string(app::FaultCatalogue(fault).Code);
}

std::string Name(uint16_t fault) {
  return platform::Cp866ToUtf8(text::TrimText(app::FaultCatalogue(fault).Name));
}

// The page read by an HTML parser: its text, one table row or block a line.
// Records a failure when it is not a page that stands alone.
std::vector<std::string> ParsedReport(const TempDir& dir, const std::string& page) {
  const std::string out = dir.File("parsed"), err = dir.File("parse-errors");
  EXPECT_EQ(RunToFiles({"python3", kHtmlCheck, page}, out, err, Millis(30000)), 0) << Contents(err);
  return Lines(out);
}

// The first line that starts with `start`, or empty.
std::string LineStarting(const std::vector<std::string>& lines, const std::string& start) {
  const auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](const std::string& l) { return l.starts_with(start); });
  return found == lines.end() ? "" : *found;
}

// F, ENTER on 114 for 3 s, ENTER, F8, J, ESC: the session of the report.
void WatchAndClear(Terminal& t) {
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForText("MR_o"));
  t.Press(Key::kEnd);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#114)"));
  const Clock::time_point until = Clock::now() + Millis(3000);
  PumpUntil(
      t, [] {}, [&] { return Clock::now() >= until; }, Millis(10000));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitUntil([&] { return !t.Find("(Бит#114)"); }, "the list again"));
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("**ВНИМАНИЕ**"));
  t.Type("J");
  ASSERT_TRUE(t.WaitUntil([&] { return !t.Find("LoECT") && t.Find("MR_o"); }, "only 114 left"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
}

TEST(ReportTest, ASessionOnTheFaultPagesGivesAPageThatParsesAndPrints) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kSimOptions, {}, {"TOLV_REPORT=" + page}));
  WatchAndClear(t);
  EXPECT_EQ(EndWithEsc(t), 0);

  const std::vector<std::string> lines = ParsedReport(dir, page);
  ASSERT_FALSE(lines.empty()) << Contents(page);
  EXPECT_NE(lines.front().find("K5-TR V2.15"), std::string::npos) << lines.front();
  EXPECT_NE(LineStarting(lines, "Блок управления | K5-TR V2.15 (K5-TR V3/2.7.15)"), "");
  EXPECT_NE(LineStarting(lines, "Раб.вр. | 77.1 час."), "");
  EXPECT_NE(LineStarting(lines, "Порт | com1: /dev/pts/"), "");
  // Each fault of the first reading with its code, number, name, and how it
  // ended: 114's cause stays, so it came back; the others stayed cleared.
  for (uint16_t n : kFaults) {
    const std::string row = LineStarting(lines, Code(n) + " | " + std::to_string(n) + " | ");
    ASSERT_NE(row, "") << n;
    EXPECT_NE(row.find(" | " + Name(n) + " | "), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with(n == 114 ? kCameBack : kStayedCleared)) << row;
  }
  EXPECT_NE(LineStarting(lines, "Время, с | Действие | Итог"), "");
  const auto watch = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("| наблюдение и стирание " + Code(114) + " MR_o | вернулась") !=
           std::string::npos;
  });
  EXPECT_NE(watch, lines.end());
  const auto clear_all = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("| стереть все ошибки | вернулись: " + Code(114) + " MR_o") != std::string::npos;
  });
  EXPECT_NE(clear_all, lines.end());
  EXPECT_NE(LineStarting(lines, "rpm | "), "");

  // The one browser run of the suite: printed to PDF, with a screenshot kept
  // for a person to look at.
  std::filesystem::create_directories(kArtifacts);
  const std::string pdf = dir.File("r.pdf");
  const std::string screenshot = std::string(kArtifacts) + "/report.png";
  std::vector<std::string> browser = {"chromium",
                                      "--headless",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + dir.File("browser"),
                                      "--no-pdf-header-footer",
                                      "--print-to-pdf=" + pdf,
                                      "--screenshot=" + screenshot,
                                      "--window-size=900,1300",
                                      "file://" + page};
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) browser.insert(browser.begin() + 2, "--no-sandbox");
  ASSERT_EQ(RunToFiles(browser, "", dir.File("browser.log"), Millis(120000)), 0)
      << Contents(dir.File("browser.log"));
  ASSERT_EQ(RunToFiles({"pdftotext", "-layout", pdf, dir.File("r.txt")}, "", "", Millis(30000)), 0);
  const std::string printed = Contents(dir.File("r.txt"));
  EXPECT_NE(printed.find("V2.15"), std::string::npos) << printed;
  for (uint16_t n : kFaults) {
    EXPECT_NE(printed.find(Name(n)), std::string::npos) << Name(n);
    EXPECT_NE(printed.find(Code(n)), std::string::npos) << Code(n);
  }
  EXPECT_NE(printed.find(kStayedCleared), std::string::npos) << printed;
  EXPECT_NE(printed.find(kCameBack), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::file_size(screenshot) > 0);
  // A usual session fits on two A4 pages.
  EXPECT_EQ(RunToFiles({"pdfinfo", pdf}, dir.File("info"), "", Millis(30000)), 0);
  const std::string info = Contents(dir.File("info"));
  const size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  EXPECT_LE(std::stoi(info.substr(pages_at + 6)), 2) << info;
}

TEST(ReportTest, ASessionEndedBySigtermStillGivesAWholePage) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kSimOptions, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForText("MR_o"));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#0)"));
  t.Signal(SIGTERM);
  EXPECT_EQ(t.WaitExit(), 128 + SIGTERM);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  for (uint16_t n : kFaults) {
    EXPECT_NE(LineStarting(lines, Code(n) + " | " + std::to_string(n) + " | " + Name(n)), "") << n;
  }
  EXPECT_TRUE(Contents(page).ends_with("</html>\n"));
}

}  // namespace
}  // namespace e2e
