// The text fields of the catalogues' records: code page 866 bytes filled or
// cut to their field's length.
#include "text/cp866.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
  const char* utf8;
  int length;
  const char* field;  // code page 866
};

const FieldCase kFieldCases[] = {
    {"rpm", 10, "rpm       "},
    {"LoECT", 5, "LoECT"},
    {"Частота", 4, "\x97\xa0\xe1\xe2"},  // one byte a letter, cut after four
    {"°C", 3, "\xf8\x43 "},              // the degree sign, a Latin C
    {"", 2, "  "},
    {"abc", 0, ""},
};

TEST(Cp866FieldTest, FillsWithSpacesOrCutsToTheFieldsLength) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(text::Cp866Field(c.utf8, c.length), c.field);
  }
}

}  // namespace
