// The manual pages: clean for groff on every kind of output, rendered by man,
// and ecu-sim(1) and tolv-web(1) in step with their programs' --help.
#include <algorithm>
#include <sstream>

#include "tests/install/command.h"
#include "tests/install/installed.h"

namespace install {
namespace {

const char* const kPages[] = {"tolv.1",        "ecu-sim.1",  "tolv-plot.1",
                              "tolv-doctor.1", "tolv-web.1", "tolv-report.1"};

std::string PagePath(const std::string& page) {
  return std::string(kManDir) + "/" + page;
}

TEST(ManPageTest, GroffFindsNothingToWarnAboutOnAnyOutput) {
  // The typesetter (groff's default), a UTF-8 terminal, an ASCII one: the last
  // has no Cyrillic and shows the transliteration instead.
  const char* const kDevices[] = {nullptr, "-Tutf8", "-Tascii"};
  for (const char* page : kPages) {
    for (const char* device : kDevices) {
      std::vector<std::string> argv = {"groff", "-man", "-ww", "-z"};
      if (device != nullptr) argv.push_back(device);
      argv.push_back(PagePath(page));
      const CommandResult r = RunCommand(argv);
      EXPECT_EQ(r.status, 0) << Describe(argv, r);
      EXPECT_EQ(r.err, "") << Describe(argv, r);
    }
  }
}

struct RenderCase {
  const char* page;
  const char* locale;
  std::vector<std::string> texts;  // each somewhere in what man shows
  std::vector<std::string> absent = {};
};

TEST(ManPageTest, ManShowsThePagesWithTheVersionAndTheRussianTexts) {
  const std::string footer = std::string("TOLV ") + kVersion;
  const RenderCase kCases[] = {
      {"tolv.1",
       "C.UTF-8",
       {"TOLV(1)", footer, "Time — Текущее время, сек", "TOLV_COM1", "tolv keeps no state"},
       {"tolv tolv keeps"}},
      {"tolv.1", "C", {"TOLV(1)", footer, "Time -- Tekushchee vremya, sek"}},
      {"ecu-sim.1", "C.UTF-8", {"ECU-SIM(1)", footer, "--faults N,N...", "не предусмотрен"}},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " in " + c.locale);
    const std::vector<std::string> argv = {"man", "--warnings", "-l", PagePath(c.page)};
    const CommandResult r = RunCommand(
        argv, {std::string("LC_ALL=") + c.locale, "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
    ASSERT_EQ(r.status, 0) << Describe(argv, r);
    EXPECT_EQ(r.err, "") << Describe(argv, r);
    // A justified line spreads its words: each run of spaces counts as one.
    std::string shown;
    for (const char ch : r.out) {
      if (ch != ' ' || shown.empty() || shown.back() != ' ') shown += ch;
    }
    for (const std::string& text : c.texts) {
      EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << r.out;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << r.out;
    }
  }
}

// The option names of a usage line ("  -h, --help   print...",
// "      --version  print..."), or none.
std::vector<std::string> OptionNames(const std::string& line) {
  std::vector<std::string> names;
  // Indented at least two columns; a long option alone may stand further in.
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || first < 2 || line[first] != '-') return names;
  std::istringstream words(line.substr(0, line.find("  ", first)));
  std::string word;
  while (words >> word) {
    if (word.back() == ',') word.pop_back();
    if (word.starts_with("-")) names.push_back(word);
  }
  return names;
}

struct HelpCase {
  const char* program;
  const char* page;
  const char* first;  // the first option of the usage text and the last
  const char* last;
};

TEST(ManPageTest, APageDescribesEveryOptionOfItsProgramsHelp) {
  const HelpCase kCases[] = {{e2e::kEcuSimBin, "ecu-sim.1", "--ident", "--version"},
                             {e2e::kWebBin, "tolv-web.1", "-s", "--version"},
                             {TOLV_REPORT_BIN, "tolv-report.1", "-o", "--version"},
                             {TOLV_PLOT, "tolv-plot.1", "-o", "--version"}};
  for (const HelpCase& c : kCases) {
    SCOPED_TRACE(c.page);
    const CommandResult help = RunCommand({c.program, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::vector<std::string> argv = {"man", "-l", PagePath(c.page)};
    const CommandResult page =
        RunCommand(argv, {"LC_ALL=C.UTF-8", "MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"});
    ASSERT_EQ(page.status, 0) << Describe(argv, page);
    // The options stand as tags: a line of the page indented by 7 columns.
    std::vector<std::string> tags;
    std::istringstream lines(page.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("       -")) tags.push_back(line.substr(7) + " ");
    }
    std::istringstream usage(help.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(usage, line);) {
      for (const std::string& name : OptionNames(line)) {
        seen.push_back(name);
        const bool described = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
          return tag.starts_with(name + " ") || tag.starts_with(name + ",") ||
                 tag.find(", " + name + " ") != std::string::npos;
        });
        EXPECT_TRUE(described) << name << " has no entry in " << c.page;
      }
    }
    // The usage lines were read as meant: the first option and the last.
    ASSERT_FALSE(seen.empty()) << help.out;
    EXPECT_EQ(seen.front(), c.first) << help.out;
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.last), seen.end()) << help.out;
  }
}

}  // namespace
}  // namespace install
