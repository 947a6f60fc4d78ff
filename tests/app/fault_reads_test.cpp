// The rules of the fault pages' reads alone: the list from reads that the
// ECU repeated, and the cleared mark of a watch from its reads and times.
#include "app/fault_reads.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

using tolv::link::FaultBitmap;
using tolv::link::FaultRead;

// Fault n is bit n % 8 of byte n / 8: 114 is bit 2 of byte 14. The numbers must lie within the
// bitmap, as nothing here checks them.
FaultBitmap Bits(const std::vector<int>& faults) {
  FaultBitmap bits{};
  for (int n : faults) bits[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1 << (n % 8));
  return bits;
}

struct ListCase {
  const char* name;
  std::vector<std::vector<int>> reads;
  bool done;
  std::vector<int> listed;
  std::vector<uint16_t> intermittent;
};

// Only neighbouring reads can settle the list early: in the last case reads 1 and 3 are equal, yet
// all five are weighed. There 114 is intermittent because two reads lacked it, while 3 was in
// each.
const ListCase kListCases[] = {
    {"one read", {{5}}, false, {}, {}},
    {"two that agree", {{5}, {5}}, true, {5}, {}},
    {"two that differ", {{5}, {6}}, false, {}, {}},
    {"the last two agree", {{5}, {6}, {6}}, true, {6}, {}},
    {"five that never agree",
     {{114}, {}, {114, 20}, {}, {114}},
     true,
     {114},  // 20 in one read alone stays out
     {114}},
    {"set in all five is no intermittent one",
     {{3, 114}, {3}, {3, 114}, {3}, {3, 114}},
     true,
     {3, 114},
     {114}},
};

TEST(JudgeFaultReadsTest, TwoThatAgreeOrWhatTwoOfFiveHeld) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    std::vector<FaultBitmap> reads;
    for (const auto& r : c.reads) reads.push_back(Bits(r));
    const FaultListVerdict v = JudgeFaultReads(reads);
    EXPECT_EQ(v.done, c.done);
    // The lists are compared only for a finished verdict.
    if (!c.done) continue;
    EXPECT_EQ(v.listed, Bits(c.listed));
    EXPECT_EQ(v.intermittent, c.intermittent);
  }
}

// Nanoseconds in a millisecond, the unit NoteWatchRead is given its times in.
constexpr uint64_t kMs = 1'000'000;

struct WatchCase {
  const char* name;
  std::vector<std::pair<FaultRead, uint64_t>> reads;  // each with its time in ms
  bool cleared;
  bool set_again;
};

constexpr FaultRead kSet = FaultRead::kSet;
constexpr FaultRead kClear = FaultRead::kClear;
constexpr FaultRead kNone = FaultRead::kNotRead;

// The mark needs three or more clear reads in a row, the last at least 1000 ms after the first:
// 300 to 1300 is enough, 300 to 1299 is not. In the fourth case 700 to 2800 would do, but the set
// read at 500 came after a clear one and rules it out.
const WatchCase kWatchCases[] = {
    {"clear for a second", {{kSet, 0}, {kClear, 300}, {kClear, 800}, {kClear, 1300}}, true, false},
    {"clear for under a second",
     {{kSet, 0}, {kClear, 300}, {kClear, 800}, {kClear, 1299}},
     false,
     false},
    {"two clear reads over a second", {{kSet, 0}, {kClear, 300}, {kClear, 1300}}, false, false},
    {"set again after it read clear",
     {{kSet, 0}, {kClear, 300}, {kSet, 500}, {kClear, 700}, {kClear, 1900}, {kClear, 2800}},
     false,
     true},
    {"a read without data breaks the row",
     {{kSet, 0}, {kClear, 300}, {kClear, 800}, {kNone, 1000}, {kClear, 1300}, {kClear, 1400}},
     false,
     false},
    {"the last read without data",
     {{kClear, 0}, {kClear, 500}, {kClear, 1000}, {kNone, 1100}},
     false,
     false},
    {"no read with data", {{kNone, 0}, {kNone, 2000}}, false, false},
};

TEST(ClearWatchTest, ClearedOnlyWhenItStayedClearOverTheLastSecond) {
  for (const WatchCase& c : kWatchCases) {
    SCOPED_TRACE(c.name);
    ClearWatch watch;
    for (const auto& [read, ms] : c.reads) NoteWatchRead(watch, read, ms * kMs);
    // Asked after the last read, since a later one can still undo the result, as kNone at 1100
    // does after 1000 ms of clear reads.
    EXPECT_EQ(StayedCleared(watch), c.cleared);
    EXPECT_EQ(watch.set_again, c.set_again);
  }
}

}  // namespace
}  // namespace app
