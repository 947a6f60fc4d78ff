#include "tests/e2e/harness.h"

namespace e2e {
namespace {

TEST(Smoke, Printf) {
  Terminal t;
  ASSERT_TRUE(t.Start({"printf", "\\033[3;5H\\033[31mAB"}));
  EXPECT_EQ(t.WaitExit(), 0);
  EXPECT_EQ(t.Text(5, 3, 2), "AB");
  EXPECT_EQ(t.CellAt(5, 3).fg, 1);
}

}  // namespace
}  // namespace e2e
