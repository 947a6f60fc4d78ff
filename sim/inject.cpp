#include "sim/inject.h"

#include <algorithm>
#include <random>

#include "sim/ecu_model.h"
#include "sim/ecu_protocol.h"
#include "sim/stats.h"

namespace sim {

namespace {

struct Injector {
  InjectSettings settings;
  std::mt19937_64 random;
};

Injector g_inject;

bool Draw(double probability) {
  // A fault that is switched off draws no number, so it leaves the sequence for the others as it
  // was.
  if (probability <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(g_inject.random) < probability;
}

// Any byte value but 09, so an injected byte never passes for a lead byte.
uint8_t StrayByte() {
  const auto v = std::uniform_int_distribution<int>(0, 254)(g_inject.random);
  // Moving 9..254 up by one leaves out 09: 8 stays 8, 9 becomes 10 and 254 becomes 255.
  return static_cast<uint8_t>(v < 0x09 ? v : v + 1);
}

// A valid answer of another request kind than `reply`'s, none as long as it:
// the identification, the status, the fault memory, 14 or 16 log words, or
// 09 09 alone.
std::vector<uint8_t> OtherAnswer(const std::vector<uint8_t>& reply, double seconds) {
  std::vector<std::vector<uint8_t>> kinds;
  const auto ident = IdentBytes();
  kinds.push_back(ReplyFrame(ident));
  const auto status = StatusBytes();
  kinds.push_back(ReplyFrame(status));
  const auto faults = FaultBitmap();
  kinds.push_back(ReplyFrame(faults));
  for (int words : {14, 16}) {
    std::vector<uint8_t> data;
    for (int k = 0; k < words; ++k) {
      const uint16_t w = LogWord(k, seconds);
      data.push_back(static_cast<uint8_t>(w & 0xFF));
      data.push_back(static_cast<uint8_t>(w >> 8));
    }
    kinds.push_back(ReplyFrame(data));
  }
  kinds.push_back({kLeadByte, kLeadByte});
  // The sizes are 10, 12, 18, 30, 34 and 2, all different, so at most one kind goes and the pick
  // below has a list to choose from.
  std::erase_if(kinds, [&](const std::vector<uint8_t>& k) { return k.size() == reply.size(); });
  return kinds[std::uniform_int_distribution<size_t>(0, kinds.size() - 1)(g_inject.random)];
}

// Flips n distinct bits of the answer.
void FlipBits(std::vector<uint8_t>* reply, int n) {
  const size_t bits = reply->size() * 8;
  std::vector<size_t> picked;
  // The cap at the number of bits lets the search for distinct bits end when n is larger than the
  // answer holds.
  while (picked.size() < std::min(static_cast<size_t>(n), bits)) {
    const size_t bit = std::uniform_int_distribution<size_t>(0, bits - 1)(g_inject.random);
    if (std::find(picked.begin(), picked.end(), bit) != picked.end()) continue;
    picked.push_back(bit);
    (*reply)[bit / 8] = static_cast<uint8_t>((*reply)[bit / 8] ^ (1u << (bit % 8)));
  }
}

}  // namespace

void StartInjection(const InjectSettings& settings) {
  g_inject.settings = settings;
  g_inject.random.seed(settings.seed);
}

namespace {

// Whether the faults go into what belongs to a request of this kind; one of
// no known kind gets them only while every kind does.
bool Injected(RequestKind kind) {
  const unsigned kinds = g_inject.settings.kinds;
  if (kind == RequestKind::kCount) return kinds == ~0u;
  return (kinds & KindBit(kind)) != 0;
}

}  // namespace

EchoFaults DrawEchoFaults() {
  const InjectSettings& s = g_inject.settings;
  Stats& st = Counters();
  EchoFaults f;
  if (!Injected(RequestKind::kCount)) return f;
  if (Draw(s.echo_noise)) {
    f.stray = Draw(0.75) ? kLeadByte : std::uniform_int_distribution<int>(0, 255)(g_inject.random);
    ++st.echo_noise;
  }
  if (Draw(s.alter_echo)) {
    f.alter_at =
        std::uniform_int_distribution<int>(0, static_cast<int>(kRequestSize) - 1)(g_inject.random);
    f.altered =
        Draw(0.75)
            ? kLeadByte
            : static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(g_inject.random));
    ++st.altered_echo;
  }
  return f;
}

uint8_t EchoByte(const EchoFaults& faults, int position, uint8_t sent) {
  if (position != faults.alter_at) return sent;
  // A 09 where 09 was sent, or a flip of no bits, would alter nothing.
  if (faults.altered == kLeadByte)
    return sent == kLeadByte ? static_cast<uint8_t>(~sent) : kLeadByte;
  // Mask 0x41 turns a sent 0x80 into 0xC1.
  return static_cast<uint8_t>(sent ^ faults.altered);
}

InjectedReply InjectFaults(std::vector<uint8_t> reply, double seconds, RequestKind kind) {
  const InjectSettings& s = g_inject.settings;
  Stats& st = Counters();
  InjectedReply out;
  if (!Injected(kind)) {
    out.bytes = std::move(reply);
    return out;
  }
  if (Draw(s.lose_echo)) {
    out.lose_echo = true;
    ++st.lost_echo;
  }
  if (reply.empty()) return out;
  if (Draw(s.drop)) {
    ++st.dropped;
    return out;
  }
  if (Draw(s.other_answer)) {
    reply = OtherAnswer(reply, seconds);
    ++st.other_answer;
  }
  if (Draw(s.corrupt)) {
    const auto at = std::uniform_int_distribution<size_t>(0, reply.size() - 1)(g_inject.random);
    const auto flip = std::uniform_int_distribution<int>(1, 255)(g_inject.random);
    reply[at] = static_cast<uint8_t>(reply[at] ^ flip);
    ++st.corrupted;
  }
  if (Draw(s.nak)) {
    reply[0] = StrayByte();
    ++st.nak;
  }
  if (Draw(s.noise)) {
    reply.insert(reply.begin(), StrayByte());
    ++st.noise;
  }
  if (Draw(s.insert_byte)) {
    // Anywhere behind the lead byte, the end included; most often a 00,
    // which changes no sum.
    const auto at = std::uniform_int_distribution<size_t>(1, reply.size())(g_inject.random);
    const uint8_t b =
        Draw(0.75)
            ? 0x00
            : static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(g_inject.random));
    reply.insert(reply.begin() + static_cast<std::ptrdiff_t>(at), b);
    ++st.inserted;
  }
  if (Draw(s.bitflip)) {
    FlipBits(&reply, s.bitflip_bits);
    ++st.bitflipped;
  }
  if (Draw(s.late_answer)) {
    out.late_seconds = s.late_ms / 1000.0;
    ++st.late;
  }
  out.bytes = std::move(reply);
  return out;
}

}  // namespace sim
