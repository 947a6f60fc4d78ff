// The ECU's side of the request/reply protocol: bytes from the tester in,
// answers out. No file descriptors and no clock of its own: the caller says
// when each byte arrived, so any byte stream can be fed to it.
//
// A request is 6 bytes: 09, function, three parameters, and the sum of the
// first five mod 256. An answer is 09, the sum of 09 and every data byte
// mod 256, then the data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

constexpr uint8_t kLeadByte = 0x09;
constexpr size_t kRequestSize = 6;

// The requests by kind, as the options name them (KindName).
enum class RequestKind { kIdent, kStatus, kFaultRead, kClear, kLog, kLogStart, kFarewell, kCount };
constexpr size_t kKindCount = static_cast<size_t>(RequestKind::kCount);
// ident, status, faults, clear, log, stlog, farewell.
std::string_view KindName(RequestKind kind);
// The kind a name names; kCount for none.
RequestKind KindNamed(std::string_view name);
// The kind of a six-byte frame by its function code and first parameter;
// kCount for a function the ECU lacks.
RequestKind KindOf(std::span<const uint8_t> frame);

// A fault bit that comes and goes with its cause.
struct FlickerBit {
  int fault = 0;
  double probability = 0.0;
};

struct ProtocolSettings {
  // A request whose bytes stop coming for longer than this is dropped, so a
  // stale partial frame cannot swallow the next good one.
  double gap_seconds = 0.010;
  // ResFail is answered with this many 09s: 1, or 2 for an ECU that sends
  // more than the tester waits for.
  int resfail_ack = 1;
  // An ECU that acknowledges every clear and keeps its faults.
  bool refuse_clear = false;
  // An ECU that answers a request of a kind with 09 09 alone, a valid answer
  // without data, with that kind's probability (0: never).
  std::array<double, kKindCount> empty_answer{};
  // Each answer to a fault read shows each of these bits the other way from
  // the memory with its probability: a fault whose cause comes and goes.
  std::vector<FlickerBit> flicker;
  // An ECU whose answer buffer was not refreshed: with this probability a
  // data request gets an answer it got before once more, most often the one
  // just before, else one of the few before that.
  double repeat_answer = 0.0;
  uint64_t seed = 1;
};

// Forgets any partial request; the model answers again. The model
// (StartEcuModel) is started apart.
void StartEcuProtocol(const ProtocolSettings& settings = {});

// Answers from elsewhere than the model, such as a recorded run: given a
// checked frame and when its last byte arrived, true with the answer and the
// earliest time it may go out (0 for as soon as the line allows), false for
// silence.
using AnswerSource = bool (*)(std::span<const uint8_t> frame, double seconds,
                              std::vector<uint8_t>* reply, double* not_before);
void SetAnswerSource(AnswerSource source);

// Told of every answer the model makes (not those of an AnswerSource), with
// the request it answers; nullptr: nobody.
using AnswerListener = void (*)(std::span<const uint8_t> request, std::span<const uint8_t> reply);
void SetAnswerListener(AnswerListener listener);

// Takes one byte from the tester, arriving at `seconds` since start. True when
// it completed a request that the ECU answers; *reply then holds the answer.
// A frame with a bad lead byte, a bad checksum or a function the ECU does not
// know is counted as bad_frame and not answered; scanning then goes on one
// byte further, so a good frame right behind garbage is still found.
// *not_before, when given, gets the earliest time the answer may go out.
bool FeedByte(uint8_t byte, double seconds, std::vector<uint8_t>* reply,
              double* not_before = nullptr);

// The kind of the request FeedByte completed last (kCount before any).
RequestKind LastRequestKind();

// How many bytes of a request are collected so far: 1 right after the byte
// that began one, 0 when none is under way (also right after a request was
// completed).
size_t PendingRequestBytes();

// Bytes in, bytes out: the answers to a stream, back to back, every byte
// taken as arriving at `seconds`.
std::vector<uint8_t> Feed(std::span<const uint8_t> bytes, double seconds);

// An answer frame around data: 09, checksum, data.
std::vector<uint8_t> ReplyFrame(std::span<const uint8_t> data);

// The request checksum: bytes 1 to 5 added, mod 256.
uint8_t RequestChecksum(std::span<const uint8_t> first_five);

}  // namespace sim
