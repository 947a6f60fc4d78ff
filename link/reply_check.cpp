// The checks of an answer: acknowledgement, length, checksum, and the copy of
// its data bytes.
#include "link/reply_check.h"

#include <algorithm>

namespace tolv::link {

bool ChecksumRight(const std::string& reply) {
  if (reply.size() < 2) return false;
  unsigned sum = At(reply, 0);
  // Starts at 2 to leave out the checksum byte itself: for 09 09 FF 01 the sum is 09 + FF + 01 =
  // 109 hex, cut to 09 below, which matches.
  for (size_t i = 2; i < reply.size(); ++i) sum += At(reply, i);
  return static_cast<uint8_t>(sum) == At(reply, 1);
}

bool Passed(ReplyVerdict verdict) {
  return verdict == ReplyVerdict::kPassed || verdict == ReplyVerdict::kNoData;
}

bool ExactLength(const std::string& reply, int n) {
  return static_cast<int>(reply.size()) == n + 2;
}

ReplyVerdict JudgeReply(const std::string& reply, int n) {
  if (reply.empty()) return ReplyVerdict::kEmpty;
  if (At(reply, 0) != kLead) return ReplyVerdict::kNotAcked;
  // Must come ahead of the length test, which for n above 0 would refuse 09 09 as kWrongLength.
  if (reply.size() == 2 && At(reply, 1) == kLead) return ReplyVerdict::kNoData;
  if (!ExactLength(reply, n)) return ReplyVerdict::kWrongLength;
  if (!ChecksumRight(reply)) return ReplyVerdict::kCheckFailed;
  return ReplyVerdict::kPassed;
}

namespace {

bool NoData(const std::string& reply) {
  return reply.size() == 2 && At(reply, 0) == kLead && At(reply, 1) == kLead;
}

// Exactly count bytes, acknowledged, summing right.
bool WholeOfCount(const std::string& reply, int count) {
  // The count test comes first: with a count of 0 an empty reply would match the size, and At
  // would read a byte it does not have.
  return count >= 2 && static_cast<int>(reply.size()) == count && At(reply, 0) == kLead &&
         ChecksumRight(reply);
}

}  // namespace

bool WholeAnswer(const std::string& reply, int count) {
  return NoData(reply) || WholeOfCount(reply, count);
}

std::string ChooseAnswer(const BehindEcho& behind, int count) {
  for (int k = 0; k < behind.copies; ++k) {
    std::string reading = behind.Behind(k);
    if (WholeAnswer(reading, count)) return reading;
  }
  return behind.BehindAll();
}

bool HoldsAnswer(const BehindEcho& behind, int count) {
  // ReadReply passes -1 and reads to its window's end; without this line the size test below would
  // hold at once.
  if (count < 0) return false;
  // With a count of 18 and 6 bytes of copies in front, 24 bytes must be in.
  if (static_cast<int>(behind.bytes.size() - behind.copies_end) >= count) return true;
  for (int k = 0; k < behind.copies; ++k) {
    if (WholeOfCount(behind.Behind(k), count)) return true;
  }
  return false;
}

size_t StoreData(const std::string& reply, std::span<uint8_t> buf, int n) {
  if (n <= 0 || reply.size() <= 2) return 0;
  // The test above keeps size - 2 from wrapping and a negative n from turning into a huge size_t.
  const size_t count = std::min({reply.size() - 2, static_cast<size_t>(n), buf.size()});
  std::copy_n(reply.begin() + 2, count, buf.begin());
  return count;
}

}  // namespace tolv::link
