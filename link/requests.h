// The ECU's requests: 6-byte frames 09 fn p1 p2 p3 sum, answers 09 sum data...
// Each call sends one frame and reads at most one answer: none when the line
// does not take the frame, and ResFail waits only for its first byte. No call
// retries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "link/frame.h"
#include "link/link.h"

namespace tolv::link {

// The general data request: function fn, n data bytes expected. True when the
// answer was acknowledged, exactly its n data bytes and the two in front,
// and its checksum right; then the n are stored from buf[0]. 09 09 alone is
// a valid answer with no data: true, nothing stored. The read waits for the
// line to be quiet behind the answer, so a byte right after it makes it too
// long. On failure buf keeps its previous contents.
bool FNRq(Link& link, std::span<uint8_t> buf, uint8_t fn, int n);
bool FNRq128(Link& link, std::span<uint8_t, 8> buf);   // identification
bool FNRq129(Link& link, std::span<uint8_t, 10> buf);  // status words
bool FNRq131(Link& link, FaultBitmap& buf);            // fault bitmap
// FNRq131 waits behind the answer as for the longest common converter timer
// where the device's own cannot be read (ReadReplyQuiet).
// count log words into buf (2 x count bytes); the same checks as FNRq, but
// the read ends as soon as the answer is in, to keep the line's pace: what
// comes behind it shows ahead of the next frame's echo (EchoCameClean).
bool RqLOG(Link& link, std::span<uint8_t> buf, int count);
// Whether the last FNRq or RqLOG passed with data (not 09 09 alone).
bool AnsweredWithData(const Link& link);
void StLOG(Link& link, uint8_t slot, uint16_t address);
// n = fault number clears that fault, n = -1 the whole fault memory.
void ResFail(Link& link, int16_t n);
// Whether fault n is stored in bitmap: bit n mod 8 (least significant first)
// of byte n div 8. False for n outside 0..127, which names no fault.
bool FaultBitSet(const FaultBitmap& bitmap, int n);
// What a fresh read of the fault memory says of fault n: set, clear, or
// nothing when the read failed or was answered 09 09 without data (the bits
// of an earlier read are never taken for it). Clear for n outside 0..127.
enum class FaultRead { kSet, kClear, kNotRead };
FaultRead TestFault(Link& link, int n);
// The farewell frame 09 86 04 00 00 93, its answer read for one window and
// discarded. Bounded however the line behaves: a frame the line does not
// take within one window gets no read.
void SendFarewell(Link& link);
// The diagnostic line, written only while link.ShowLinkErrors is true.
void LinkError(const Link& link, const std::string& message, int code);
// Forgets the link's copy of the fault memory (all bits clear), as before
// the ECU is asked to clear every fault.
void ForgetFaults(Link& link);

}  // namespace tolv::link
