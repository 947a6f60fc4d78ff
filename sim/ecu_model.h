// The engine control unit's memory as the tester sees it: identification and
// status words, the 16 log words of a small engine model that moves over wall
// time, the 5 ms time counter, and the 128-bit fault memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// The time counter steps every 5 ms and runs 0..45017, then starts again.
constexpr uint32_t kCounterPeriod = 45018;
constexpr double kCounterStepsPerSecond = 200.0;
constexpr int kLogWordCount = 16;
constexpr int kFaultCount = 128;
// StLOG slot 0F with this address puts IRPOS (1/16 count) into log word 15.
constexpr uint8_t kIrposSlot = 0x0F;
constexpr uint16_t kIrposAddress = 0xF6B4;

struct ModelSettings {
  // V2.15 on the header, K5-TR V3/2.7.15 on the rack page.
  std::array<uint16_t, 4> version{2, 15, 7, 3};
  // Operating time 1234/16 h = 77.1 h, three unused words, SRPOS 200 counts.
  std::array<uint16_t, 5> status{1234, 0, 0, 0, 3200};
  // Log words held at a raw value instead of the engine model's.
  std::array<std::optional<uint16_t>, kLogWordCount> fixed_words{};
  std::vector<int> faults;  // stored at start
  std::vector<int> sticky;  // stored at start and set again after every clear
  uint32_t counter_start = 0;
  uint64_t seed = 1;
};

// Puts the ECU into its power-on state: fault memory as configured, log slots
// at their defaults. Times passed later are seconds since this start.
void StartEcuModel(const ModelSettings& settings);

// The 8 identification bytes: four words, low byte first.
std::array<uint8_t, 8> IdentBytes();
// The 10 status bytes: five words, low byte first.
std::array<uint8_t, 10> StatusBytes();
// Log word k (0..15) at `seconds` since start; 0 for k outside 0..15.
uint16_t LogWord(int k, double seconds);
// The 5 ms time counter at `seconds` since start.
uint16_t TimeCounter(double seconds);

// From `seconds` on the time counter counts from counter_start (at start it
// counts from 0 s).
void SetCounterEpoch(double seconds);

// StLOG: points a log slot at an ECU address. Only slot 0F with F6B4 changes
// what the tester reads (word 15 becomes IRPOS); slot 0F with any other address
// gives word 15 back its default meaning; other slots are taken and ignored.
void StartLog(uint8_t slot, uint16_t address);

// The fault memory image: fault n is bit n%8 of byte n/8.
std::array<uint8_t, 16> FaultBitmap();
// Clears fault n; a sticky fault comes back at once. n outside 0..127 clears
// nothing.
void ClearFault(int n);
// Clears the whole memory; sticky faults come back at once.
void ClearAllFaults();

}  // namespace sim
