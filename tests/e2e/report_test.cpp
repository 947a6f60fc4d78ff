// The report for the customer as the workshop gets it: written by the real
// tester after a session on the fault pages, with the workshop's and the
// vehicle's facts, read by an HTML parser and printed by a real browser to
// A4 PDF, whose pages show what the customer reads and signs; made again by
// tolv-report from the session's folder, the same page byte for byte, or in
// English.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/fault_catalogue.h"
#include "app/param_catalogue.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"
#include "tests/locales/letters.h"
#include "text/cp866.h"
#include "ui/text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHtmlCheck = TOLV_HTML_CHECK;
constexpr const char* kArtifacts = TOLV_ARTIFACTS;
constexpr const char* kTolvReport = TOLV_REPORT_BIN;
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";

// The demo's ECU, as `make demo` runs it.
const std::vector<std::string> kDemoOptions = {"--faults", "0,19,33", "--sticky", "114"};
constexpr uint16_t kDemoFaults[] = {0, 19, 33, 114};

// The workshop's and the vehicle's facts, each short enough to stand on one
// line of the page.
constexpr const char* kShopName = "ООО Дизель-Сервис";
constexpr const char* kShopAddress = "ул. Заводская, 12, Тверь";
constexpr const char* kMechanic = "И. Петров";
constexpr const char* kPlate = "А123ВС 69";
constexpr const char* kModel = "КАМАЗ 5320";
constexpr const char* kCustomer = "Иванов И. И.";
constexpr const char* kRemarks = "Проверить реле К27";
constexpr const char* kVin = "XTC53200012345678";

// The report's headings, which must never stand alone at a page's foot.
const char* const kHeadings[] = {"Найденные ошибки",
                                 "Выполненные работы",
                                 "Ошибки в конце сеанса",
                                 "Значения за сеанс: наименьшее, наибольшее, последнее",
                                 "Отметки",
                                 "Замечания",
                                 "Для техника",
                                 "Состояние линии",
                                 "Чтения памяти ошибок",
                                 "Записи"};

std::string Code(uint16_t fault) {
  return std::to_string(app::FaultCatalogue(fault).Code);
}

std::string Name(uint16_t fault) {
  return text::Cp866ToUtf8(ui::TrimText(app::FaultCatalogue(fault).Name));
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The workshop file in dir/config/tolv/workshop, its telephone's line as
// given, and the environment that finds it and names the vehicle.
std::vector<std::string> FactsEnvironment(
    const TempDir& dir, const std::string& telephone_line = "telephone = +7 4822 55-01-02") {
  fs::create_directories(dir.File("config/tolv"));
  std::ofstream(dir.File("config/tolv/workshop"))
      << "# the workshop's facts\nname = " << kShopName << "\naddress = " << kShopAddress << "\n"
      << telephone_line << "\nmechanic = " << kMechanic << "\n";
  return {"XDG_CONFIG_HOME=" + dir.File("config"), std::string("TOLV_VEHICLE_PLATE=") + kPlate,
          std::string("TOLV_VEHICLE_MODEL=") + kModel,
          std::string("TOLV_VEHICLE_CUSTOMER=") + kCustomer,
          std::string("TOLV_VEHICLE_REMARKS=") + kRemarks};
}

// The page read by an HTML parser: its text, one table row or block a line.
// Records a failure when it is not a page that stands alone.
std::vector<std::string> ParsedReport(const TempDir& dir, const std::string& page) {
  const std::string out = dir.File("parsed"), err = dir.File("parse-errors");
  EXPECT_EQ(RunToFiles({"python3", kHtmlCheck, page}, out, err, Millis(30000)), 0) << Contents(err);
  return Lines(out);
}

// The page printed to A4 by headless Chromium, as a workshop prints it.
::testing::AssertionResult PrintToPdf(const TempDir& dir, const std::string& page,
                                      const std::string& pdf, const std::string& screenshot = "") {
  std::vector<std::string> browser = {"chromium",
                                      "--headless",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + dir.File("browser"),
                                      "--no-pdf-header-footer",
                                      "--print-to-pdf=" + pdf};
  if (!screenshot.empty()) {
    browser.insert(browser.end(), {"--screenshot=" + screenshot, "--window-size=900,1300"});
  }
  browser.push_back("file://" + page);
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) browser.insert(browser.begin() + 2, "--no-sandbox");
  const int status = RunToFiles(browser, "", dir.File("browser.log"), Millis(120000));
  if (status == 0 && fs::exists(pdf)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "chromium: " << status << Contents(dir.File("browser.log"));
}

// The text of each page of a PDF, as pdftotext lays it out.
std::vector<std::string> PdfPages(const TempDir& dir, const std::string& pdf, bool layout = true) {
  const std::string text = dir.File("pages.txt");
  std::vector<std::string> argv = {"pdftotext"};
  if (layout) argv.push_back("-layout");
  argv.insert(argv.end(), {pdf, text});
  EXPECT_EQ(RunToFiles(argv, "", "", Millis(30000)), 0);
  std::vector<std::string> pages;
  const std::string all = Contents(text);
  for (size_t from = 0; from < all.size();) {
    const size_t feed = std::min(all.find('\f', from), all.size());
    pages.push_back(all.substr(from, feed - from));
    from = feed + 1;
  }
  while (!pages.empty() && Trimmed(pages.back()).empty()) pages.pop_back();
  return pages;
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!Trimmed(line).empty()) lines.push_back(line);
  }
  return lines;
}

bool IsHeading(const std::string& line) {
  return std::any_of(std::begin(kHeadings), std::end(kHeadings),
                     [&](const char* h) { return Trimmed(line) == h; });
}

// F, ENTER on 114 for 3 s, ENTER, F8, J, ESC: the session of the demo.
void WatchAndClear(Terminal& t) {
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type(" ");  // a mark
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

// The one session folder in sessions.
std::string OnlyFolder(const std::string& sessions) {
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(sessions)) folders.push_back(e.path());
  EXPECT_EQ(folders.size(), 1u);
  return folders.empty() ? "" : folders.front();
}

TEST(ReportTest, TheDemoSessionPrintsOnTwoPagesWithTheCustomersPartWholeOnTheFirst) {
  TempDir dir;
  const std::string sessions = dir.File("sessions");
  std::vector<std::string> env = FactsEnvironment(dir);
  env.push_back("TOLV_SESSIONS=" + sessions);
  env.push_back(std::string("TOLV_VEHICLE_VIN=") + kVin);
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kDemoOptions, {}, env));
  WatchAndClear(t);
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::string folder = OnlyFolder(sessions);
  const std::string page = folder + "/report.html";
  EXPECT_TRUE(ValidSession(folder + "/session.json"));

  const std::vector<std::string> lines = ParsedReport(dir, page);
  ASSERT_FALSE(lines.empty()) << Contents(page);
  for (uint16_t n : kDemoFaults) {
    const auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(Code(n) + " | " + std::to_string(n) + " | " + Name(n) + " | ");
    });
    ASSERT_NE(row, lines.end()) << n;
    // 114's cause stays, so it came back; the others stayed cleared.
    EXPECT_TRUE(row->ends_with(n == 114 ? "вернулась" : "стёрта")) << *row;
  }

  // The mark made on the live page, with its clock time and key.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return std::regex_match(l,
                                                   std::regex(R"(1 \| \d\d:\d\d:\d\d \| SPACE)"));
                         }),
            lines.end());

  // The one browser run of the Russian page: printed to PDF, with a
  // screenshot kept for a person to look at.
  fs::create_directories(kArtifacts);
  const std::string pdf = dir.File("r.pdf");
  ASSERT_TRUE(PrintToPdf(dir, page, pdf, std::string(kArtifacts) + "/report.png"));
  const std::vector<std::string> pages = PdfPages(dir, pdf);
  ASSERT_GE(pages.size(), 1u);
  EXPECT_LE(pages.size(), 2u);
  const std::string& first = pages.front();
  for (const std::string& text :
       {std::string(kShopName), std::string(kPlate), std::string(kVin), std::string(kCustomer),
        std::string("Найденные ошибки"), std::string("наблюдение и стирание 178 MR_o"),
        std::string("стирание всех ошибок"), std::string("вернулись: 178 MR_o"),
        std::string("Ошибки в конце сеанса"), std::string(kRemarks),
        std::string("Подпись мастера / ") + kMechanic,
        std::string("Подпись заказчика / ") + kCustomer}) {
    EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
  }
  for (uint16_t n : kDemoFaults) EXPECT_NE(first.find(Name(n)), std::string::npos) << Name(n);
  // The customer's part whole on page 1: the technician's starts page 2.
  EXPECT_EQ(first.find("Для техника"), std::string::npos);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Trimmed(NonEmptyLines(pages[1]).front()), "Для техника");

  // Made again from the folder alone: the tester's page, byte for byte.
  const std::string tester_page = Contents(page);
  ASSERT_EQ(RunToFiles({kTolvReport, folder}, dir.File("out"), dir.File("err"), Millis(30000)), 0)
      << Contents(dir.File("err"));
  EXPECT_EQ(Contents(dir.File("out")), "wrote " + page + "\n");
  EXPECT_EQ(Contents(dir.File("err")), "");
  EXPECT_TRUE(Contents(page) == tester_page) << "tolv-report made another page";

  // In English: no Cyrillic letter in the printed text but the workshop's and
  // the vehicle's own facts.
  const std::string english = dir.File("en.html");
  ASSERT_EQ(RunToFiles({kTolvReport, folder, "--lang", "en", "-o", english}, "", dir.File("err"),
                       Millis(30000)),
            0)
      << Contents(dir.File("err"));
  const std::string english_pdf = dir.File("en.pdf");
  ASSERT_TRUE(PrintToPdf(dir, english, english_pdf));
  const std::vector<std::string> english_pages = PdfPages(dir, english_pdf, false);
  EXPECT_LE(english_pages.size(), 2u);
  for (const std::string& p : english_pages) {
    for (std::string line : NonEmptyLines(p)) {
      for (const char* fact :
           {kShopName, kShopAddress, kMechanic, kPlate, kModel, kCustomer, kRemarks}) {
        for (size_t at; (at = line.find(fact)) != std::string::npos;) {
          line.erase(at, std::string(fact).size());
        }
      }
      EXPECT_EQ(test_locales::FirstCyrillic(line), std::string::npos) << line;
    }
  }
  EXPECT_NE(english_pages.front().find("Faults found"), std::string::npos);
  EXPECT_NE(english_pages.front().find("main relay K27 does not work"), std::string::npos);
}

TEST(ReportTest, SixtyStoredFaultsRunOverPagesWithTheHeaderRowOnEachAndNoHeadingLeftAlone) {
  TempDir dir;
  std::string faults;
  for (int n = 0; n < 60; ++n) faults += (n == 0 ? "" : ",") + std::to_string(n);
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", faults}, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForText("LoECT"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(ValidSession(dir.File("session.json")));

  const std::string pdf = dir.File("r.pdf");
  ASSERT_TRUE(PrintToPdf(dir, page, pdf));
  const std::vector<std::string> pages = PdfPages(dir, pdf);
  ASSERT_GE(pages.size(), 3u);
  // A fault's row: its code and bit, then its name, or nothing for a blank entry.
  const std::regex fault_row(R"(^\s*\d{1,3}\s+\d{1,3}(\s+[A-Za-z]\S*(\s.*)?)?\s*$)");
  int continued = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::vector<std::string> lines = NonEmptyLines(pages[i]);
    ASSERT_FALSE(lines.empty()) << "page " << i + 1;
    EXPECT_FALSE(IsHeading(lines.back())) << "page " << i + 1 << " ends with " << lines.back();
    if (i == 0) continue;
    const auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return std::regex_match(l, fault_row);
    });
    if (row == lines.end()) continue;
    // The rows on the page come under a header row of their table, with at
    // most a heading above it.
    const auto header = std::find_if(lines.begin(), row, [](const std::string& l) {
      return Trimmed(l).starts_with("Код") && l.find("Бит#") != std::string::npos;
    });
    ASSERT_NE(header, row) << "page " << i + 1 << " holds fault rows under no header row:\n"
                           << pages[i].substr(0, 600);
    for (auto above = lines.begin(); above != header; ++above) {
      EXPECT_TRUE(IsHeading(*above)) << "page " << i + 1 << ": " << *above;
    }
    if (header == lines.begin()) ++continued;
  }
  // The first table runs on: at least one page begins with its header again.
  EXPECT_GE(continued, 1);
}

TEST(ReportTest, AFaultAWatchLeftClearedAfterTheLastReadingIsNotAmongTheFaultsAtTheEnd) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  // LoECT's cause is gone: the first clear the watch asks for takes it.
  ASSERT_TRUE(
      StartWithSim(t, dir, {"--faults", "0,114", "--sticky", "114"}, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForText("LoECT"));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#0)"));
  ASSERT_TRUE(t.WaitForText("не предусмотрен"));
  // Clear for more than a second: the watch ends with the list's `*` on the
  // screen, and no reading after it.
  const Clock::time_point until = Clock::now() + Millis(1500);
  PumpUntil(
      t, [] {}, [&] { return Clock::now() >= until; }, Millis(10000));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText(" 21 * LoECT"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  const auto at_end = std::find(lines.begin(), lines.end(), "Ошибки в конце сеанса");
  ASSERT_NE(at_end, lines.end());
  const auto next = std::find_if(at_end + 1, lines.end(), IsHeading);
  // Only MR_o, whose cause stays, is there at the end.
  const std::vector<std::string> part(at_end + 1, next);
  ASSERT_EQ(part.size(), 2u) << Contents(page);
  EXPECT_EQ(part[0], "Код | Бит# | Имя | Описание");
  EXPECT_TRUE(part[1].starts_with("178 | 114 | MR_o | ")) << part[1];
  // In the screen's terms: what the watch did and how the fault ended.
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(),
                   [](const std::string& l) {
                     return l.ends_with("| наблюдение и стирание 21 LoECT | осталась стёртой");
                   }),
      lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.starts_with("21 | 0 | LoECT | ") &&
                                  l.ends_with(" | осталась стёртой");
                         }),
            lines.end());
}

// A watch ended in its first pass, ENTER typed ahead with the one that
// opened it: LoECT, whose cause is gone, read clear once after its clear
// request (and twice as the window closed), too few reads over too short a
// time to say it stayed cleared. No `*` on the list, and the report does
// not say it stayed cleared.
TEST(ReportTest, AWatchTooShortToSeeTheFaultStayClearedIsNotReportedCleared) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0"}, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForText(" 21   LoECT"));
  // F8 typed ahead too: its box stands once the list has its new marks.
  t.Type("\r\r");
  t.Press(Key::kF8);
  ASSERT_TRUE(t.WaitForText("**ВНИМАНИЕ**"));
  EXPECT_EQ(t.Text(6, 7, 11), " 21   LoECT") << t.Dump();
  t.Type("n");
  ASSERT_TRUE(t.WaitForTextGone("**ВНИМАНИЕ**"));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  const auto watch = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("| наблюдение и стирание 21 LoECT | ") != std::string::npos;
  });
  ASSERT_NE(watch, lines.end()) << Contents(page);
  EXPECT_FALSE(watch->ends_with("осталась стёртой")) << *watch;
  for (const std::string& l : lines) {
    if (l.starts_with("21 | 0 | LoECT | ")) {
      EXPECT_FALSE(l.ends_with("осталась стёртой")) << l;
    }
  }
}

TEST(ReportTest, ASessionEndedBySigtermStillGivesAWholePageAndRecord) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kDemoOptions, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  ASSERT_TRUE(t.WaitForText("MR_o"));
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("(Бит#0)"));
  t.Signal(SIGTERM);
  EXPECT_EQ(t.WaitExit(), 128 + SIGTERM);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  for (uint16_t n : kDemoFaults) {
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [&](const std::string& l) {
                       return l.starts_with(Code(n) + " | " + std::to_string(n) + " | " + Name(n));
                     }),
        lines.end())
        << n;
  }
  EXPECT_TRUE(Contents(page).ends_with("</html>\n"));
  const std::string record = dir.File("session.json");
  EXPECT_TRUE(ValidSession(record));
  EXPECT_NE(Contents(record).find("\"exit_status\": 143,"), std::string::npos);
}

TEST(ReportTest, ABadWorkshopLineAndAShortVinGetALineEachAndLeaveTheirFieldsEmpty) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  std::vector<std::string> env = FactsEnvironment(dir, "telephone +7 4822 55-01-02");
  env.push_back("TOLV_REPORT=" + page);
  env.push_back("TOLV_VEHICLE_VIN=XTC5320001234567");
  env.push_back("TOLV_VEHICLE_MILEAGE=123456 км");
  Terminal t;
  ASSERT_TRUE(t.Start(UnderSimulator(kDemoOptions, {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                                                    kTolvBin, dir.File("err")}),
                      env));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::string err = Unwrapped(Contents(dir.File("err")));
  const std::string file = dir.File("config/tolv/workshop");
  EXPECT_EQ(err, "tolv: " + file +
                     ":4: not \"key = value\"; the report leaves it out\n"
                     "tolv: TOLV_VEHICLE_VIN=XTC5320001234567: has 16 characters, a VIN has 17; "
                     "the report leaves it out\n");
  const std::vector<std::string> lines = ParsedReport(dir, page);
  const auto line = [&lines](const std::string& start) {
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.starts_with(start); });
    return found == lines.end() ? std::string() : *found;
  };
  EXPECT_EQ(line("VIN | "), "VIN |  | Пробег | 123456 км");
  // The telephone was the bad line's: the address line has none.
  const std::string html = Contents(page);
  EXPECT_NE(html.find(std::string("<div class=\"shop-name\">") + kShopName + "</div>"),
            std::string::npos);
  EXPECT_NE(html.find(std::string("<div class=\"shop-line\">") + kShopAddress + "</div>"),
            std::string::npos);
}

TEST(TolvReportTest, AFolderWithoutAReadableRecordOrOfANewerSchemaIsStatusOneWithOneLine) {
  TempDir dir;
  fs::create_directories(dir.File("empty"));
  fs::create_directories(dir.File("newer"));
  fs::create_directories(dir.File("cut"));
  std::ofstream(dir.File("newer/session.json")) << "{\"schema\": 2, \"tester\": {}}\n";
  std::ofstream(dir.File("cut/session.json")) << "{\"schema\": 1, \"tester\": {\"na";
  const struct {
    std::string folder, line;
  } kCases[] = {
      {dir.File("empty"), dir.File("empty/session.json") + ": No such file or directory"},
      {dir.File("none"), dir.File("none/session.json") + ": No such file or directory"},
      {dir.File("newer"), dir.File("newer/session.json") +
                              ": of schema 2, which this program cannot read (it reads 1)"},
      {dir.File("cut"), dir.File("cut/session.json") + ": not JSON"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RunToFiles({kTolvReport, c.folder}, dir.File("out"), dir.File("err"), Millis(30000)),
              1)
        << c.folder;
    EXPECT_EQ(Contents(dir.File("err")), "tolv-report: " + c.line + "\n");
    EXPECT_EQ(Contents(dir.File("out")), "");
    EXPECT_FALSE(fs::exists(c.folder + "/report.html"));
  }
}

TEST(TolvReportTest, FactsGivenLaterGoIntoThePageAndWithSaveIntoTheRecord) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "3"}, {}, {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::string record = dir.File("session.json");
  const std::string before = Contents(record);
  // A VIN that is none is refused, never changed.
  EXPECT_EQ(RunToFiles({kTolvReport, dir.Path(), "--vin", "XTC53200O12345678"}, "", dir.File("err"),
                       Millis(30000)),
            2);
  EXPECT_EQ(Contents(dir.File("err")),
            "tolv-report: --vin XTC53200O12345678: character 9 is O, which no VIN holds (no I, O "
            "or Q)\nTry 'tolv-report --help' for more information.\n");
  // Given, the facts stand in the page; the record changes only with --save.
  const std::string again = dir.File("again.html");
  ASSERT_EQ(
      RunToFiles({kTolvReport, dir.Path(), "--plate", "В777ОР 69", "--job", "<Z-17>", "-o", again},
                 dir.File("out"), dir.File("err"), Millis(30000)),
      0)
      << Contents(dir.File("err"));
  EXPECT_EQ(Contents(dir.File("out")), "wrote " + again + "\n");
  EXPECT_NE(Contents(again).find("<td>В777ОР 69</td>"), std::string::npos);
  EXPECT_NE(Contents(again).find("&lt;Z-17&gt;"), std::string::npos);
  EXPECT_EQ(Contents(record), before);
  ASSERT_EQ(RunToFiles({kTolvReport, dir.Path(), "--plate", "В777ОР 69", "--save"}, dir.File("out"),
                       dir.File("err"), Millis(30000)),
            0)
      << Contents(dir.File("err"));
  EXPECT_EQ(Contents(dir.File("out")), "wrote " + page + "\n");
  EXPECT_TRUE(ValidSession(record));
  EXPECT_NE(Contents(record).find("\"plate\": \"В777ОР 69\""), std::string::npos);
  EXPECT_NE(Contents(page).find("<td>В777ОР 69</td>"), std::string::npos);
  // To standard output, and in English.
  ASSERT_EQ(RunToFiles({kTolvReport, dir.Path(), "-o", "-", "--lang=en"}, dir.File("out"), "",
                       Millis(30000)),
            0);
  EXPECT_TRUE(Contents(dir.File("out")).starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
}

TEST(TolvReportTest, FollowsTheGnuConventions) {
  TempDir dir;
  EXPECT_EQ(RunToFiles({kTolvReport, "--help"}, dir.File("out"), "", Millis(30000)), 0);
  EXPECT_TRUE(Contents(dir.File("out")).starts_with("Usage: tolv-report SESSION_DIR "));
  EXPECT_EQ(RunToFiles({kTolvReport, "--version"}, dir.File("out"), "", Millis(30000)), 0);
  EXPECT_TRUE(std::regex_match(Contents(dir.File("out")),
                               std::regex(R"(tolv-report \(TOLV\) \d+\.\d+\.\d+\n)")));
  const struct {
    std::vector<std::string> args;
    std::string line;
  } kCases[] = {
      {{}, "no session folder given"},
      {{"--lang", "de", "x"}, "--lang de: the report is in ru or en"},
      {{"--frobnicate", "x"}, "unknown option --frobnicate"},
      {{"x", "y"}, "unexpected argument \"y\""},
      {{"x", "-o"}, "-o: needs a value"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {kTolvReport};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunToFiles(argv, "", dir.File("err"), Millis(30000)), 2) << c.line;
    EXPECT_EQ(Contents(dir.File("err")),
              "tolv-report: " + c.line + "\nTry 'tolv-report --help' for more information.\n");
  }
}

// Fault reads that never bring data: ESC goes back, and the report says the
// memory was not read (not that there were no faults).
TEST(ReportTest, AFaultMemoryNeverReadWithDataIsReportedNotRead) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {"--faults", "0", "--empty-answer", "faults,1"}, {},
                           {"TOLV_REPORT=" + page}));
  ASSERT_TRUE(WaitForLivePage(t));
  t.Type("F");
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) >= from + 4 * 6; }, kTimeout));
  t.Press(Key::kEsc);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Память ошибок не читалась."), lines.end())
      << Contents(page);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Ошибки отсутствуют"), lines.end())
      << Contents(page);
  // The session's record says so in its own words.
  const std::string record = Contents(dir.File("session.json"));
  EXPECT_NE(record.find("\"memory_read\": false"), std::string::npos) << record;
}

// The report's values over the session against the CSV of the same run:
// each row's lowest and highest are the texts of the CSV's lowest and
// highest of its column, its last the CSV's last row.
TEST(ReportTest, TheValuesOverTheSessionAreTheLowestHighestAndLastOfTheCsv) {
  TempDir dir;
  const std::string page = dir.File("r.html");
  const std::string csv = dir.File("v.csv");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_REPORT=" + page, "TOLV_CSV=" + csv}));
  ASSERT_TRUE(WaitForLivePage(t));
  const long long from = BytesRead(t.Pid());
  ASSERT_TRUE(PumpUntil(
      t, [] {}, [&] { return BytesRead(t.Pid()) >= from + 200 * 6; }, Millis(60000)));
  EXPECT_EQ(EndWithEsc(t), 0);
  const auto rows = CsvRows(csv);
  ASSERT_GE(rows.size(), 50u);
  const std::vector<std::string> lines = ParsedReport(dir, page);
  int ranged = 0;  // rows whose values did not stand still
  for (int k = 2; k <= 14; ++k) {
    const std::string name = text::Cp866ToUtf8(ui::TrimText(app::ParamRow(k).Name));
    SCOPED_TRACE(name);
    const size_t column = kTimeColumn + static_cast<size_t>(k - 1);
    ASSERT_GT(rows.front().size(), column);
    std::string lowest = rows.front()[column], highest = lowest;
    for (const auto& fields : rows) {
      ASSERT_GT(fields.size(), column);
      const std::string& text = fields[column];
      if (Number(text) < Number(lowest)) lowest = text;
      if (Number(text) > Number(highest)) highest = text;
    }
    if (lowest != highest) ++ranged;
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.starts_with(name + " | "); });
    ASSERT_NE(at, lines.end()) << Contents(page);
    const std::vector<std::string> cells = CellsOf(*at);
    ASSERT_EQ(cells.size(), 6u) << *at;
    EXPECT_EQ(cells[2], lowest) << *at;
    EXPECT_EQ(cells[3], highest) << *at;
    EXPECT_EQ(cells[4], rows.back()[column]) << *at;
  }
  // The run says something: most rows moved.
  EXPECT_GE(ranged, 5);
}

}  // namespace
}  // namespace e2e
