#include "sim/ecu_protocol.h"

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <random>

#include "sim/ecu_model.h"
#include "sim/stats.h"

namespace sim {

namespace {

// The answers kept for --repeat-answer, per frame: the newest last.
constexpr size_t kAnswersKept = 8;

struct Protocol {
  ProtocolSettings settings;
  std::vector<uint8_t> pending;  // a request being collected, lead byte first
  double last_byte_at = 0.0;
  bool in_garbage = false;  // bytes that start no frame are counted once per run
  bool log_read_once = false;
  AnswerSource source = nullptr;  // nullptr: the model answers
  RequestKind last_kind = RequestKind::kCount;
  // One generator for each behaviour, so that each draws the same numbers
  // for the same requests, whatever the others do.
  std::mt19937_64 flicker_random;
  std::mt19937_64 empty_random;
  std::mt19937_64 repeat_random;
  std::map<std::vector<uint8_t>, std::deque<std::vector<uint8_t>>> sent;
};

AnswerListener g_listener = nullptr;

Protocol g_protocol;

bool Draw(std::mt19937_64& random, double probability) {
  if (probability <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random) < probability;
}

constexpr std::string_view kKindNames[] = {"ident", "status", "faults",  "clear",
                                           "log",   "stlog",  "farewell"};

void CountBadFrame() {
  ++Counters().bad_frame;
}

// The time counter reads counter_start at the tester's first log read, so a
// chosen start (say shortly before the counter restarts) is seen by the tester
// however long it took to connect.
std::vector<uint8_t> LogReply(uint8_t last_index, double seconds) {
  if (!g_protocol.log_read_once) {
    g_protocol.log_read_once = true;
    SetCounterEpoch(seconds);
  }
  std::vector<uint8_t> data;
  for (int k = 0; k <= last_index; ++k) {
    const uint16_t w = LogWord(k, seconds);
    data.push_back(static_cast<uint8_t>(w & 0xFF));
    data.push_back(static_cast<uint8_t>(w >> 8));
  }
  return ReplyFrame(data);
}

// ResFail: p2 is the fault number, FF FF in p2 and p3 clears everything. The
// tester waits for one byte only, so the answer is the single 09, unless the
// settings ask for an ECU that sends 09 09, whose second byte comes after the
// tester has stopped reading.
std::optional<std::vector<uint8_t>> FaultRequest(uint8_t p1, uint8_t p2, uint8_t p3) {
  Stats& st = Counters();
  if (p1 == 0x00) {
    ++st.fault_read;
    std::array<uint8_t, 16> bits = FaultBitmap();
    bool flickered = false;
    for (const FlickerBit& f : g_protocol.settings.flicker) {
      if (!Draw(g_protocol.flicker_random, f.probability)) continue;
      bits[static_cast<size_t>(f.fault / 8)] ^= static_cast<uint8_t>(1u << (f.fault % 8));
      flickered = true;
    }
    if (flickered) ++st.flickered;
    return ReplyFrame(bits);
  }
  if (p1 != 0x01) return std::nullopt;
  if (g_protocol.settings.refuse_clear) {
    ++(p2 == 0xFF && p3 == 0xFF ? st.fault_clear_all : st.fault_clear);
    ++st.refused_clear;
  } else if (p2 == 0xFF && p3 == 0xFF) {
    ++st.fault_clear_all;
    ClearAllFaults();
  } else {
    ++st.fault_clear;
    ClearFault(p2);
  }
  return std::vector<uint8_t>(static_cast<size_t>(g_protocol.settings.resfail_ack), kLeadByte);
}

// The answer to a checked frame, or nothing for a function the ECU lacks.
std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& f, double seconds) {
  Stats& st = Counters();
  switch (f[1]) {
    case 0x80:
      ++st.ident;
      return ReplyFrame(IdentBytes());
    case 0x81:
      ++st.status;
      return ReplyFrame(StatusBytes());
    case 0x83:
      return FaultRequest(f[2], f[3], f[4]);
    case 0x84:
      ++st.log_read;
      return LogReply(f[4], seconds);
    case 0x85:
      ++st.log_start;
      StartLog(f[2], static_cast<uint16_t>(f[3] | (f[4] << 8)));
      return ReplyFrame({});
    case 0x86:
      ++st.farewell;
      return ReplyFrame({});
    default:
      return std::nullopt;
  }
}

// What the ECU itself does to a data request's answer: an answer it sent
// before to the same frame once more, or 09 09 alone; the answers sent are
// kept for the former.
std::vector<uint8_t> AsTheEcuSendsIt(const std::vector<uint8_t>& frame, RequestKind kind,
                                     std::vector<uint8_t> answer) {
  Protocol& p = g_protocol;
  if (kind != RequestKind::kIdent && kind != RequestKind::kStatus &&
      kind != RequestKind::kFaultRead && kind != RequestKind::kLog) {
    return answer;
  }
  std::deque<std::vector<uint8_t>>& sent = p.sent[frame];
  if (!sent.empty() && Draw(p.repeat_random, p.settings.repeat_answer)) {
    ++Counters().repeated;
    // The one just before in three of four, else one of the others kept.
    const size_t back =
        sent.size() == 1 || Draw(p.repeat_random, 0.75)
            ? 1
            : std::uniform_int_distribution<size_t>(2, sent.size())(p.repeat_random);
    return sent[sent.size() - back];
  }
  if (Draw(p.empty_random, p.settings.empty_answer[static_cast<size_t>(kind)])) {
    ++Counters().empty_answer;
    return {kLeadByte, kLeadByte};
  }
  sent.push_back(answer);
  if (sent.size() > kAnswersKept) sent.pop_front();
  return answer;
}

// Drops bytes from the front until a lead byte stands there.
void SkipToLeadByte() {
  auto& p = g_protocol.pending;
  size_t i = 0;
  while (i < p.size() && p[i] != kLeadByte) ++i;
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

void StartEcuProtocol(const ProtocolSettings& settings) {
  g_protocol = Protocol{};
  g_protocol.settings = settings;
  g_protocol.flicker_random.seed(settings.seed ^ 0x666C69636B6572ull);
  g_protocol.empty_random.seed(settings.seed ^ 0x656D707479ull);
  g_protocol.repeat_random.seed(settings.seed ^ 0x726570656174ull);
}

std::string_view KindName(RequestKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kKindNames) ? kKindNames[i] : "";
}

RequestKind KindNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == name) return static_cast<RequestKind>(i);
  }
  return RequestKind::kCount;
}

RequestKind KindOf(std::span<const uint8_t> frame) {
  if (frame.size() < 3) return RequestKind::kCount;
  switch (frame[1]) {
    case 0x80:
      return RequestKind::kIdent;
    case 0x81:
      return RequestKind::kStatus;
    case 0x83:
      return frame[2] == 0x00 ? RequestKind::kFaultRead : RequestKind::kClear;
    case 0x84:
      return RequestKind::kLog;
    case 0x85:
      return RequestKind::kLogStart;
    case 0x86:
      return RequestKind::kFarewell;
    default:
      return RequestKind::kCount;
  }
}

RequestKind LastRequestKind() {
  return g_protocol.last_kind;
}

uint8_t RequestChecksum(std::span<const uint8_t> first_five) {
  unsigned sum = 0;
  for (uint8_t b : first_five) sum += b;
  return static_cast<uint8_t>(sum & 0xFF);
}

std::vector<uint8_t> ReplyFrame(std::span<const uint8_t> data) {
  std::vector<uint8_t> frame{kLeadByte, 0};
  unsigned sum = kLeadByte;
  for (uint8_t b : data) {
    sum += b;
    frame.push_back(b);
  }
  frame[1] = static_cast<uint8_t>(sum & 0xFF);
  return frame;
}

void SetAnswerSource(AnswerSource source) {
  g_protocol.source = source;
}

void SetAnswerListener(AnswerListener listener) {
  g_listener = listener;
}

bool FeedByte(uint8_t byte, double seconds, std::vector<uint8_t>* reply, double* not_before) {
  Protocol& p = g_protocol;
  ++Counters().bytes_in;
  if (!p.pending.empty() && seconds - p.last_byte_at > p.settings.gap_seconds) {
    CountBadFrame();  // a partial frame that never finished
    p.pending.clear();
    p.in_garbage = false;
  }
  p.last_byte_at = seconds;
  if (p.pending.empty() && byte != kLeadByte) {
    if (!p.in_garbage) CountBadFrame();
    p.in_garbage = true;
    return false;
  }
  p.in_garbage = false;
  p.pending.push_back(byte);
  if (p.pending.size() < kRequestSize) return false;

  const bool sum_ok = RequestChecksum(std::span(p.pending).first(5)) == p.pending[5];
  if (sum_ok) p.last_kind = KindOf(p.pending);
  if (sum_ok && p.source) {
    // A good frame is taken whole, whether the source answers it or not.
    std::vector<uint8_t> sourced;
    double earliest = 0.0;
    const bool answered = p.source(p.pending, seconds, &sourced, &earliest);
    const std::vector<uint8_t> frame = std::move(p.pending);
    p.pending.clear();
    if (answered) {
      *reply = AsTheEcuSendsIt(frame, p.last_kind, std::move(sourced));
      if (not_before) *not_before = earliest;
    }
    return answered;
  }
  std::optional<std::vector<uint8_t>> answer;
  if (sum_ok) answer = Answer(p.pending, seconds);
  if (answer) {
    if (g_listener != nullptr) g_listener(p.pending, *answer);
    const std::vector<uint8_t> frame = std::move(p.pending);
    p.pending.clear();
    *reply = AsTheEcuSendsIt(frame, p.last_kind, std::move(*answer));
    if (not_before) *not_before = 0.0;
    return true;
  }
  CountBadFrame();
  p.pending.erase(p.pending.begin());
  SkipToLeadByte();
  p.in_garbage = true;  // what was skipped belongs to the frame just counted
  return false;
}

size_t PendingRequestBytes() {
  return g_protocol.pending.size();
}

std::vector<uint8_t> Feed(std::span<const uint8_t> bytes, double seconds) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> reply;
  for (uint8_t b : bytes) {
    if (FeedByte(b, seconds, &reply)) out.insert(out.end(), reply.begin(), reply.end());
  }
  return out;
}

}  // namespace sim
