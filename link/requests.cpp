// The ECU's requests and the checks of their answers.
#include "link/requests.h"

#include <algorithm>

#include "link/line_counts.h"
#include "link/serial_line.h"
#include "platform/console.h"

namespace comlink {

bool ShowLinkErrors = false;
FaultBitmap FaultBits{};

namespace {

constexpr uint8_t kLead = 0x09;  // first byte of every frame and of an acknowledged answer
// The function codes; FNRq128, FNRq129 and FNRq131 are named by theirs in decimal.
constexpr uint8_t kFnIdent = 0x80;   // FNRq128: identification
constexpr uint8_t kFnStatus = 0x81;  // FNRq129: status words
constexpr uint8_t kFnLog = 0x84;     // RqLOG
constexpr uint8_t kFnSetLog = 0x85;
constexpr uint8_t kFnFaults = 0x83;  // FNRq131 (p1 = 00) and ResFail (p1 = 01): the fault memory
constexpr uint8_t kFnFarewell = 0x86;

uint8_t At(const std::string& s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// The answer's checksum: byte 2 equals the sum of byte 1 and bytes 3 to the
// last, modulo 256. An answer shorter than two bytes has none and fails.
bool ChecksumRight(const std::string& reply) {
  if (reply.size() < 2) return false;
  unsigned sum = At(reply, 0);
  for (size_t i = 2; i < reply.size(); ++i) sum += At(reply, i);
  return static_cast<uint8_t>(sum) == At(reply, 1);
}

// Whether the answer holds the data asked for: an answer shorter than its
// request's n data bytes and the two in front is never right, even when the
// weak additive checksum lets it pass (a lost 00 changes no sum).
bool LongEnough(const std::string& reply, int n) {
  return static_cast<int>(reply.size()) >= n + 2;
}

// Copies the answer's data bytes (from byte 3 on) to buf, at most n of them
// and never past buf's end.
void StoreData(const std::string& reply, std::span<uint8_t> buf, size_t n) {
  const size_t count = std::min({reply.size() - 2, n, buf.size()});
  std::copy_n(reply.begin() + 2, count, buf.begin());
}

// Counts an answer that failed its checks: the requests with a result are
// the ones whose answers the line's diagnosis weighs.
void CountFailed(const std::string& reply) {
  CountAnswer(reply.empty() ? AnswerCheck::kEmpty : AnswerCheck::kFailed);
}

// Sends the frame and reads its answer: until n bytes with n >= 0, else for a
// whole window. A frame the line does not take gets no answer, as on a dead
// line.
std::string Exchange(const std::string& frame, int n) {
  if (!SendFrame(frame)) return std::string();
  return n >= 0 ? ReadReplyN(n) : ReadReply();
}

}  // namespace

std::string RequestFrame(uint8_t fn, uint8_t p1, uint8_t p2, uint8_t p3) {
  const uint8_t sum = static_cast<uint8_t>(kLead + fn + p1 + p2 + p3);
  return std::string{static_cast<char>(kLead), static_cast<char>(fn), static_cast<char>(p1),
                     static_cast<char>(p2),    static_cast<char>(p3), static_cast<char>(sum)};
}

void LinkError(const std::string& message, int code) {
  if (!ShowLinkErrors) return;
  platform::Write(message + " " + platform::FormatInt(code));
  platform::WriteLn();
}

bool FNRq(std::span<uint8_t> buf, uint8_t fn, int n) {
  const std::string reply = Exchange(RequestFrame(fn, 0, 0, 0), n + 2);
  if (reply.empty() || At(reply, 0) != kLead) {
    CountFailed(reply);
    LinkError("Error FNRq not ack: ", reply.empty() ? kLead : At(reply, 0));
    return false;
  }
  if (!ChecksumRight(reply) || !LongEnough(reply, n)) {
    CountFailed(reply);
    LinkError("Error FNRq Cks#1", 3);
    return false;
  }
  StoreData(reply, buf, static_cast<size_t>(std::max(n, 0)));
  CountAnswer(AnswerCheck::kPassed);
  return true;
}

bool FNRq128(std::span<uint8_t, 8> buf) {
  return FNRq(buf, kFnIdent, 8);
}
bool FNRq129(std::span<uint8_t, 10> buf) {
  return FNRq(buf, kFnStatus, 10);
}
bool FNRq131(FaultBitmap& buf) {
  return FNRq(buf, kFnFaults, 16);
}

bool RqLOG(std::span<uint8_t> buf, int count) {
  const std::string reply =
      Exchange(RequestFrame(kFnLog, 0, 0, static_cast<uint8_t>(count - 1)), 2 * count + 2);
  if (!reply.empty() && At(reply, 0) != kLead) {
    CountFailed(reply);
    LinkError("Error FNRq / RqLOG not ack: ", At(reply, 0));
    return false;
  }
  if (!ChecksumRight(reply) || !LongEnough(reply, 2 * count)) {
    CountFailed(reply);
    LinkError("Error FNRq / RqLOG cks: ", 4);
    return false;
  }
  StoreData(reply, buf, static_cast<size_t>(std::max(2 * count, 0)));
  CountAnswer(AnswerCheck::kPassed);
  return true;
}

void StLOG(uint8_t slot, uint16_t address) {
  const std::string reply =
      Exchange(RequestFrame(kFnSetLog, slot, static_cast<uint8_t>(address & 0xFF),
                            static_cast<uint8_t>(address >> 8)),
               -1);
  if (!reply.empty() && At(reply, 0) != kLead) {
    LinkError("Error FNRq / StLOG not ack: ", At(reply, 0));
  }
}

void ResFail(int16_t n) {
  const uint8_t p3 = n == -1 ? 0xFF : 0x00;
  // Only the first byte of the answer is waited for; the rest stays in the
  // ring and is thrown away ahead of the next request's echo.
  const std::string reply =
      Exchange(RequestFrame(kFnFaults, 0x01, static_cast<uint8_t>(n & 0xFF), p3), 1);
  if (!reply.empty() && At(reply, 0) != kLead) LinkError("Error ResFail no ack", At(reply, 0));
}

bool FaultBitSet(const FaultBitmap& bitmap, int n) {
  if (n < 0 || n >= static_cast<int>(bitmap.size()) * 8) return false;
  return (bitmap[static_cast<size_t>(n / 8)] >> (n % 8) & 1) != 0;
}

bool TestFault(int n) {
  FNRq131(FaultBits);  // on failure the bitmap as it was is tested
  return FaultBitSet(FaultBits, n);
}

void SendFarewell() {
  Exchange(RequestFrame(kFnFarewell, 0x04, 0x00, 0x00), -1);
}

}  // namespace comlink
