// What the fault pages make of their reads of the fault memory: the list
// from reads that the ECU repeated, and the cleared mark of a watch. Only
// reads that passed with data count; a read refused or answered 09 09 tells
// nothing. Pure rules: the reads and their times in, the verdict out.
#pragma once

#include <cstdint>
#include <vector>

#include "link/requests.h"

namespace app {

// Fault reads for one list, at most, when they keep disagreeing.
constexpr int kMostFaultReads = 5;
// Of those, the reads a fault must be set in to be listed all the same.
constexpr int kListedAfterReads = 2;

// The list's verdict on the reads with data so far, in order.
struct FaultListVerdict {
  bool done = false;                   // the list stands: two in a row agreed, or five read
  bool agreed = false;                 // the last two agreed
  tolv::link::FaultBitmap listed{};    // the faults to list
  std::vector<uint16_t> intermittent;  // listed without being set in every read (five read)
};

// Two reads in a row that agree give the list (one wrong bit names a wrong
// part, and two or three bit errors can pass the 8-bit sum). When five never
// did, a fault set in at least two of them is listed, and named
// intermittent unless it was set in all five; a bit of one read alone stays
// out. Fewer reads, none agreeing yet: not done.
FaultListVerdict JudgeFaultReads(const std::vector<tolv::link::FaultBitmap>& reads);

// A watch of one fault while the ECU is asked to clear it: its reads as they
// come. The mark `*` says the fault stayed cleared to the watch's end: it
// read clear, with data, in at least kClearReadsInARow reads in a row (a
// read without data breaks the row) whose first came kClearCoverNs or more
// before the last read of the watch, which is one of them; and it was not
// seen set again after it first read clear in this watch.
constexpr int kClearReadsInARow = 3;
constexpr uint64_t kClearCoverNs = 1'000'000'000;

struct ClearWatch {
  bool read_clear = false;   // it has read clear once in this watch
  bool set_again = false;    // and set in a read after that
  int clear_run = 0;         // clear reads with data in a row, up to the last read
  uint64_t run_from_ns = 0;  // when the first of them came
  uint64_t last_ns = 0;      // when the last read came
};

// One read of the watched fault at at_ns (the console's clock).
void NoteWatchRead(ClearWatch& watch, tolv::link::FaultRead read, uint64_t at_ns);
// Whether the watch gives the fault its `*`.
bool StayedCleared(const ClearWatch& watch);

}  // namespace app
