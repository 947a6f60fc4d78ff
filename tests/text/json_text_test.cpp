// JSON text as the programs write it by hand: strings always valid, numbers
// only where the text is one.
#include "text/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTextTest, AStringIsEscapedAndAlwaysUtf8) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"", R"("")"},
      {"K5-TR V2.15", R"("K5-TR V2.15")"},
      {"Частота °C", "\"Частота °C\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      // What is not UTF-8 is a replacement character, each broken part once.
      {"\xff", "\"\xEF\xBF\xBD\""},
      {"a\xD0", "\"a\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(text::JsonString(c.in), c.out) << c.in;
}

TEST(JsonTextTest, ANumberIsOneOnlyAsJsonWritesOne) {
  for (const char* number : {"0", "780.0", "-1.250", "0.8428", "-0", "1e5", "2.5E-3", "10"}) {
    EXPECT_TRUE(text::IsJsonNumber(number)) << number;
  }
  for (const char* text : {"", " 1", "1 ", "1.", ".5", "+1", "00", "01", "-", "1e", "nan", "inf",
                           "0x10", "1,5", "11111111"}) {
    EXPECT_EQ(text::IsJsonNumber(text), std::string(text) == "11111111") << text;
  }
  std::string out;
  for (const char* value : {"780.0", "", "00101100", " 7"}) {
    text::AppendJsonValue(&out, value);
    out += ";";
  }
  // A bit pattern with a leading zero is a text; so is a value not trimmed.
  EXPECT_EQ(out, R"(780.0;null;"00101100";" 7";)");
}

}  // namespace
