#include "sim/inject.h"

#include <random>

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
  if (probability <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(g_inject.random) < probability;
}

// Any byte value but 09, so an injected byte never passes for a lead byte.
uint8_t StrayByte() {
  const auto v = std::uniform_int_distribution<int>(0, 254)(g_inject.random);
  return static_cast<uint8_t>(v < 0x09 ? v : v + 1);
}

}  // namespace

void StartInjection(const InjectSettings& settings) {
  g_inject.settings = settings;
  g_inject.random.seed(settings.seed);
}

EchoFaults DrawEchoFaults() {
  const InjectSettings& s = g_inject.settings;
  Stats& st = Counters();
  EchoFaults f;
  if (Draw(s.echo_noise)) {
    f.stray = Draw(0.5) ? kLeadByte : std::uniform_int_distribution<int>(0, 255)(g_inject.random);
    ++st.echo_noise;
  }
  if (Draw(s.alter_echo)) {
    f.alter_at =
        std::uniform_int_distribution<int>(0, static_cast<int>(kRequestSize) - 1)(g_inject.random);
    f.altered =
        Draw(0.5)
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
  return static_cast<uint8_t>(sent ^ faults.altered);
}

InjectedReply InjectFaults(std::vector<uint8_t> reply) {
  const InjectSettings& s = g_inject.settings;
  Stats& st = Counters();
  InjectedReply out;
  if (Draw(s.lose_echo)) {
    out.lose_echo = true;
    ++st.lost_echo;
  }
  if (reply.empty()) return out;
  if (Draw(s.drop)) {
    ++st.dropped;
    return out;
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
  out.bytes = std::move(reply);
  return out;
}

}  // namespace sim
