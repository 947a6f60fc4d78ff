// The checks of an answer to a request, as received with the echo removed:
// 09 (acknowledged), checksum, data. Bytes in, verdict and data out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace comlink {

// The first byte of every frame and of an acknowledged answer.
constexpr uint8_t kLead = 0x09;

enum class ReplyVerdict {
  kPassed,      // acknowledged, checksum right, at least the data asked for
  kEmpty,       // nothing came
  kNotAcked,    // the first byte is not 09
  kCheckFailed  // checksum wrong, or shorter than the data asked for
};

// The answer's checksum: byte 2 equals the sum of byte 1 and bytes 3 to the
// last, modulo 256. An answer shorter than two bytes has none and fails.
bool ChecksumRight(const std::string& reply);
// Whether the answer holds the n data bytes asked for and the two in front.
// A shorter one is never right, even when the weak additive checksum lets it
// pass (a lost 00 changes no sum).
bool LongEnough(const std::string& reply, int n);
// The verdict on an answer that should carry n data bytes: emptiness first,
// then the acknowledgement, then checksum and length.
ReplyVerdict JudgeReply(const std::string& reply, int n);
// Copies the answer's data bytes (from byte 3 on) to buf, at most n of them
// and never past buf's end; returns how many. Nothing for n <= 0 or an
// answer without data.
size_t StoreData(const std::string& reply, std::span<uint8_t> buf, int n);

}  // namespace comlink
