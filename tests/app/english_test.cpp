// The one table of English texts covers what the screens show: every row of
// the live page and every named fault, with a text wherever the catalogue
// has one, and no Cyrillic letter in any.
#include "app/english.h"

#include <gtest/gtest.h>

#include "app/fault_catalogue.h"
#include "app/live_page.h"
#include "app/param_catalogue.h"
#include "tests/locales/letters.h"
#include "text/cp866.h"
#include "ui/text.h"

namespace app {
namespace {

TEST(EnglishTextsTest, EveryRowOfTheLivePageHasItsDescriptionAndUnit) {
  for (int k = 1; k <= ParamRowCount; ++k) {
    const std::string name = text::Cp866ToUtf8(ui::TrimText(ParamRow(k).Name));
    const EnglishValue* v = EnglishValueOf(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_NE(std::string(v->description), "") << name;
    EXPECT_NE(std::string(v->unit), "") << name;
    EXPECT_EQ(test_locales::FirstCyrillic(std::string(v->description) + v->unit), std::string::npos)
        << name;
  }
  EXPECT_EQ(EnglishValueOf("nothing"), nullptr);
}

TEST(EnglishTextsTest, EveryNamedFaultHasItsTextsWhereTheCatalogueHasThem) {
  for (int n = 0; n < FaultCount; ++n) {
    const FaultEntry& e = FaultCatalogue(n);
    const bool named = !ui::TrimText(e.Name).empty();
    EXPECT_EQ(EnglishFaultKnown(n), named) << n;
    const std::string description = EnglishFaultDescription(n);
    const std::string cause = EnglishFaultCause(n);
    EXPECT_EQ(description.empty(), ui::TrimText(e.Description).empty()) << n;
    EXPECT_EQ(cause.empty(), ui::TrimText(e.Cause).empty()) << n;
    EXPECT_EQ(test_locales::FirstCyrillic(description + cause), std::string::npos) << n;
    // The build puts them into tolv(1) between double quotes.
    EXPECT_EQ(description.find('"'), std::string::npos) << n;
    EXPECT_EQ(cause.find('"'), std::string::npos) << n;
  }
}

}  // namespace
}  // namespace app
