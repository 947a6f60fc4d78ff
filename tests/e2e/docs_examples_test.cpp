// The examples of the README and the manual pages as a reader tries them:
// every command that needs no hardware is run, the example trace is played
// back, the CSV header and the messages shown are the program's own; the
// guides' links lead somewhere, and the developers' map is the tree's.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "link/line_report.h"
#include "recordings/live_csv.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSource = TOLV_SOURCE_DIR;
const char* const kDocs[] = {"README.md", "man/tolv.1.in", "man/ecu-sim.1.in", "man/tolv-plot.1.in",
                             "man/tolv-report.1.in"};

// The lines of a document's examples: the README's indented blocks, a
// manual page's .EX blocks with groff's escapes undone and continued lines
// joined, a shell prompt taken off.
std::vector<std::string> Examples(const std::string& doc) {
  std::vector<std::string> examples;
  const bool man = doc.starts_with("man/");
  bool in_example = false;
  std::string continued;
  for (std::string line : Lines(kSource + "/" + doc)) {
    if (!man) {
      if (line.starts_with("    ")) examples.push_back(line.substr(4));
      continue;
    }
    if (line == ".EX" || line == ".EE") {
      in_example = line == ".EX";
      continue;
    }
    if (!in_example) continue;
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
    if (line.ends_with(" \\")) {
      continued += line.substr(0, line.size() - 1);
      continue;
    }
    line = continued + line.substr(line.find_first_not_of(' ') == std::string::npos
                                       ? 0
                                       : (continued.empty() ? 0 : line.find_first_not_of(' ')));
    continued.clear();
    if (line.starts_with("$ ")) line = line.substr(2);
    examples.push_back(line);
  }
  return examples;
}

// The program an example command runs, after its variables: tolv, ecu-sim,
// tolv-plot, tolv-report; empty for any other line.
std::string ProgramOf(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(
          line, m,
          std::regex(R"((?:[A-Z_0-9]+=\S* )*(tolv|ecu-sim|tolv-plot|tolv-report)(?: .*)?)")))
    return "";
  return m[1].str();
}

// Examples that need a real adapter or a serial port, or stand for a form.
bool NeedsHardware(const std::string& command) {
  return command.find("/dev/tty") != std::string::npos ||
         command.find("/dev/serial/") != std::string::npos || command == "tolv /2" ||
         command.find('[') != std::string::npos;
}

// PATH with the built programs first, as after make install.
std::string PathWithPrograms() {
  const char* path = std::getenv("PATH");
  return "PATH=" + fs::path(kTolvBin).parent_path().string() + ":" +
         fs::path(kEcuSimBin).parent_path().string() + ":" +
         fs::path(TOLV_PLOT).parent_path().string() + ":" +
         fs::path(TOLV_REPORT_BIN).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin");
}

// Runs one example command in dir as a reader types it; a tester reaches
// the live page and is ended with ESC. Paths under /tmp/ go to dir.
void RunExample(const TempDir& dir, std::string command) {
  SCOPED_TRACE(command);
  command = std::regex_replace(command, std::regex("/tmp/"), dir.Path() + "/");
  const std::string program = ProgramOf(command);
  std::string shell = "cd '" + dir.Path() + "' && " + command;
  if (program == "tolv") {
    // The tester alone needs a line: the simulated ECU gives it one.
    shell = "cd '" + dir.Path() + "' && exec ecu-sim --faults 0,19,33 --sticky 114 -- sh -c '" +
            command + "'";
  }
  Terminal t;
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", shell}, {PathWithPrograms()}));
  if (program == "tolv-plot" || program == "tolv-report") {
    EXPECT_EQ(t.WaitExit(Millis(120000)), 0) << t.Dump();
    return;
  }
  if (command == "ecu-sim --ident 1,2,3,4") {
    // The simulator alone prints its line; the tester started by hand on it.
    ASSERT_TRUE(t.WaitUntil([&] { return t.Find("/dev/pts/").has_value(); }, "the line's path"));
    const std::string path = t.Text(1, t.Find("/dev/pts/")->row, 20);
    Terminal tester;
    ASSERT_TRUE(tester.Start({kTolvBin}, {"TOLV_COM1=" + path.substr(0, path.find(' '))}));
    EXPECT_TRUE(tester.WaitForText("connected to K5-TR V1.2 at"));
    EXPECT_EQ(EndWithEsc(tester), 0);
    t.Signal(SIGTERM);
    t.WaitExit();
    return;
  }
  ASSERT_TRUE(WaitForLivePage(t)) << t.Dump();
  EXPECT_EQ(EndWithEsc(t), 0);
}

TEST(DocsExamplesTest, EveryCommandWithoutHardwareRuns) {
  for (const char* doc : kDocs) {
    SCOPED_TRACE(doc);
    TempDir dir;  // one per document: its examples build on each other
    int run = 0;
    for (const std::string& line : Examples(doc)) {
      if (ProgramOf(line).empty() || NeedsHardware(line)) continue;
      RunExample(dir, line);
      ++run;
    }
    EXPECT_GT(run, 0);
    // What the examples recorded is there.
    for (const char* file : {"drive.trace", "drive.csv", "run.trace", "drive.html"}) {
      if (Contents(kSource + "/" + doc).find(file) != std::string::npos &&
          fs::exists(dir.File(file))) {
        EXPECT_GT(fs::file_size(dir.File(file)), 0u) << file;
      }
    }
  }
}

// The example trace of the README and of tolv(1): played back, the tester
// connects to the ECU it names.
TEST(DocsExamplesTest, TheExampleTraceReplays) {
  for (const char* doc : {"README.md", "man/tolv.1.in"}) {
    SCOPED_TRACE(doc);
    const std::vector<std::string> examples = Examples(doc);
    const auto header = std::find_if(examples.begin(), examples.end(), [](const std::string& l) {
      return l.starts_with("# tolv trace 1, ");
    });
    ASSERT_NE(header, examples.end());
    std::string trace;
    for (auto line = header; line != examples.end(); ++line) {
      trace += *line + "\n";
      if (line->starts_with("# end ")) break;
    }
    TempDir dir;
    std::ofstream(dir.File("example.trace")) << trace;
    Terminal t;
    ASSERT_TRUE(t.Start({kEcuSimBin, "--replay", dir.File("example.trace"), "--", kTolvBin}));
    EXPECT_TRUE(t.WaitForText("connected to K5-TR V2.15 at 38400Bd via com1")) << t.Dump();
    // Nothing more was recorded: the live page waits for a log answer.
    t.Type("\x03");
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 255);
  }
}

TEST(DocsExamplesTest, TheCsvHeaderAndTheMessagesShownAreTheProgramsOwn) {
  const std::vector<std::string> examples = Examples("README.md");
  const auto header = std::find_if(examples.begin(), examples.end(), [](const std::string& l) {
    return l.starts_with("wall_time,");
  });
  ASSERT_NE(header, examples.end());
  EXPECT_EQ(*header, recordings::LiveCsvHeader());

  TempDir dir;
  const auto stderr_of = [&](const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
    Terminal t;
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", dir.File("err")};
    shell.insert(shell.end(), argv.begin(), argv.end());
    EXPECT_TRUE(t.Start(shell, env));
    t.WaitExit();
    return Contents(dir.File("err"));
  };
  // The README's bad option value, its two lines as shown.
  const auto bad = std::find(examples.begin(), examples.end(),
                             "ecu-sim: --faults: 200 is not a fault number (0..127)");
  ASSERT_NE(bad, examples.end());
  EXPECT_EQ(stderr_of({kEcuSimBin, "--faults", "200"}, {}), *bad + "\n" + *(bad + 1) + "\n");
  // The README's recording that cannot be created.
  const std::string readme = Contents(kSource + "/README.md");
  const std::string cannot =
      "tolv: TOLV_CSV=/no/such/dir/drive.csv: cannot create: No such file or directory";
  EXPECT_NE(readme.find("`" + cannot + "`"), std::string::npos);
  EXPECT_EQ(stderr_of({kTolvBin}, {"TOLV_CSV=/no/such/dir/drive.csv"}), cannot + "\n");
}

// The live page's rate at the FTDI's default timer and at 1 ms, as the
// note after the end reckons them, is the one figure wherever the README,
// tolv(1) and the udev rule give it.
TEST(DocsExamplesTest, TheLatencyFiguresAreTheNotesOwnEverywhere) {
  const auto whole = [](double x) { return std::to_string(std::lround(x)); };
  const std::string figure = "about " + whole(tolv::link::LiveRateAt(16)) +
                             " readings a second instead of about " +
                             whole(tolv::link::LiveRateAt(1)) + " at 1 ms";
  for (const char* doc : {"README.md", "HACKING.md", "man/tolv.1.in", "udev/60-tolv.rules"}) {
    SCOPED_TRACE(doc);
    // The text as one line: comment signs gone, each run of blanks one space.
    std::string text;
    for (const char c : Contents(kSource + "/" + doc)) {
      const char blank = c == '\n' || c == '#' ? ' ' : c;
      if (blank != ' ' || text.empty() || text.back() != ' ') text += blank;
    }
    EXPECT_NE(text.find(figure), std::string::npos) << figure;
    EXPECT_EQ(std::regex_search(text, std::regex(R"(readings a second instead of (?!about))")),
              false);
  }
}

// A heading's anchor as the Markdown renderers make it: lower case, blanks
// as hyphens, punctuation dropped (letters beyond ASCII kept).
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u) || c == '-' || c == '_') {
      anchor += static_cast<char>(u < 0x80 ? std::tolower(u) : u);
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of a guide's headings.
std::set<std::string> AnchorsOf(const std::string& doc) {
  std::set<std::string> anchors;
  for (const std::string& line : Lines(kSource + "/" + doc)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(#+ (.*))"))) anchors.insert(Anchor(m[1]));
  }
  return anchors;
}

// Each guide's links lead somewhere: a file or folder of the tree, a heading
// of the same guide, or a heading of another; the README leads to the
// developers' guide.
TEST(DocsExamplesTest, TheGuidesLinksLeadSomewhere) {
  for (const char* doc : {"README.md", "HACKING.md", "CONTRIBUTING.md"}) {
    SCOPED_TRACE(doc);
    const std::set<std::string> anchors = AnchorsOf(doc);
    const std::string text = Contents(kSource + "/" + doc);
    const std::regex link(R"(\]\(([^)\s]+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      SCOPED_TRACE(target);
      const size_t hash = target.find('#');
      if (hash == 0) {
        EXPECT_TRUE(anchors.contains(target.substr(1)));
      } else if (hash != std::string::npos) {
        const std::string file = target.substr(0, hash);
        ASSERT_TRUE(fs::exists(kSource + "/" + file));
        EXPECT_TRUE(AnchorsOf(file).contains(target.substr(hash + 1)));
      } else {
        EXPECT_TRUE(fs::exists(kSource + "/" + target));
      }
    }
  }
  EXPECT_NE(Contents(kSource + "/README.md").find("](HACKING.md)"), std::string::npos);
}

// The developers' map of the tree: every folder its table names is there,
// every folder of the tree is named (but the builds'), and every source file
// the guides name by its path is there.
TEST(DocsExamplesTest, TheDevelopersMapIsTheTree) {
  const std::string hacking = Contents(kSource + "/HACKING.md");
  const size_t from = hacking.find("\n## The tree\n");
  ASSERT_NE(from, std::string::npos);
  const std::string table = hacking.substr(from, hacking.find("\n## ", from + 1) - from);
  std::set<std::string> named;
  const std::regex folder(R"(`([a-z_]+(?:/[a-z_]+)*)/`)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), folder);
       it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1]);
    EXPECT_TRUE(fs::is_directory(kSource + "/" + (*it)[1].str())) << (*it)[1];
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.starts_with(".") || name.starts_with("build")) continue;
    EXPECT_TRUE(named.contains(name)) << name << "/ is not in HACKING.md's map of the tree";
  }
  for (const char* doc : {"README.md", "HACKING.md", "CONTRIBUTING.md"}) {
    SCOPED_TRACE(doc);
    const std::string text = Contents(kSource + "/" + doc);
    const std::regex path(R"(`([a-z_]+(?:/[a-z_0-9]+)*/[a-z_0-9]+\.(?:cpp|h|cmake|sh|def|py))`)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), path);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(fs::exists(kSource + "/" + (*it)[1].str())) << (*it)[1];
    }
  }
}

}  // namespace
}  // namespace e2e
