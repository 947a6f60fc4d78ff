// The checks of an answer to a request, as received with the echo removed:
// 09 (acknowledged), checksum, data. Bytes in, verdict and data out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/echo_match.h"

namespace tolv::link {

// The first byte of every frame and of an acknowledged answer.
constexpr uint8_t kLead = 0x09;

// Byte i of an answer (i < its size) as the number it is.
inline uint8_t At(const std::string& s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

enum class ReplyVerdict {
  kPassed,       // acknowledged, checksum right, exactly the data asked for
  kNoData,       // 09 09 alone: acknowledged, a valid answer with nothing to store
  kEmpty,        // nothing came
  kNotAcked,     // the first byte is not 09
  kCheckFailed,  // checksum wrong
  kWrongLength   // shorter or longer than the data asked for and the two in front
};

// Whether the verdict lets the request return true (with data or without).
bool Passed(ReplyVerdict verdict);
// The answer's checksum: byte 2 equals the sum of byte 1 and bytes 3 to the
// last, modulo 256. An answer shorter than two bytes has none and fails.
bool ChecksumRight(const std::string& reply);
// Whether the answer is exactly the n data bytes asked for and the two in
// front. The weak additive checksum cannot stand in for this: a 00 lost or
// put in changes no sum, and an answer whose last byte is 00 with a 00 put in
// before it still sums right over its first n + 2 bytes; only its length and
// the byte behind it tell.
bool ExactLength(const std::string& reply, int n);
// The verdict on an answer that should carry n data bytes: emptiness first,
// then the acknowledgement, then 09 09 alone, then length and checksum.
ReplyVerdict JudgeReply(const std::string& reply, int n);
// Whether `reply` is a whole answer for a read of `count` bytes (data and
// the two in front): exactly that long, acknowledged and summing right, or
// 09 09 alone.
bool WholeAnswer(const std::string& reply, int count);
// The answer among the bytes behind the echo, for a read of `count` bytes.
// The ECU's answer may begin with its request's own six bytes (a fault
// bitmap whose bytes 3 and 4 are 00 00 8C ...), and a late echo of an
// earlier, equal frame may stand right behind the echo: so the reading
// behind none of the copies at their start is the answer when it is whole,
// whatever it begins with; else the reading behind one copy, two... that is
// whole. When none is, the reading behind every copy, which its checks
// refuse (or, empty, which counts as no answer).
std::string ChooseAnswer(const BehindEcho& behind, int count);
// Whether a read of `count` bytes holds its answer and may stop: the
// reading behind every copy holds `count` bytes or more, or a reading is a
// whole answer of exactly `count` (09 09 alone is no reason to stop: the
// answer of a memory of zeros begins with it).
bool HoldsAnswer(const BehindEcho& behind, int count);

// Copies the answer's data bytes (from byte 3 on) to buf, at most n of them
// and never past buf's end; returns how many. Nothing for n <= 0 or an
// answer without data.
size_t StoreData(const std::string& reply, std::span<uint8_t> buf, int n);

}  // namespace tolv::link
