// The simulated ECU's protocol fed arbitrary tester bytes at arbitrary
// arrival times. Whatever comes in:
// - nothing crashes;
// - every answer is a well-formed one (lead 09, the reply checksum second,
//   the length its function gives) to the six bytes just taken, which form a
//   well-formed request: lead 09, the request checksum, a function the ECU
//   knows, no pause inside longer than the frame gap;
// - a well-formed request is always answered unless it overlaps the one
//   answered before: a good frame right behind garbage or a half frame is
//   still found, and one after a pause whatever came before it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/stats.h"

namespace {

constexpr double kGap = 0.010;

struct Arrival {
  uint8_t byte;
  double seconds;
};

struct Run {
  std::vector<Arrival> fed;
  size_t answered_end = 0;  // bytes fed up to the end of the last request answered
  double now = 0.0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// The answer's length for the request f, 0 for one the ECU must not answer.
size_t AnswerLength(const Arrival* f) {
  switch (f[1].byte) {
    case 0x80:
      return 2 + 8;
    case 0x81:
      return 2 + 10;
    case 0x83:
      if (f[2].byte == 0x00) return 2 + 16;
      return f[2].byte == 0x01 ? 1 : 0;  // a clear is answered by 09 alone
    case 0x84:
      return 2 + 2 * (static_cast<size_t>(f[4].byte) + 1);
    case 0x85:
    case 0x86:
      return 2;
    default:
      return 0;
  }
}

// Whether the last six bytes fed form a request the ECU must answer: lead
// 09, the request checksum, a function it knows, no pause inside longer than
// the frame gap.
bool LastSixAnswerable(const Run& run) {
  if (run.fed.size() < sim::kRequestSize) return false;
  const Arrival* f = &run.fed[run.fed.size() - sim::kRequestSize];
  if (f[0].byte != sim::kLeadByte || AnswerLength(f) == 0) return false;
  unsigned request_sum = 0;
  for (size_t i = 0; i < 5; ++i) request_sum += f[i].byte;
  if (static_cast<uint8_t>(request_sum) != f[5].byte) return false;
  for (size_t i = 1; i < sim::kRequestSize; ++i) {
    if (f[i].seconds - f[i - 1].seconds > kGap) return false;
  }
  return true;
}

void CheckAnswer(const Run& run, const std::vector<uint8_t>& reply) {
  const size_t length = AnswerLength(&run.fed[run.fed.size() - sim::kRequestSize]);
  Check(reply.size() == length && reply[0] == sim::kLeadByte);
  if (length == 1) return;
  unsigned reply_sum = reply[0];
  for (size_t i = 2; i < reply.size(); ++i) reply_sum += reply[i];
  Check(static_cast<uint8_t>(reply_sum) == reply[1]);
}

// Feeds one byte `delay` seconds after the one before; true when answered.
// The scan tries every lead byte in turn, so the last six bytes are answered
// exactly when they form an answerable request that does not overlap the
// request answered before.
bool Feed(Run& run, uint8_t byte, double delay) {
  run.now += delay;
  run.fed.push_back({byte, run.now});
  std::vector<uint8_t> reply;
  const bool answered = sim::FeedByte(byte, run.now, &reply);
  const bool clear_of_last_answer = run.fed.size() >= run.answered_end + sim::kRequestSize;
  Check(answered == (LastSixAnswerable(run) && clear_of_last_answer));
  if (answered) {
    CheckAnswer(run, reply);
    run.answered_end = run.fed.size();
  }
  return answered;
}

// Mostly the short delays of a paced line, sometimes one past the frame gap,
// now and then hours.
double Delay(FuzzedDataProvider& in) {
  const uint8_t kind = in.ConsumeIntegral<uint8_t>();
  if (kind < 200) return (kind % 40) * 0.0005;  // 0..19.5 ms
  if (kind < 250) return kGap * 1.5;
  return in.ConsumeIntegralInRange<uint32_t>(0, 36000000) * 0.001;
}

// A request of the tester's own, right behind what came before or after a
// pause; after a pause it must be answered.
void FeedRequest(Run& run, FuzzedDataProvider& in) {
  static const uint8_t kFunctions[] = {0x80, 0x81, 0x83, 0x84, 0x85, 0x86};
  const bool pause = in.ConsumeBool();
  uint8_t frame[6] = {sim::kLeadByte,
                      in.PickValueInArray(kFunctions),
                      in.ConsumeIntegral<uint8_t>(),
                      in.ConsumeIntegral<uint8_t>(),
                      in.ConsumeIntegral<uint8_t>(),
                      0};
  if (frame[1] == 0x83) frame[2] &= 0x01;  // read or clear
  frame[5] = sim::RequestChecksum(std::span<const uint8_t>(frame, 5));
  for (size_t i = 0; i < 6; ++i) {
    const double delay = i == 0 && pause ? kGap * 2 : (in.ConsumeIntegral<uint8_t>() % 20) * 0.0005;
    const bool answered = Feed(run, frame[i], delay);
    if (pause) Check(answered == (i == 5));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  sim::ModelSettings model;
  if (in.ConsumeBool()) model.sticky = {in.ConsumeIntegralInRange<int>(0, 127)};
  model.counter_start = in.ConsumeIntegralInRange<uint32_t>(0, sim::kCounterPeriod - 1);
  sim::StartStats();
  sim::StartEcuModel(model);
  sim::ProtocolSettings settings;
  settings.gap_seconds = kGap;
  sim::StartEcuProtocol(settings);
  Run run;
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeIntegral<uint8_t>() < 32) {
      FeedRequest(run, in);
    } else {
      const uint8_t byte = in.ConsumeIntegral<uint8_t>();
      Feed(run, byte, Delay(in));
    }
  }
  return 0;
}
