// The echo match: a prefix-function match of the sent bytes against the line,
// so that stray bytes ahead of the echo and a partial copy of it are skipped.
#include "link/echo_match.h"

#include <cstring>

namespace tolv::link {

namespace {

// The fallback of entry i, from those before it.
void ExtendFallback(EchoState& echo, int i) {
  int k = i > 0 ? echo.fallback[i - 1] : 0;
  while (k > 0 && echo.list[k] != echo.list[i]) k = echo.fallback[k - 1];
  echo.fallback[i] = i > 0 && echo.list[k] == echo.list[i] ? k + 1 : 0;
}

// Takes b as the next byte of the line ahead of the whole echo: it goes on
// with the echo, or breaks it off and maybe begins it again. True when it
// completes the echo.
bool MatchEcho(EchoState& echo, uint8_t b, int* newly_matched) {
  while (echo.seen > 0 && echo.list[echo.seen] != b) echo.seen = echo.fallback[echo.seen - 1];
  if (echo.list[echo.seen] == b) ++echo.seen;
  *newly_matched = 0;
  if (echo.seen > echo.best) {
    *newly_matched = echo.seen - echo.best;
    echo.best = echo.seen;
  }
  return echo.seen == echo.entries;
}

// Takes b as a byte behind the whole echo: one more copy of it, byte for
// byte from its first, is told once whole; anything else begins the answer
// proper, and every byte after it is data.
EchoVerdict TakeBehindEcho(EchoState& echo, uint8_t b) {
  if (echo.copy < 0 || echo.list[echo.copy] != b) {
    echo.copy = -1;
    return EchoVerdict::kData;
  }
  if (++echo.copy < echo.entries) return EchoVerdict::kData;
  echo.copy = 0;
  return EchoVerdict::kEchoAgain;
}

}  // namespace

void ForgetEcho(EchoState& echo) {
  echo.entries = 0;
  echo.seen = 0;
  echo.back = false;
  echo.best = 0;
  echo.taken = 0;
  echo.copy = 0;
}

void AddEcho(EchoState& echo, uint8_t b) {
  if (echo.back) ForgetEcho(echo);
  if (echo.entries == kEchoListSize) {
    std::memmove(echo.list, echo.list + 1, kEchoListSize - 1);
    --echo.entries;
    for (int i = 0; i < echo.entries; ++i) ExtendFallback(echo, i);
    echo.seen = 0;
    echo.best = 0;
  }
  echo.list[echo.entries] = b;
  ExtendFallback(echo, echo.entries);
  ++echo.entries;
}

EchoVerdict TakeEchoByte(EchoState& echo, uint8_t b, int* newly_matched) {
  *newly_matched = 0;
  if (echo.entries == 0) return EchoVerdict::kData;
  if (echo.back) return TakeBehindEcho(echo, b);
  ++echo.taken;
  echo.back = MatchEcho(echo, b, newly_matched);
  return EchoVerdict::kNotData;
}

int EchoLeft(const EchoState& echo) {
  return echo.back ? 0 : echo.entries - echo.seen;
}

bool EchoClean(const EchoState& echo) {
  return echo.back && echo.taken == echo.entries;
}

std::string BehindEcho::Behind(int k) const {
  if (k <= 0 || copies == 0) return bytes;
  if (k >= copies) return BehindAll();
  // The copies are back to back and of one size.
  return bytes.substr(copies_end / static_cast<size_t>(copies) * static_cast<size_t>(k));
}

bool CollectAnswer(BehindEcho& behind, EchoVerdict verdict, uint8_t b) {
  if (verdict == EchoVerdict::kNotData) return false;
  behind.bytes.push_back(static_cast<char>(b));
  if (verdict == EchoVerdict::kEchoAgain) {
    ++behind.copies;
    behind.copies_end = behind.bytes.size();
  }
  return behind.bytes.size() >= kReplyCapacity;
}

BehindEcho BytesBehindEcho(const std::string& sent, const std::string& line) {
  EchoState echo{};
  for (char c : sent) AddEcho(echo, static_cast<uint8_t>(c));
  BehindEcho behind;
  for (char c : line) {
    int matched = 0;
    const uint8_t b = static_cast<uint8_t>(c);
    if (CollectAnswer(behind, TakeEchoByte(echo, b, &matched), b)) break;
  }
  return behind;
}

}  // namespace tolv::link
