// What happened in the session, as it happened, each with its moment: every
// reading of the fault memory, every watch of a fault and how it ended,
// every clear of all faults, every mark, and each live value's range. The
// fault pages and the live page tell it here at the points where they act;
// session.json and the report are made from what it holds at the end. A
// reader of the session as it goes (a stream) is told at the same points.
//
// The module's state is written only by these calls, in the program's one
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "app/records.h"
#include "recordings/session_record.h"

namespace recordings {

// A reading of the fault memory: the faults stored (every one, not only the
// list's 16), or memory_read false when no read brought data; the faults
// the reads did not agree on.
void NoteFaultReading(const std::vector<uint16_t>& faults, bool memory_read = true,
                      const std::vector<uint16_t>& intermittent = {});
// A watch of one fault ended: whether it stayed cleared (the list's `*`),
// and whether it was seen set again after it had read clear.
void NoteWatch(uint16_t fault, bool stayed_cleared, bool came_and_went = false);
// A clear of all faults, confirmed and asked for.
void NoteClearAll();
// A mark on the live page: its number and the key's name.
void NoteMark(int number, const std::string& key);
// A log block the live page showed, with the status as it stood.
void NoteLiveValues(const app::LogBufferRecord& log, const app::EcuStatusRecord& status);

// What has been told so far.
const std::vector<FaultStep>& FaultSteps();
const std::vector<MarkStep>& Marks();
const std::vector<ValueRange>& ValueRanges();
// The operating time as the page last showed it, trimmed; empty when none.
const std::string& OperatingHours();

// Now as a moment of the session.
SessionMoment Now();

// Starts afresh (a new run in a test).
void ForgetSessionEvents();

}  // namespace recordings
