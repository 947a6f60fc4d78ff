// The key decoder fed what a person at a terminal does: keys typed fast and
// slow, held, pasted, as the terminals send them (xterm, VT220, rxvt, the
// Linux console), the bytes of one key read in one piece or several, and
// arbitrary bytes besides. Checks against what was typed:
// - each key typed gives exactly its PC key (or none, for a sequence no PC
//   key sends), in the order typed, whenever the next key came 25 ms or more
//   after it, or sooner but could not belong to it;
// - arbitrary bytes at arbitrary times never give more keys than bytes, and
//   once the escape delay of the last byte is over, nothing is held;
// - a held ESC is due exactly at its escape delay, and not decided before.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "term/key_decoder.h"

namespace {

using tolv::term::DecodedKeys;
using tolv::term::KeyDecoder;
using tolv::term::KeyEvent;
using tolv::term::KeyInput;

constexpr int64_t kMs = 1'000'000;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Typed {
  std::string_view bytes;
  std::vector<KeyEvent> keys;  // what the PC's keyboard gives for it
  // Whatever comes within the escape delay may still belong to it (ESC
  // alone, ESC [ and ESC O, the Alt chords of [ and O): the next key is typed
  // later.
  bool open = false;
};

// What terminals send for keys, and the PC keys they are.
const Typed kTyped[] = {
    {"a", {{'a', 0x1E}}},
    {"Z", {{'Z', 0x2C}}},
    {"7", {{'7', 0x08}}},
    {" ", {{' ', 0x39}}},
    {"[", {{'[', 0x1A}}},
    {"O", {{'O', 0x18}}},
    {"~", {{'~', 0x29}}},
    {"\r", {{0x0D, 0x1C}}},
    {"\x7f", {{0x08, 0x0E}}},
    {"\t", {{0x09, 0x0F}}},
    {"\x13", {{0x13, 0x1F}}},  // Ctrl-S: a key, no flow control
    {"\x0c", {{0x0C, 0x26}}},  // Ctrl-L
    {"ф", {{0xE4, 0x1E}}},
    {"Ё", {{0xF0, 0x29}}},
    {"\x1b", {{0x1B, 0x01}}, true},
    {"\x1b[", {{0x00, 0x1A}}, true},
    {"\x1bO", {{0x00, 0x18}}, true},
    {"\x1b"
     "f",
     {{0x00, 0x21}}},
    {"\x1b"
     "D",
     {{0x00, 0x20}}},
    {"\x1b\r", {{0x00, 0x1C}}},
    {"\x1bф", {{0x00, 0x1E}}},
    {"\x1b[A", {{0x00, 0x48}}},
    {"\x1bOB", {{0x00, 0x50}}},
    {"\x1b[H", {{0x00, 0x47}}},
    {"\x1bOF", {{0x00, 0x4F}}},
    {"\x1b[6~", {{0x00, 0x51}}},
    {"\x1b[19~", {{0x00, 0x42}}},
    {"\x1b[21~", {{0x00, 0x44}}},
    {"\x1b[24~", {{0x00, 0x86}}},
    {"\x1bOP", {{0x00, 0x3B}}},
    {"\x1b[Z", {{0x00, 0x0F}}},
    {"\x1b[1;5H", {{0x00, 0x77}}},
    {"\x1b[6;5~", {{0x00, 0x76}}},
    {"\x1b[1;5A", {{0x00, 0x8D}}},
    {"\x1b[[D", {{0x00, 0x3E}}},  // the Linux console's F4
    {"\x1b[7^", {{0x00, 0x77}}},  // rxvt
    {"\x1b[8$", {{0x00, 0x4F}}},
    {"\x1b[5@", {{0x00, 0x84}}},
    {"\x1bOa", {{0x00, 0x8D}}},
    {"\x1bOM", {{0x0D, 0x1C}}},
    {"\x1b\x1b[A", {}},  // rxvt's Alt+Up: no PC key
    {"\x1b[99~", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b[200~", {}},
};

// The terminfo entry's strings a run may be given: the first is one no
// common form knows, the second one of theirs named for another key.
const KeyInput::Sequence kEntry[] = {{"\x1b[M", {0x00, 0x3B}}, {"\x1b[H", {0x00, 0x52}}};

// Types keys one after another and checks each one's keys as the decoder
// gives them.
void TypeKeys(FuzzedDataProvider& in) {
  KeyInput input;
  const bool with_entry = in.ConsumeBool();
  if (with_entry) input.sequences.assign(std::begin(kEntry), std::end(kEntry));
  KeyDecoder decoder;
  std::vector<KeyEvent> expected, got;
  int64_t now = 0;
  const auto take = [&](const DecodedKeys& out) {
    for (int i = 0; i < out.count; ++i) got.push_back(out.keys[i]);
  };
  // The one wait serves the decoder's due time whenever it comes.
  const auto pass_time_to = [&](int64_t until) {
    const int64_t due = tolv::term::KeyDecoderDueNs(decoder);
    if (due >= 0 && due <= until) {
      DecodedKeys out;
      tolv::term::FlushDueKeys(&decoder, input, due - 1, &out);
      Check(out.count == 0);  // not before its time
      tolv::term::FlushDueKeys(&decoder, input, due, &out);
      take(out);
      Check(tolv::term::KeyDecoderDueNs(decoder) < 0);
    }
    now = until;
  };
  bool open = false;  // the last key typed may still take what follows
  while (in.remaining_bytes() > 0) {
    const Typed& t = kTyped[in.ConsumeIntegralInRange<size_t>(0, std::size(kTyped) - 1)];
    // Typed quickly after the last key or a while later; after a key that
    // an ESC keeps open, only later.
    const int64_t gap = open || in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(25, 400)
                                                 : in.ConsumeIntegralInRange<int64_t>(0, 24);
    pass_time_to(now + gap * kMs);
    std::vector<KeyEvent> keys = t.keys;
    if (with_entry && t.bytes == "\x1b[H") keys = {kEntry[1].key};
    expected.insert(expected.end(), keys.begin(), keys.end());
    // The key's bytes in one read or several, all within its escape delay
    // (none of them is longer than 7 bytes).
    int64_t at = now;
    for (size_t i = 0; i < t.bytes.size(); ++i) {
      if (i > 0 && in.ConsumeBool()) at += in.ConsumeIntegralInRange<int64_t>(0, 3) * kMs;
      DecodedKeys out;
      tolv::term::FeedKeyByte(&decoder, input, static_cast<uint8_t>(t.bytes[i]), at, &out);
      take(out);
    }
    now = at;
    open = t.open;
  }
  pass_time_to(now + 1000 * kMs);
  Check(got.size() == expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    Check(got[i].ch == expected[i].ch && got[i].scan == expected[i].scan);
  }
}

// Arbitrary bytes at arbitrary times: bounded output, nothing held for ever.
void FeedBytes(FuzzedDataProvider& in) {
  KeyInput input;
  input.utf8 = in.ConsumeBool();
  if (!input.utf8) {
    for (char32_t& c : input.high) c = in.ConsumeIntegralInRange<char32_t>(0, 0x500);
  }
  KeyDecoder decoder;
  int64_t at = 0;
  size_t bytes = 0, keys = 0;
  while (in.remaining_bytes() > 0) {
    at += in.ConsumeIntegralInRange<int64_t>(0, 40) * kMs;
    const auto byte = in.ConsumeIntegral<uint8_t>();
    DecodedKeys out;
    tolv::term::FeedKeyByte(&decoder, input, byte, at, &out);
    ++bytes;
    keys += static_cast<size_t>(out.count);
    Check(keys <= bytes);
    const int64_t due = tolv::term::KeyDecoderDueNs(decoder);
    Check(due < 0 || due == decoder.since + tolv::term::kEscapeDelayNs);
    for (int i = 0; i < out.count; ++i) Check(out.keys[i].ch != 0 || out.keys[i].scan != 0);
  }
  DecodedKeys out;
  tolv::term::FlushDueKeys(&decoder, input, at + tolv::term::kEscapeDelayNs, &out);
  Check(tolv::term::KeyDecoderDueNs(decoder) < 0);
  Check(keys + static_cast<size_t>(out.count) <= bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    TypeKeys(in);
  } else {
    FeedBytes(in);
  }
  return 0;
}
