// The tester's start: command line, usage text, the port check, and the end
// that every fatal exit takes.
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/tester.h"

namespace e2e {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

TEST(StartUpTest, ThirdPlainArgumentEndsWithStatus2AndTheTerminalAsFound) {
  TempDir dir;
  Terminal t;
  // stty reads the terminal's settings right before and right after the run.
  const std::string script = "stty -g > '" + dir.File("before") + "'; \"$0\" a b c; rc=$?; " +
                             "stty -g > '" + dir.File("after") + "'; exit $rc";
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", script, kTolvBin}, {"TOLV_COM1=/nonexistent"}));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  auto at = t.Find("unexpected parameter \"c\"");
  ASSERT_TRUE(at.has_value()) << t.Dump();
  EXPECT_EQ(at->col, 1);
  EXPECT_EQ(t.Find(kHitEnter)->row, at->row + 1) << t.Dump();
  t.Type("x");  // only ENTER ends the wait
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 2);
  EXPECT_FALSE(ReadFile(dir.File("before")).empty());
  EXPECT_EQ(ReadFile(dir.File("before")), ReadFile(dir.File("after")));
}

struct PortCase {
  std::vector<std::string> args;
  std::string env;
  std::string message;
};

const PortCase kPortCases[] = {
    {{"/2"}, "TOLV_COM2=/nonexistent", "Port 2 not found"},
    {{}, "TOLV_COM1=/nonexistent", "Port 1 not found"},
    {{"-2"}, "TOLV_COM2=/etc/hostname", "Port 2 not found"},  // there, but no serial device
};

TEST(StartUpTest, MissingPortEndsWithStatus1) {
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE(c.message + " " + c.env);
    Terminal t;
    std::vector<std::string> argv{kTolvBin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(t.Start(argv, {c.env}));
    ASSERT_TRUE(t.WaitForText(kHitEnter));
    auto at = t.Find(c.message);
    ASSERT_TRUE(at.has_value()) << t.Dump();
    EXPECT_EQ(at->col, 1);
    t.Type("\r");
    EXPECT_EQ(t.WaitExit(), 1);
    // The reason stays on the user's own screen after the end.
    EXPECT_TRUE(t.WaitForText("tolv: " + c.message)) << t.Dump();
  }
}

// The reason repeated on stderr after the end keeps its line breaks: a line
// end is never shown as the PC's glyph for it.
TEST(StartUpTest, FatalMessageOnStderrKeepsItsLines) {
  TempDir dir;
  Terminal t;
  const std::string script = "\"$0\" /2 2>'" + dir.File("err") + "'";
  ASSERT_TRUE(t.Start({"/bin/sh", "-c", script, kTolvBin}, {"TOLV_COM2=/nonexistent"}));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
  std::ifstream in(dir.File("err"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "tolv: Port 2 not found");
  EXPECT_NE(lines[1].find("/nonexistent"), std::string::npos) << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(line.find("◙"), std::string::npos) << line;
}

TEST(StartUpTest, UnknownOptionShowsUsageAndWaitsForAKey) {
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin, "/x"}, {"TOLV_COM1=/nonexistent"}));
  ASSERT_TRUE(t.WaitForText(" ... hit any key"));
  auto usage = t.Find("Usage of program ");
  ASSERT_TRUE(usage.has_value()) << t.Dump();
  EXPECT_NE(t.Row(usage->row).find("tolv:"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(1, usage->row + 1, 11), " [/option] ");
  EXPECT_EQ(t.Text(1, usage->row + 2, 29), "  where /option is /2 (COM2),");
  EXPECT_EQ(t.Text(1, usage->row + 3, 31), "                default is COM1");
  EXPECT_EQ(t.Text(1, usage->row + 4, 16), " ... hit any key");
  // The program goes on after the key: to the port check of COM1.
  EXPECT_FALSE(t.Find("Port 1 not found").has_value());
  t.Type("q");
  ASSERT_TRUE(t.WaitForText("Port 1 not found"));
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
}

// The key that ends the usage text's wait goes whole: F10's scan code (44
// hex, the letter D) must not open the rack position page once connected.
TEST(StartUpTest, ExtendedKeyAtTheUsageTextGoesWhole) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {"/x"}));
  ASSERT_TRUE(t.WaitForText(" ... hit any key"));
  t.Press(Key::kF10);
  ASSERT_TRUE(WaitForLivePage(t));
  EXPECT_EQ(EndWithEsc(t), 0);
  // The live page was built once, and no rack position page asked for its log.
  EXPECT_EQ(SimStats(dir)["log_start"], 1);
}

TEST(StartUpTest, BannerStandsOnRow2) {
  Terminal t;
  ASSERT_TRUE(t.Start({kTolvBin}, {"TOLV_COM1=/nonexistent"}));
  ASSERT_TRUE(t.WaitForText(kHitEnter));
  EXPECT_EQ(t.Text(1, 2, 10), "TOLV V0.7r");
  EXPECT_FALSE(t.CursorVisible());
  t.Type("\r");
  EXPECT_EQ(t.WaitExit(), 1);
}

TEST(StartUpTest, NoTerminalTypeEndsBeforeDrawing) {
  for (const char* term : {"TERM", "TERM=no-such-terminal"}) {
    SCOPED_TRACE(term);
    Terminal t;
    ASSERT_TRUE(t.Start({kTolvBin}, {term}));
    EXPECT_EQ(t.WaitExit(), 1);
    EXPECT_FALSE(t.Find("TOLV V0.7r").has_value()) << t.Dump();
    EXPECT_TRUE(t.Find("tolv: ").has_value()) << t.Dump();
  }
}

}  // namespace
}  // namespace e2e
