// The screens' texts in English, from the one table of them (english.def),
// which tolv(1) is built from too.
#pragma once

#include <string>

namespace app {

// A live page row by its name (rpm): what it is and its unit in English;
// null for a name the table does not have.
struct EnglishValue {
  const char* name;
  const char* description;
  const char* unit;
};
const EnglishValue* EnglishValueOf(const std::string& name);

// A fault by its bit number: its description and cause in English; empty
// for a blank entry of the catalogue or one without the text.
std::string EnglishFaultDescription(int fault);
std::string EnglishFaultCause(int fault);
// Whether the table has an entry for the bit (every named fault has one).
bool EnglishFaultKnown(int fault);

}  // namespace app
