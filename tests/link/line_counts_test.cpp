// What the link counts of the line in a run, request by request on the fake
// line: frames the line took, echo bytes back in place, answers that passed
// or failed their checks.
#include "link/line_counts.h"

#include <functional>

#include "link/requests.h"
#include "link/serial_line.h"
#include "tests/link/fake_line.h"

namespace tolv::link {

void PrintTo(const LineCountsRecord& c, std::ostream* os) {
  *os << "frames " << c.frames_sent << ", echo bytes " << c.echo_bytes << ", passed "
      << c.answers_passed << ", no data " << c.answers_no_data << " (ident " << c.ident_no_data
      << ", log " << c.log_no_data << "), failed " << c.answers_failed << " (" << c.answers_empty
      << " empty), stale " << c.answers_stale << ", disagreed " << c.fault_reads_disagreed
      << ", log reads " << c.log_reads << ", losses " << c.device_losses << " ("
      << c.device_absent_ms << " ms)";
}

}  // namespace tolv::link

namespace {

using fake::Answer;
using fake::Bytes;
using fake::Join;
using fake::State;

using LineCountsTest = fake::LinkTest;

const Bytes kFrame128{0x09, 0x80, 0x00, 0x00, 0x00, 0x89};
const Bytes kFrameLog14{0x09, 0x84, 0x00, 0x00, 0x0D, 0x9A};
const Bytes kFrameStLog{0x09, 0x85, 0x0F, 0xB4, 0xF6, 0x47};
const Bytes kAnswer128 = Answer({2, 0, 15, 0, 7, 0, 3, 0});

uint8_t scratch[64];

bool Ident() {
  return tolv::link::FNRq128(fake::TheLink(), std::span<uint8_t, 8>(scratch, 8));
}

// The counts of one exchange, or of a few: frames, echo bytes, passed,
// failed, empty; log reads, answers without data to the identification and
// to the log reads.
tolv::link::LineCountsRecord Counted(uint64_t frames, uint64_t echo, uint64_t passed,
                                     uint64_t failed, uint64_t empty, uint64_t log_reads = 0,
                                     uint64_t ident_no_data = 0, uint64_t log_no_data = 0) {
  tolv::link::LineCountsRecord c;
  c.frames_sent = frames;
  c.echo_bytes = echo;
  c.answers_passed = passed;
  c.answers_failed = failed;
  c.answers_empty = empty;
  c.log_reads = log_reads;
  c.ident_no_data = ident_no_data;
  c.log_no_data = log_no_data;
  c.answers_no_data = ident_no_data + log_no_data;
  return c;
}

struct CountCase {
  const char* name;
  std::function<void()> call;
  Bytes line;  // what comes back after the frame
  tolv::link::LineCountsRecord counts;
};

const CountCase kCountCases[] = {
    {"echo and answer", Ident, Join(kFrame128, kAnswer128), Counted(1, 6, 1, 0, 0)},
    {"a stray 09 ahead of the echo is no echo byte", Ident,
     Join(Join({0x09}, kFrame128), kAnswer128), Counted(1, 6, 1, 0, 0)},
    {"an echo broken off and begun again counts once", Ident,
     Join(Join({0x09, 0x80, 0x5A}, kFrame128), kAnswer128), Counted(1, 6, 1, 0, 0)},
    {"nothing at all", Ident, {}, Counted(1, 0, 0, 1, 1)},
    {"the echo alone", Ident, kFrame128, Counted(1, 6, 0, 1, 1)},
    {"an echo byte lost", Ident, Join(Bytes(kFrame128.begin(), kFrame128.end() - 1), kAnswer128),
     Counted(1, 5, 0, 1, 1)},
    {"not acknowledged", Ident, Join(kFrame128, {0x15, 0x09}), Counted(1, 6, 0, 1, 0)},
    {"checksum wrong", Ident, Join(kFrame128, {0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}),
     Counted(1, 6, 0, 1, 0)},
    {"a log read", [] { tolv::link::RqLOG(fake::TheLink(), scratch, 14); },
     Join(kFrameLog14, Answer(Bytes(28, 0x11))), Counted(1, 6, 1, 0, 0, 1)},
    {"a log read short of one word", [] { tolv::link::RqLOG(fake::TheLink(), scratch, 14); },
     Join(kFrameLog14, Answer(Bytes(26, 0x11))), Counted(1, 6, 0, 1, 0, 1)},
    // 09 09 alone passes the checks, but brings nothing: counted apart, by
    // the request it answered.
    {"the identification answered 09 09", Ident, Join(kFrame128, {0x09, 0x09}),
     Counted(1, 6, 0, 0, 0, 0, 1)},
    {"a log read answered 09 09", [] { tolv::link::RqLOG(fake::TheLink(), scratch, 14); },
     Join(kFrameLog14, {0x09, 0x09}), Counted(1, 6, 0, 0, 0, 1, 0, 1)},
    // Requests without a result are sent and echoed, but not weighed.
    {"StLOG", [] { tolv::link::StLOG(fake::TheLink(), 0x0F, 0xF6B4); },
     Join(kFrameStLog, {0x09, 0x09}), Counted(1, 6, 0, 0, 0)},
    {"the farewell on a silent line",
     [] { tolv::link::SendFarewell(fake::TheLink()); },
     {},
     Counted(1, 0, 0, 0, 0)},
};

TEST_F(LineCountsTest, EachRequestCountsWhatTheLineDid) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    tolv::link::OpenPort(fake::TheLink());  // a run of its own
    State().answers = {c.line};
    c.call();
    EXPECT_EQ(tolv::link::LineCounts(), c.counts);
  }
}

TEST_F(LineCountsTest, CountsAddUpOverTheRunAndStartAfreshWithTheNextOpen) {
  State().answers = {Join(kFrame128, kAnswer128), {}, kFrame128};
  for (int i = 0; i < 3; ++i) Ident();
  EXPECT_EQ(tolv::link::LineCounts(), Counted(3, 12, 1, 2, 2));
  // A frame the line does not take is no frame sent; its request fails empty.
  State().room = 0;
  EXPECT_FALSE(Ident());
  EXPECT_EQ(tolv::link::LineCounts(), Counted(3, 12, 1, 3, 3));
  State().room = SIZE_MAX;
  tolv::link::OpenPort(fake::TheLink());
  EXPECT_EQ(tolv::link::LineCounts(), tolv::link::LineCountsRecord{});
}

TEST(LineCountsFieldsTest, NamesEveryCountInTheRecordsOrder) {
  tolv::link::LineCountsRecord c = Counted(3, 12, 1, 2, 2, 4, 1, 2);
  c.answers_stale = 5;
  c.fault_reads_disagreed = 6;
  c.device_losses = 1;
  c.device_absent_ms = 12000;
  EXPECT_EQ(tolv::link::LineCountsFields(c),
            "frames_sent=3 echo_bytes=12 answers_passed=1 answers_no_data=3 answers_failed=2 "
            "answers_empty=2 answers_stale=5 fault_reads_disagreed=6 ident_no_data=1 log_reads=4 "
            "log_no_data=2 device_losses=1 device_absent_ms=12000");
}

}  // namespace
