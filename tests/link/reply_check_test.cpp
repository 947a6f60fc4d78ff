// The checks of an answer alone: verdicts and the data stored, with no device.
#include "link/reply_check.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using comlink::ReplyVerdict;
using Bytes = std::vector<uint8_t>;

std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// An acknowledged answer: 09, the checksum, data.
Bytes Acked(const Bytes& data) {
  Bytes a{0x09, 0x09};
  for (uint8_t d : data) {
    a[1] = static_cast<uint8_t>(a[1] + d);
    a.push_back(d);
  }
  return a;
}

Bytes With(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

Bytes Without(Bytes b, size_t at) {
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

const Bytes kEight{1, 2, 3, 4, 5, 6, 7, 8};

struct JudgeCase {
  const char* name;
  Bytes reply;
  int n;
  ReplyVerdict verdict;
};

const JudgeCase kJudgeCases[] = {
    {"empty", {}, 8, ReplyVerdict::kEmpty},
    {"not acknowledged", With(Acked(kEight), 0, 0x0A), 8, ReplyVerdict::kNotAcked},
    {"not acknowledged, one byte", {0x00}, 8, ReplyVerdict::kNotAcked},
    {"09 alone has no checksum", {0x09}, 0, ReplyVerdict::kCheckFailed},
    {"09 09 without data", {0x09, 0x09}, 0, ReplyVerdict::kPassed},
    {"09 09 when data is asked for", {0x09, 0x09}, 8, ReplyVerdict::kCheckFailed},
    {"exactly the data asked for", Acked(kEight), 8, ReplyVerdict::kPassed},
    {"more than asked for", Acked({1, 2, 3, 4, 5, 6, 7, 8, 9}), 8, ReplyVerdict::kPassed},
    {"one data byte short", Acked({1, 2, 3, 4, 5, 6, 7}), 8, ReplyVerdict::kCheckFailed},
    {"a lost 00 changes no sum", Without(Acked({1, 2, 0, 4, 5, 6, 7, 8}), 4), 8,
     ReplyVerdict::kCheckFailed},
    {"checksum one off", With(Acked(kEight), 1, 0x2E), 8, ReplyVerdict::kCheckFailed},
    {"a data byte altered", With(Acked(kEight), 5, 0x44), 8, ReplyVerdict::kCheckFailed},
    {"the checksum wraps", Acked({0xFF, 0xFF}), 2, ReplyVerdict::kPassed},
};

TEST(ReplyCheck, EachAnswerGetsItsVerdict) {
  for (const JudgeCase& c : kJudgeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comlink::JudgeReply(Str(c.reply), c.n), c.verdict);
  }
}

TEST(ReplyCheck, TheChecksumCoversTheLeadAndEveryDataByte) {
  // 09 + 10 + 20 = 39; the checksum byte itself is not part of the sum.
  EXPECT_TRUE(comlink::ChecksumRight(Str({0x09, 0x39, 0x10, 0x20})));
  EXPECT_FALSE(comlink::ChecksumRight(Str({0x09, 0x39, 0x10, 0x20, 0x01})));
  EXPECT_TRUE(comlink::ChecksumRight(Str({0x00, 0x00})));
  EXPECT_FALSE(comlink::ChecksumRight(Str({0x09})));
  EXPECT_FALSE(comlink::ChecksumRight(""));
}

struct StoreCase {
  const char* name;
  Bytes reply;
  int n;
  size_t room;  // the buffer's size
  Bytes stored;
};

const StoreCase kStoreCases[] = {
    {"all the data", Acked(kEight), 8, 8, kEight},
    {"at most n", Acked(kEight), 5, 8, {1, 2, 3, 4, 5}},
    {"never past the buffer", Acked(kEight), 8, 3, {1, 2, 3}},
    {"fewer than n", Acked({1, 2}), 8, 8, {1, 2}},
    {"no data", {0x09, 0x09}, 8, 8, {}},
    {"n = 0", Acked(kEight), 0, 8, {}},
    {"n below 0", Acked(kEight), -1, 8, {}},
};

TEST(ReplyCheck, StoreDataCopiesTheDataBytesAndLeavesTheRestAlone) {
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 12> buf;
    buf.fill(0xEE);
    const size_t count = comlink::StoreData(Str(c.reply), std::span(buf.data(), c.room), c.n);
    EXPECT_EQ(count, c.stored.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(count)), c.stored);
    for (size_t i = count; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;
  }
}

}  // namespace
