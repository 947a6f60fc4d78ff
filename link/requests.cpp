// The ECU's requests and the checks of their answers.
#include "link/requests.h"

#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/reply_check.h"
#include "link/serial_line.h"
#include "term/console.h"
#include "text/real_format.h"

namespace tolv::link {

namespace {

// The function codes; FNRq128 (kFnIdent, frame.h), FNRq129 and FNRq131 are
// named by theirs in decimal.
constexpr uint8_t kFnStatus = 0x81;  // FNRq129: status words
constexpr uint8_t kFnLog = 0x84;     // RqLOG
constexpr uint8_t kFnSetLog = 0x85;
constexpr uint8_t kFnFaults = 0x83;  // FNRq131 (p1 = 00) and ResFail (p1 = 01): the fault memory
constexpr uint8_t kFnFarewell = 0x86;

// Counts an answer: the requests with a result are the ones whose answers
// the line's diagnosis weighs. An answer to a frame that went nowhere (the
// device gone) is none of the line's.
void Count(const Link& link, AnswerCheck check, AnswerTo to) {
  if (DeviceWasThere(link)) CountAnswer(check, to);
}

void CountFailed(const Link& link, const std::string& reply, AnswerTo to) {
  Count(link, reply.empty() ? AnswerCheck::kEmpty : AnswerCheck::kFailed, to);
}

// How a request reads its answer: for a whole window, until its count is in,
// until then and the line has been quiet behind it, or the same with a
// converter of unknown timer taken to hold bytes as long as the longest.
enum class Listen { kWindow, kCount, kQuiet, kQuietLongest };

// Sends the frame and reads its answer. A frame the line does not take gets
// no answer, as on a dead line.
std::string Exchange(Link& link, const std::string& frame, Listen listen, int n = 0) {
  if (!SendFrame(link, frame)) return std::string();
  switch (listen) {
    case Listen::kCount:
      return ReadReplyN(link, n);
    case Listen::kQuiet:
      return ReadReplyQuiet(link, n);
    case Listen::kQuietLongest:
      return ReadReplyQuiet(link, n, true);
    case Listen::kWindow:
      break;
  }
  return ReadReply(link);
}

// Stores a passed answer's data and counts it, as passed with data or as
// without.
void Store(Link& link, const std::string& reply, std::span<uint8_t> buf, int n, AnswerTo to) {
  link.stored_data = StoreData(reply, buf, n) > 0;
  Count(link, link.stored_data ? AnswerCheck::kPassed : AnswerCheck::kNoData, to);
}

// FNRq with the answer read as `listen` says.
bool ReadData(Link& link, std::span<uint8_t> buf, uint8_t fn, int n, Listen listen, AnswerTo to) {
  link.stored_data = false;
  // Not a read of the live page's pace: the line behind the answer is
  // waited for, so that a byte right after it is seen.
  const std::string reply = Exchange(link, RequestFrame(fn, 0, 0, 0), listen, n + 2);
  const ReplyVerdict verdict = JudgeReply(reply, n);
  if (verdict == ReplyVerdict::kEmpty || verdict == ReplyVerdict::kNotAcked) {
    CountFailed(link, reply, to);
    LinkError(link, "Error FNRq not ack: ", reply.empty() ? kLead : At(reply, 0));
    return false;
  }
  if (!Passed(verdict)) {
    CountFailed(link, reply, to);
    LinkError(link, "Error FNRq Cks#1", 3);
    return false;
  }
  Store(link, reply, buf, n, to);
  return true;
}

}  // namespace

void LinkError(const Link& link, const std::string& message, int code) {
  if (!link.ShowLinkErrors) return;
  tolv::term::Write(message + " " + text::FormatInt(code));
  tolv::term::WriteLn();
}

bool FNRq(Link& link, std::span<uint8_t> buf, uint8_t fn, int n) {
  return ReadData(link, buf, fn, n, Listen::kQuiet, AnswerTo::kOther);
}

bool FNRq128(Link& link, std::span<uint8_t, 8> buf) {
  if (!ReadData(link, buf, kFnIdent, kIdentDataBytes, Listen::kQuiet, AnswerTo::kIdent))
    return false;
  // 09 09 alone names no ECU.
  if (link.stored_data) NoteEcuIdentified();
  return true;
}
bool FNRq129(Link& link, std::span<uint8_t, 10> buf) {
  return FNRq(link, buf, kFnStatus, 10);
}
bool FNRq131(Link& link, FaultBitmap& buf) {
  // A fault bitmap a byte too long sums right as often as the byte put in
  // is a 00, and behind a converter that byte may come a burst later.
  return ReadData(link, buf, kFnFaults, 16, Listen::kQuietLongest, AnswerTo::kOther);
}

bool RqLOG(Link& link, std::span<uint8_t> buf, int count) {
  link.stored_data = false;
  const std::string reply =
      Exchange(link, RequestFrame(kFnLog, 0, 0, static_cast<uint8_t>(count - 1)), Listen::kCount,
               2 * count + 2);
  // An empty answer fails the checksum here, not the acknowledgement.
  const ReplyVerdict verdict = JudgeReply(reply, 2 * count);
  if (verdict == ReplyVerdict::kNotAcked) {
    CountFailed(link, reply, AnswerTo::kLog);
    LinkError(link, "Error FNRq / RqLOG not ack: ", At(reply, 0));
    return false;
  }
  if (!Passed(verdict)) {
    CountFailed(link, reply, AnswerTo::kLog);
    LinkError(link, "Error FNRq / RqLOG cks: ", 4);
    return false;
  }
  Store(link, reply, buf, 2 * count, AnswerTo::kLog);
  return true;
}

bool AnsweredWithData(const Link& link) {
  return link.stored_data;
}

void StLOG(Link& link, uint8_t slot, uint16_t address) {
  const std::string reply =
      Exchange(link,
               RequestFrame(kFnSetLog, slot, static_cast<uint8_t>(address & 0xFF),
                            static_cast<uint8_t>(address >> 8)),
               Listen::kWindow);
  if (!reply.empty() && At(reply, 0) != kLead) {
    LinkError(link, "Error FNRq / StLOG not ack: ", At(reply, 0));
  }
}

void ResFail(Link& link, int16_t n) {
  const uint8_t p3 = n == -1 ? 0xFF : 0x00;
  // Only the first byte of the answer is waited for; the rest stays in the
  // ring and is thrown away ahead of the next request's echo.
  const std::string reply = Exchange(
      link, RequestFrame(kFnFaults, 0x01, static_cast<uint8_t>(n & 0xFF), p3), Listen::kCount, 1);
  if (!reply.empty() && At(reply, 0) != kLead)
    LinkError(link, "Error ResFail no ack", At(reply, 0));
}

bool FaultBitSet(const FaultBitmap& bitmap, int n) {
  if (n < 0 || n >= static_cast<int>(bitmap.size()) * 8) return false;
  return (bitmap[static_cast<size_t>(n / 8)] >> (n % 8) & 1) != 0;
}

FaultRead TestFault(Link& link, int n) {
  // A read refused, or answered 09 09, tells nothing: never the bits as they
  // stood before.
  if (!FNRq131(link, link.FaultBits) || !link.stored_data) return FaultRead::kNotRead;
  return FaultBitSet(link.FaultBits, n) ? FaultRead::kSet : FaultRead::kClear;
}

void ForgetFaults(Link& link) {
  link.FaultBits.fill(0);
}

void SendFarewell(Link& link) {
  Exchange(link, RequestFrame(kFnFarewell, 0x04, 0x00, 0x00), Listen::kWindow);
}

}  // namespace tolv::link
