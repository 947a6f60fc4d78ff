/*
 * Runs tables of command-line arguments and of DOS-style paths through the startup helpers and
 * compares the results, with the failing input printed.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct LettersCase {
  std::vector<std::string> args;
  std::string letters;
};

const LettersCase kLettersCases[] = {
    {{}, ""},
    {{"/2"}, "2"},
    {{"-2"}, "2"},
    {{"/1", "/2"}, "12"},
    {{"/21"}, "2"},
    {{"/x"}, "?"},
    {{"/?"}, "?"},
    {{"/h"}, "?"},
    {{"/"}, "?"},
    {{"-"}, "?"},
    {{"x/2"}, "?"},      // the second character is the slash itself
    {{"my-file"}, "?"},  // a hyphen makes it an option with letter Y
    {{"a", "b", "c"}, "***"},
    {{"file.txt", "/2"}, "*2"},
};

// The result has one character per argument, with "12" as the accepted letters: "*" for a plain
// argument, "?" for an option outside the set. Only the second character counts, so "/21" gives
// "2".
TEST(OptionLettersTest, ClassifiesEachArgument) {
  for (const LettersCase& c : kLettersCases) {
    EXPECT_EQ(OptionLetters(c.args, "12"), c.letters) << ::testing::PrintToString(c.args);
  }
}

struct SplitCase {
  std::string path, dir, name, ext;
};

const SplitCase kSplitCases[] = {
    {"file.txt", "", "FILE", ".TXT"}, {"c:\\dos\\Readme.me", "C:\\DOS\\", "README", ".ME"},
    {"a:b", "A:", "B", ""},           {"averylongname.extension", "", "AVERYLON", ".EXT"},
    {"noext", "", "NOEXT", ""},       {"dir\\.hidden", "DIR\\", "", ".HID"},
};

TEST(SplitPathUpperTest, SplitsAtBackslashColonAndFirstDot) {
  for (const SplitCase& c : kSplitCases) {
    std::string dir, name, ext;
    SplitPathUpper(c.path, &dir, &name, &ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

}  // namespace
}  // namespace app
