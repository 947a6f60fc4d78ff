// Outside text in a record: valid UTF-8 as it is, whatever else readable and
// harmless, and the same when made printable twice.
#include "text/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableTextTest, EscapesControlsBackslashesAndWhatIsNotUtf8) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"ООО «Дизель» °C", "ООО «Дизель» °C"},
      {"/dev/tty\x1B[2J", "/dev/tty\\x1B[2J"},
      {"a\nb\rc\td\x7F", "a\\x0Ab\\x0Dc\\x09d\\x7F"},
      {"C:\\", "C:\\"},
      {"\xD0", "\\xD0"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xF0\x9F\x94\xA7", "\xF0\x9F\x94\xA7"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(text::PrintableText(c.in), c.out) << c.in;
    EXPECT_EQ(text::PrintableText(c.out), c.out) << c.in;
  }
}

}  // namespace
