// The checks of an answer alone: verdicts and the data stored, with no device.
#include "link/reply_check.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using tolv::link::ReplyVerdict;
using Bytes = std::vector<uint8_t>;

// Built from the range, so that 00 bytes stay in the string; a conversion from a C string would
// end at the first one.
std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// An acknowledged answer: 09, the checksum, data.
Bytes Acked(const Bytes& data) {
  // The second 09 is the checksum's starting value, the lead byte being part of the sum. For the
  // data 1 to 8 it grows by 24 hex to 2D.
  Bytes a{0x09, 0x09};
  for (uint8_t d : data) {
    // The sum is kept to eight bits: for FF FF it goes from 09 to 08 to 07.
    a[1] = static_cast<uint8_t>(a[1] + d);
    a.push_back(d);
  }
  return a;
}

// Positions count from the start of the answer: 0 is the lead, 1 the checksum, 2 the first data
// byte. The answer is taken by value, so the shared constants stay as they are.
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
  // Data bytes asked for, without lead and checksum: a whole answer has n + 2 bytes.
  int n;
  ReplyVerdict verdict;
};

// The cases also fix which verdict wins where several could apply. A wrong lead comes before the
// length, so a single 00 is not acknowledged. 09 09 is no data whatever n is, not a wrong length.
// 09 09 00 has a right sum, so with n = 8 only its length refuses it. The answers of one read
// given to another all carry right checksums for the same reason.
const JudgeCase kJudgeCases[] = {
    {"empty", {}, 8, ReplyVerdict::kEmpty},
    {"not acknowledged", With(Acked(kEight), 0, 0x0A), 8, ReplyVerdict::kNotAcked},
    {"not acknowledged, one byte", {0x00}, 8, ReplyVerdict::kNotAcked},
    {"09 alone", {0x09}, 0, ReplyVerdict::kWrongLength},
    {"09 09 without data", {0x09, 0x09}, 0, ReplyVerdict::kNoData},
    {"09 09 when data is asked for", {0x09, 0x09}, 8, ReplyVerdict::kNoData},
    {"09 09 00", {0x09, 0x09, 0x00}, 8, ReplyVerdict::kWrongLength},
    {"09 09 00 when one byte is asked for", {0x09, 0x09, 0x00}, 1, ReplyVerdict::kPassed},
    {"09 0A, not the sum of nothing", {0x09, 0x0A}, 0, ReplyVerdict::kCheckFailed},
    {"exactly the data asked for", Acked(kEight), 8, ReplyVerdict::kPassed},
    {"one data byte more than asked for", Acked({1, 2, 3, 4, 5, 6, 7, 8, 9}), 8,
     ReplyVerdict::kWrongLength},
    {"a 00 more than asked for", Acked({1, 2, 3, 4, 5, 6, 7, 8, 0}), 8, ReplyVerdict::kWrongLength},
    {"one data byte short", Acked({1, 2, 3, 4, 5, 6, 7}), 8, ReplyVerdict::kWrongLength},
    {"a lost 00 changes no sum", Without(Acked({1, 2, 0, 4, 5, 6, 7, 8}), 4), 8,
     ReplyVerdict::kWrongLength},
    {"checksum one off", With(Acked(kEight), 1, 0x2E), 8, ReplyVerdict::kCheckFailed},
    {"a data byte altered", With(Acked(kEight), 5, 0x44), 8, ReplyVerdict::kCheckFailed},
    {"the checksum wraps", Acked({0xFF, 0xFF}), 2, ReplyVerdict::kPassed},
    // The answers of the fault read (16 bytes), the status read (10) and the
    // 14-word log read (28) to one another.
    {"the fault read's 18 bytes", Acked(Bytes(16, 0x21)), 16, ReplyVerdict::kPassed},
    {"20 bytes to the fault read", Acked(Bytes(18, 0x21)), 16, ReplyVerdict::kWrongLength},
    {"a log answer of 30 bytes to the fault read", Acked(Bytes(28, 0x21)), 16,
     ReplyVerdict::kWrongLength},
    {"a status answer to the fault read", Acked(Bytes(10, 0x21)), 16, ReplyVerdict::kWrongLength},
    {"a fault answer to the status read", Acked(Bytes(16, 0x21)), 10, ReplyVerdict::kWrongLength},
    {"a fault answer to the log read", Acked(Bytes(16, 0x21)), 28, ReplyVerdict::kWrongLength},
};

TEST(ReplyCheck, EachAnswerGetsItsVerdict) {
  for (const JudgeCase& c : kJudgeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tolv::link::JudgeReply(Str(c.reply), c.n), c.verdict);
  }
}

// A position equal to the size is allowed and puts the byte behind the answer.
Bytes Inserted(Bytes b, size_t at, uint8_t value) {
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), value);
  return b;
}

// One 00 put into an answer anywhere among its data bytes: the sum stays
// right, and where the last byte is 00 even the first n + 2 bytes sum right.
// Only the length tells, whether the answer is read whole or cut to the
// length asked for.
TEST(ReplyCheck, A00PutIntoAnAnswerFailsItWhereverItStands) {
  struct Read {
    const char* name;
    int n;
  };
  const Read reads[] = {{"fault read", 16}, {"status read", 10}, {"14-word log read", 28}};
  for (const Read& read : reads) {
    for (bool last_00 : {false, true}) {
      Bytes data;
      // The values run from 31 to at most 4C hex, none of them 00, so the only zeros are the one
      // put in and, with last_00, the last byte.
      for (int i = 0; i < read.n; ++i) data.push_back(static_cast<uint8_t>(0x31 + i));
      if (last_00) data.back() = 0x00;
      const Bytes answer = Acked(data);
      // The untouched answer has to pass first, or the refusals below would prove nothing about
      // the added 00.
      ASSERT_EQ(tolv::link::JudgeReply(Str(answer), read.n), ReplyVerdict::kPassed);
      // Starts behind lead and checksum and goes one past the last byte, so the 00 also stands
      // behind the whole answer: 17 places for the fault read.
      for (size_t at = 2; at <= answer.size(); ++at) {
        SCOPED_TRACE(std::string(read.name) + (last_00 ? ", last byte 00" : "") + ", 00 at " +
                     std::to_string(at));
        const Bytes longer = Inserted(answer, at, 0x00);
        EXPECT_EQ(tolv::link::JudgeReply(Str(longer), read.n), ReplyVerdict::kWrongLength);
        // The first n + 2 bytes of it: a right sum exactly where the byte
        // pushed out was 00.
        const Bytes cut(longer.begin(), longer.begin() + read.n + 2);
        // The longer answer has n + 3 bytes, so the cut drops just its last. In the fault read
        // ending in 40 hex, a 00 at position 2 pushes that 40 out and the sum is wrong by as much;
        // a 00 at position 18 is itself cut off and the answer is whole again. With last_00 a 00
        // drops out every time.
        const bool pushed_out_00 = longer.back() == 0x00;
        EXPECT_EQ(tolv::link::ChecksumRight(Str(cut)), pushed_out_00);
        EXPECT_EQ(tolv::link::JudgeReply(Str(cut), read.n) == ReplyVerdict::kPassed, pushed_out_00);
      }
    }
  }
}

TEST(ReplyCheck, 0909IsAValidAnswerWithNoDataToEveryRead) {
  for (int n : {0, 8, 10, 16, 28, 32}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(tolv::link::JudgeReply(Str({0x09, 0x09}), n), ReplyVerdict::kNoData);
    // Passed takes kNoData as well as kPassed, so a caller that needs data has to look at the
    // count stored too.
    EXPECT_TRUE(tolv::link::Passed(tolv::link::JudgeReply(Str({0x09, 0x09}), n)));
    std::array<uint8_t, 4> buf{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(tolv::link::StoreData(Str({0x09, 0x09}), buf, n), 0u);
  }
}

TEST(ReplyCheck, TheChecksumCoversTheLeadAndEveryDataByte) {
  // 09 + 10 + 20 = 39; the checksum byte itself is not part of the sum.
  EXPECT_TRUE(tolv::link::ChecksumRight(Str({0x09, 0x39, 0x10, 0x20})));
  // The added 01 makes the sum 3A against the 39 sent.
  EXPECT_FALSE(tolv::link::ChecksumRight(Str({0x09, 0x39, 0x10, 0x20, 0x01})));
  // Only the sum is looked at: a lead of 00 matches a checksum of 00 here, though JudgeReply
  // refuses such a lead as not acknowledged.
  EXPECT_TRUE(tolv::link::ChecksumRight(Str({0x00, 0x00})));
  // With fewer than two bytes there is no checksum to compare, and that counts as wrong.
  EXPECT_FALSE(tolv::link::ChecksumRight(Str({0x09})));
  EXPECT_FALSE(tolv::link::ChecksumRight(""));
}

struct StoreCase {
  const char* name;
  Bytes reply;
  int n;
  size_t room;  // the buffer's size
  Bytes stored;
};

// The count stored is the smallest of n, the room and the data bytes there, and 0 for n of 0 or
// below. StoreData does not judge the length: eight data bytes with n = 5 give five stored, where
// JudgeReply would refuse the answer.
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
    // Larger than any room in the table, so that a write past the span lands on an EE and shows in
    // the loop below. No case has EE among its data.
    std::array<uint8_t, 12> buf;
    buf.fill(0xEE);
    const size_t count = tolv::link::StoreData(Str(c.reply), std::span(buf.data(), c.room), c.n);
    EXPECT_EQ(count, c.stored.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(count)), c.stored);
    for (size_t i = count; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;
  }
}

}  // namespace
