// The JSON the tester writes by hand, fed any bytes, checked against
// nlohmann-json, a parser written by other hands:
// - JsonString of any bytes is one JSON string that parses; what it holds is
//   the bytes themselves where they are UTF-8, and written again it gives the
//   same text;
// - IsJsonNumber holds exactly for a text of the JSON number grammar, with
//   nothing around it;
// - AppendJsonValue gives a number, null or a string that parses, and the
//   number's text is the page's text, digit for digit.
#include <cstdint>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/check.h"
#include "text/json_text.h"

namespace {

// Whether text is UTF-8, by nlohmann's own check.
bool IsUtf8(const std::string& text) {
  try {
    static_cast<void>(nlohmann::json(text).dump());
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Whether text is a JSON number with nothing around it, by the grammar of
// RFC 8259 as a regular expression.
bool OfTheNumberGrammar(const std::string& text) {
  static const std::regex kNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  return std::regex_match(text, kNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = text::JsonString(input);
  const nlohmann::json parsed = nlohmann::json::parse(quoted, nullptr, false);
  FUZZ_CHECK(parsed.is_string());
  const std::string held = parsed.get<std::string>();
  FUZZ_CHECK(!IsUtf8(input) || held == input);
  FUZZ_CHECK(text::JsonString(held) == quoted);

  FUZZ_CHECK(text::IsJsonNumber(input) == OfTheNumberGrammar(input));
  std::string value;
  text::AppendJsonValue(&value, input);
  const nlohmann::json v = nlohmann::json::parse(value, nullptr, false);
  FUZZ_CHECK(v.is_null() == input.empty());
  // A number past a double's range is the grammar's but nlohmann's error.
  FUZZ_CHECK(v.is_discarded() ? text::IsJsonNumber(input)
                              : v.is_number() == text::IsJsonNumber(input));
  FUZZ_CHECK(!v.is_number() || value == input);
  return 0;
}
