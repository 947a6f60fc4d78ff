// The tester on a laptop set up in Russian or German: the locale's decimal
// comma changes nothing on the screens or in the recordings; a terminal of
// the locale's own character set gets the screens in it.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/param_catalogue.h"
#include "tests/e2e/tester.h"
#include "tests/locales/comma_locales.h"

namespace e2e {
namespace {

// Every log word but the ECU's time counter (word 0, which the page needs
// to move) held at a raw value, most with a fraction once decoded, so that
// two runs show the same numbers; each a value the ECU can send (within its
// row's range), or the page would refuse the answers.
std::vector<std::string> FixedWords() {
  std::vector<std::string> options;
  for (int k = 1; k < 16; ++k) {
    int raw = 4660 + 273 * k;
    if (k < 15 && !app::ValueInRange(k + 1, static_cast<uint16_t>(raw))) raw = raw % 200 + 1;
    options.insert(options.end(), {"--word", std::to_string(k) + "=" + std::to_string(raw)});
  }
  return options;
}

const char* const kLocaleVariables[] = {"LANG",        "LC_ALL",      "LC_CTYPE",
                                        "LC_NUMERIC",  "LC_TIME",     "LC_COLLATE",
                                        "LC_MONETARY", "LC_MESSAGES", "LANGUAGE"};

struct LocaleCase {
  const char* name;
  const char* needs;  // the locale the case cannot run without; nullptr: none
  std::vector<std::string> env;
};

const LocaleCase kBaseline = {"C.UTF-8", nullptr, {"LANG=C.UTF-8"}};
const LocaleCase kCommaLocales[] = {
    {"LANG=ru_RU.UTF-8", test_locales::kRussian, {"LANG=ru_RU.UTF-8"}},
    {"LC_ALL=de_DE.UTF-8", test_locales::kGerman, {"LANG=C.UTF-8", "LC_ALL=de_DE.UTF-8"}},
    {"LC_NUMERIC=ru_RU.UTF-8", test_locales::kRussian, {"LANG=C.UTF-8", "LC_NUMERIC=ru_RU.UTF-8"}},
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The form of a line of a recording: every run of digits (of hex digits in the
// trace) one 9, a run of bytes one byte. Two runs of the same ECU differ in
// their times and in how the bytes came in pieces, not in their forms.
std::set<std::string> Forms(const std::vector<std::string>& lines, bool hex) {
  static const std::regex kDigits("[0-9]+");
  static const std::regex kHexDigits("[0-9A-F]+");
  static const std::regex kByteRun("( 9)+");
  std::set<std::string> forms;
  for (const std::string& line : lines) {
    const std::string digits = std::regex_replace(line, hex ? kHexDigits : kDigits, "9");
    forms.insert(hex ? std::regex_replace(digits, kByteRun, " 9") : digits);
  }
  return forms;
}

struct Recorded {
  std::vector<std::string> rows;    // the live page, rows 1-24, the ECU's time left out
  std::vector<std::string> values;  // rows 4-17, columns 52-59
  std::vector<std::string> csv;
  std::vector<std::string> trace;
};

// Runs `ecu-sim -- tolv` to the live page with its values under the case's
// locale, and ends it with ESC.
Recorded RunTo(const LocaleCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  std::vector<std::string> env(std::begin(kLocaleVariables), std::end(kLocaleVariables));
  env.insert(env.end(), c.env.begin(), c.env.end());
  env.insert(env.end(), {"TOLV_CSV=" + dir.File("c.csv"), "TOLV_TRACE=" + dir.File("t")});
  Recorded run;
  Terminal t;
  if (!StartWithSim(t, dir, FixedWords(), {}, env)) {
    ADD_FAILURE() << "cannot start the tester";
    return run;
  }
  EXPECT_TRUE(WaitForLivePage(t));
  for (int row = 1; row <= 24; ++row) {
    // The ECU's time moves: row 4 without it.
    run.rows.push_back(row == 4 ? t.Text(1, 4, 51) + t.Text(60, 4, 21) : t.Row(row));
  }
  for (int row = 4; row <= 17; ++row) run.values.push_back(t.Text(52, row, 8));
  EXPECT_EQ(EndWithEsc(t), 0);
  run.csv = Lines(dir.File("c.csv"));
  run.trace = Lines(dir.File("t"));
  return run;
}

TEST(LocaleTest, ACommaLocaleShowsAndRecordsWhatCShows) {
  for (const LocaleCase& c : kCommaLocales) TOLV_NEED_LOCALE(c.needs);
  const Recorded base = RunTo(kBaseline);
  ASSERT_EQ(base.rows.size(), 24u);
  EXPECT_EQ(base.rows[0].substr(0, std::string(kHeader).size()), kHeader);
  // Each value of the live page with its point (or a bit pattern of 8).
  const std::regex value(R"( *-?\d+\.\d+|[01]{8})");
  for (const std::string& text : base.values) EXPECT_TRUE(std::regex_match(text, value)) << text;
  ASSERT_GE(base.csv.size(), 2u);
  ASSERT_GE(base.trace.size(), 3u);
  for (const LocaleCase& c : kCommaLocales) {
    SCOPED_TRACE(c.name);
    const Recorded run = RunTo(c);
    EXPECT_EQ(run.rows, base.rows);
    ASSERT_EQ(run.values.size(), base.values.size());
    // The time as a number with its point; the others as in C.
    EXPECT_TRUE(std::regex_match(run.values[0], value)) << run.values[0];
    EXPECT_EQ(std::vector(run.values.begin() + 1, run.values.end()),
              std::vector(base.values.begin() + 1, base.values.end()));
    ASSERT_FALSE(run.csv.empty());
    EXPECT_EQ(run.csv.front(), base.csv.front());  // the columns
    EXPECT_EQ(Forms(run.csv, false), Forms(base.csv, false));
    EXPECT_EQ(Forms(run.trace, true), Forms(base.trace, true));
  }
}

// Under a KOI8-R locale the terminal shows KOI8-R: the screens go out in it,
// every letter and frame one byte, and the output read as KOI8-R is the page
// that a UTF-8 terminal shows; a Cyrillic letter typed in KOI8-R is that key.
TEST(CodesetTest, AKoi8rLocaleGetsThePagesInKoi8r) {
  TOLV_NEED_LOCALE(test_locales::kKoi8r);
  const auto pages = [](const std::vector<std::string>& env, const std::string& codeset) {
    std::vector<std::string> screens;
    TempDir dir;
    Terminal t;
    if (!codeset.empty()) t.SetCodeset(codeset);
    std::vector<std::string> all(std::begin(kLocaleVariables), std::end(kLocaleVariables));
    all.insert(all.end(), env.begin(), env.end());
    if (!StartWithSim(t, dir, FixedWords(), {}, all)) return screens;
    EXPECT_TRUE(WaitForLivePage(t));
    std::string live;
    for (int row = 1; row <= 24; ++row) {
      live += (row == 4 ? t.Text(1, 4, 51) + t.Text(60, 4, 21) : t.Row(row)) + "\n";
    }
    screens.push_back(live);
    t.Type("ф");  // no command: the page is built again
    t.Type("d");
    EXPECT_TRUE(t.WaitForText("K5-TR V3/2.7.15"));
    EXPECT_TRUE(t.WaitForText("SRPOS"));
    screens.push_back(t.ScreenText());
    EXPECT_EQ(EndWithEsc(t), 0);
    EXPECT_EQ(SimStats(dir)["log_start"], 3);  // the start, ф, the rack page
    return screens;
  };
  const std::vector<std::string> utf8 = pages({"LANG=C.UTF-8"}, "");
  const std::vector<std::string> koi8 = pages({"LC_ALL=ru_RU.KOI8-R"}, "KOI8-R");
  ASSERT_EQ(utf8.size(), 2u);
  ASSERT_EQ(koi8.size(), 2u);
  EXPECT_EQ(koi8[0], utf8[0]);
  EXPECT_NE(koi8[0].find("Частота вращения"), std::string::npos) << koi8[0];
  EXPECT_NE(koi8[0].find("╔═══ Раб.вр. ═══╗"), std::string::npos) << koi8[0];
  EXPECT_NE(koi8[0].find("°C"), std::string::npos) << koi8[0];
  EXPECT_EQ(koi8[1], utf8[1]);
}

// A character set that cannot show the screens (CP1251 has the letters but
// not the frames) would show garbage: the tester says what it needs in one
// line and ends with status 1 before it sends anything on the line.
TEST(CodesetTest, ALocaleThatCannotShowThePagesEndsBeforeTheLine) {
  TOLV_NEED_LOCALE(test_locales::kCp1251);
  TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start({"--stats", dir.File("stats")}));
  Terminal t;
  std::vector<std::string> env(std::begin(kLocaleVariables), std::end(kLocaleVariables));
  env.insert(env.end(), {"LC_ALL=ru_RU.CP1251", "TOLV_COM1=" + sim.LinePath()});
  ASSERT_TRUE(t.Start({kTolvBin}, env));
  EXPECT_EQ(t.WaitExit(), 1);
  const std::string first = t.Row(1);
  EXPECT_EQ(first.rfind("tolv: ", 0), 0u) << t.Dump();
  EXPECT_NE(t.ScreenText().find("CP1251"), std::string::npos) << t.Dump();
  EXPECT_NE(t.ScreenText().find("UTF-8 or KOI8-R"), std::string::npos) << t.Dump();
  EXPECT_TRUE(t.WaitForRow(2, "", Millis(0)));  // one line
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadStats(dir.File("stats"))["bytes_in"], 0);
}

}  // namespace
}  // namespace e2e
