// The rules of the fault pages' reads: the list, and the cleared mark.
#include "app/fault_reads.h"

namespace app {

FaultListVerdict JudgeFaultReads(const std::vector<tolv::link::FaultBitmap>& reads) {
  FaultListVerdict verdict;
  const size_t n = reads.size();
  // Only the newest pair is compared, so reads A, B, B give B even though the first differed; the
  // size test keeps n - 2 from wrapping.
  if (n >= 2 && reads[n - 1] == reads[n - 2]) {
    verdict.done = verdict.agreed = true;
    verdict.listed = reads.back();
    return verdict;
  }
  if (n < static_cast<size_t>(kMostFaultReads)) return verdict;
  verdict.done = true;
  for (int fault = 0; fault < static_cast<int>(verdict.listed.size()) * 8; ++fault) {
    int set_in = 0;
    for (const tolv::link::FaultBitmap& read : reads) {
      if (tolv::link::FaultBitSet(read, fault)) ++set_in;
    }
    if (set_in < kListedAfterReads) continue;
    // Fault 11 goes to byte 1, bit 3 (mask 08 hex).
    verdict.listed[static_cast<size_t>(fault / 8)] |= static_cast<uint8_t>(1u << (fault % 8));
    // Set in 4 of 5 reads, a fault is both listed and intermittent.
    if (set_in < static_cast<int>(n)) verdict.intermittent.push_back(static_cast<uint16_t>(fault));
  }
  return verdict;
}

void NoteWatchRead(ClearWatch& watch, tolv::link::FaultRead read, uint64_t at_ns) {
  watch.last_ns = at_ns;
  switch (read) {
    case tolv::link::FaultRead::kNotRead:
      watch.clear_run = 0;
      return;
    case tolv::link::FaultRead::kSet:
      // Being set before the first clear read is no relapse, so read_clear is tested first.
      if (watch.read_clear) watch.set_again = true;
      watch.clear_run = 0;
      return;
    case tolv::link::FaultRead::kClear:
      watch.read_clear = true;
      if (watch.clear_run == 0) watch.run_from_ns = at_ns;
      ++watch.clear_run;
      return;
  }
}

bool StayedCleared(const ClearWatch& watch) {
  // Any read that isn't clear zeroes clear_run, so a run of three means last_ns belongs to its
  // newest clear read.
  return !watch.set_again && watch.clear_run >= kClearReadsInARow &&
         watch.last_ns - watch.run_from_ns >= kClearCoverNs;
}

}  // namespace app
