/*
 * Checks that CounterSteps turns two readings of a counter running from 0 to 45017 into steps and
 * a restart flag.
 */
#include "app/live_page.h"

#include <gtest/gtest.h>

namespace app {
namespace {

struct StepsCase {
  uint16_t last, now, steps;
  bool restarted;
};

// From 45000 the counter needs 18 steps to reach 0 again, then 10 more: 28.
const StepsCase kStepsCases[] = {
    {100, 118, 18, false}, {500, 500, 0, false},
    {45000, 10, 28, true},  // the counter started again after 45017
    {45017, 0, 1, true},   {0, 45017, 45017, false},
};

TEST(CounterStepsTest, CountsAcrossTheRestart) {
  for (const StepsCase& c : kStepsCases) {
    bool restarted = false;
    EXPECT_EQ(CounterSteps(c.last, c.now, &restarted), c.steps) << c.last << " -> " << c.now;
    EXPECT_EQ(restarted, c.restarted) << c.last << " -> " << c.now;
  }
}

}  // namespace
}  // namespace app
