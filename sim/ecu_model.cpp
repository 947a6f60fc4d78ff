/*
 * Computes what the tester reads from a simulated engine as functions of time. One pedal curve,
 * delayed and scaled, drives speed, quantity, rack travel and pressure, so the log words fit
 * together at a given moment. LogWord picks a word's source in order: a held value, the time
 * counter, IRPOS, then the engine formulas. Settings, fault bits, the word 15 switch and the
 * counter's epoch share one file-wide model, which StartEcuModel replaces whole.
 */
#include "sim/ecu_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

struct Model {
  ModelSettings settings;
  bool irpos_in_word15 = false;
  std::array<uint8_t, 16> faults{};
  double counter_epoch = 0;  // when the time counter stood at counter_start
};

Model g_model;

// One pedal cycle every 30 s: idle, a press over 3 s, held for 7 s, release.
constexpr double kCycleSeconds = 30.0;

double SmoothStep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

// Pedal travel 0 (released) .. 1 (floored) at time t.
double Pedal(double t) {
  // Callers that delay the pedal, as Pedal(t - 1.5) does, pass negative times right after the
  // start; these read as released.
  if (t < 0.0) return 0.0;
  const double c = std::fmod(t, kCycleSeconds);
  if (c < 12.0) return 0.0;
  if (c < 15.0) return SmoothStep((c - 12.0) / 3.0);
  if (c < 22.0) return 1.0;
  // From 25 s on the clamp in SmoothStep holds 1, so the pedal stays released until the cycle
  // ends.
  return 1.0 - SmoothStep((c - 22.0) / 3.0);
}

// A reproducible wobble in -1..1 for word k, changing every 20 ms.
double Wobble(int k, double t) {
  // Hashing seed, word and 20 ms step, instead of drawing from a generator, keeps a value
  // independent of how often or in what order words are read.
  uint64_t x = g_model.settings.seed * 0x9E3779B97F4A7C15ull;
  x ^= static_cast<uint64_t>(k) * 0xBF58476D1CE4E5B9ull;
  x ^= static_cast<uint64_t>(std::max(0.0, t) * 50.0);
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<double>(x % 20001) / 10000.0 - 1.0;
}

uint16_t Unsigned(double raw) {
  return static_cast<uint16_t>(std::clamp(std::lround(raw), 0L, 65535L));
}

// Negative values leave as two's complement, so -1.0 becomes 0xFFFF; values out of range stop at
// the ends instead of wrapping.
uint16_t Signed(double raw) {
  const long v = std::clamp(std::lround(raw), -32768L, 32767L);
  return static_cast<uint16_t>(static_cast<int16_t>(v));
}

double Rpm(double t) {
  return 780.0 + 1620.0 * Pedal(t - 0.6);
}
double Quantity(double t) {
  return 9.0 + 36.0 * Pedal(t - 0.2);
}  // mm3 per stroke
double RackCommand(double t) {
  return 4.0 + 0.2 * Quantity(t);
}  // mm
double RackActual(double t) {
  return RackCommand(t - 0.05);
}  // follows with a lag

// The engine model's raw word k, scaled as the tester reads it.
uint16_t EngineWord(int k, double t) {
  const double wob = Wobble(k, t);
  switch (k) {
    case 1:
      return Unsigned(Rpm(t) + 4.0 * wob);  // 1/min
    case 2:
      return Unsigned(256.0 * (1.0 + 3.2 * Pedal(t)));  // 1-5
    case 3:
      return Unsigned(256.0 * (Quantity(t) + 0.1 * wob));  // mm3
    case 4:
      return Unsigned(1010.0 + 900.0 * Pedal(t - 1.5) + 3.0 * wob);  // mbar
    case 5:
      return Signed(20.0 + 65.0 * (1.0 - std::exp(-t / 300.0)));  // deg C
    case 6:
      return Signed(22.0 + 8.0 * (1.0 - std::exp(-t / 600.0)));  // deg C
    case 7:
      return Unsigned(256.0 * (14.1 + 0.05 * wob));  // V
    case 8: {
      // Four cylinders, one injection each per two turns.
      const double litres_per_hour = Quantity(t) * Rpm(t) * 2.0 * 60.0 / 1e6;
      // At idle 9 mm3 and 780 1/min make 0.8424 litres an hour, which is raw 863.
      return Unsigned(1024.0 * litres_per_hour);
    }
    case 9:
      return Signed(256.0 * (RackActual(t) + 0.02 * wob));  // mm
    case 10:
      return Signed(256.0 * RackCommand(t));  // mm
    case 11:
      return Unsigned(256.0 * (9.0 + 38.0 * Pedal(t)));  // mm3
    case 12:
      return Signed(256.0 * (8.5 + 37.0 * Pedal(t - 0.1)));  // mm3
    case 13:
      return Signed(256.0 * (62.0 - (Rpm(t) - 780.0) / 200.0));  // mm3
    case 14:
      return Unsigned(Rpm(t) + 15.0 * wob);  // 1/min
    default:
      return Signed(256.0 * 0.5 * std::sin(t / 7.0));  // mm3
  }
}

// IRPOS in 1/16 count: 512 counts at 0 mm, 64 counts a millimetre.
uint16_t Irpos(double t) {
  return Unsigned(16.0 * (512.0 + 64.0 * RackActual(t)));
}

void SetFault(int n) {
  if (n < 0 || n >= kFaultCount) return;
  // Fault 10 is bit 2 of byte 1.
  g_model.faults[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1u << (n % 8));
}

void SetStickyFaults() {
  for (int n : g_model.settings.sticky) SetFault(n);
}

template <size_t N>
std::array<uint8_t, 2 * N> WordsLowFirst(const std::array<uint16_t, N>& words) {
  std::array<uint8_t, 2 * N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return bytes;
}

}  // namespace

void StartEcuModel(const ModelSettings& settings) {
  // A fresh Model comes first because SetFault only adds bits; faults of an earlier start would
  // otherwise remain.
  g_model = Model{};
  g_model.settings = settings;
  for (int n : settings.faults) SetFault(n);
  SetStickyFaults();
}

std::array<uint8_t, 8> IdentBytes() {
  return WordsLowFirst(g_model.settings.version);
}

std::array<uint8_t, 10> StatusBytes() {
  return WordsLowFirst(g_model.settings.status);
}

uint16_t TimeCounter(double seconds) {
  const double since = seconds - g_model.counter_epoch;
  const auto steps = static_cast<uint64_t>(std::max(0.0, since) * kCounterStepsPerSecond);
  // With counter_start 45000 and 0.1 s gone, 20 steps make 45020, which wraps to 2.
  return static_cast<uint16_t>((g_model.settings.counter_start + steps) % kCounterPeriod);
}

uint16_t LogWord(int k, double seconds) {
  if (k < 0 || k >= kLogWordCount) return 0;
  const auto& fixed = g_model.settings.fixed_words[static_cast<size_t>(k)];
  // A held value wins over the time counter and IRPOS too.
  if (fixed) return *fixed;
  if (k == 0) return TimeCounter(seconds);
  if (k == 15 && g_model.irpos_in_word15) return Irpos(seconds);
  return EngineWord(k, seconds);
}

void SetCounterEpoch(double seconds) {
  g_model.counter_epoch = seconds;
}

void StartLog(uint8_t slot, uint16_t address) {
  if (slot == kIrposSlot) g_model.irpos_in_word15 = (address == kIrposAddress);
}

std::array<uint8_t, 16> FaultBitmap() {
  return g_model.faults;
}

void ClearFault(int n) {
  if (n < 0 || n >= kFaultCount) return;
  g_model.faults[static_cast<size_t>(n / 8)] &= static_cast<uint8_t>(~(1u << (n % 8)));
  SetStickyFaults();
}

void ClearAllFaults() {
  g_model.faults.fill(0);
  SetStickyFaults();
}

}  // namespace sim
