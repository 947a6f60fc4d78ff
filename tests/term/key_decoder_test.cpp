// The key decoder: terminal bytes with the times they came, to PC keys,
// without a terminal.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/cp866.h"

namespace {

using tolv::term::DecodeCharacter;
using tolv::term::DecodedKeys;
using tolv::term::FeedKeyByte;
using tolv::term::FlushDueKeys;
using tolv::term::KeyDecoder;
using tolv::term::KeyDecoderDueNs;
using tolv::term::KeyEvent;
using tolv::term::KeyInput;

using Keys = std::vector<std::pair<uint8_t, uint8_t>>;  // character code, scan code

constexpr int64_t kMs = 1'000'000;

// Bytes the terminal sent, all at one moment (ms since the start).
struct Sent {
  std::string bytes;
  int64_t at_ms;
};

// The keys the decoder gives for what was sent, as the one wait gives it the
// bytes: each with its time, and the decoder's due time served whenever it
// comes before the next bytes (and at the end).
Keys Decode(const std::vector<Sent>& sent, const KeyInput& input = {}) {
  KeyDecoder decoder;
  Keys keys;
  const auto take = [&](const DecodedKeys& out) {
    for (int i = 0; i < out.count; ++i) keys.emplace_back(out.keys[i].ch, out.keys[i].scan);
  };
  const auto serve_until = [&](int64_t now) {
    const int64_t due = KeyDecoderDueNs(decoder);
    if (due < 0 || due > now) return;
    DecodedKeys out;
    FlushDueKeys(&decoder, input, due, &out);
    take(out);
  };
  for (const Sent& s : sent) {
    serve_until(s.at_ms * kMs);
    for (const char c : s.bytes) {
      DecodedKeys out;
      FeedKeyByte(&decoder, input, static_cast<uint8_t>(c), s.at_ms * kMs, &out);
      take(out);
    }
  }
  serve_until(int64_t{1'000'000} * kMs);
  return keys;
}

Keys DecodeAtOnce(std::string_view bytes, const KeyInput& input = {}) {
  return Decode({{std::string(bytes), 0}}, input);
}

struct CharacterCase {
  const char* name;
  const char* bytes;  // UTF-8
  Keys keys;
};

const CharacterCase kCharacters[] = {
    // Typed characters: US layout scan codes, shifted or not.
    {"letters",
     "aAfDJqm",
     {{'a', 0x1E}, {'A', 0x1E}, {'f', 0x21}, {'D', 0x20}, {'J', 0x24}, {'q', 0x10}, {'m', 0x32}}},
    {"digits and signs",
     "10! /~\\",
     {{'1', 0x02}, {'0', 0x0B}, {'!', 0x02}, {' ', 0x39}, {'/', 0x35}, {'~', 0x29}, {'\\', 0x2B}}},
    // Control characters: the keys that type them.
    {"CR and LF", "\r\n", {{0x0D, 0x1C}, {0x0D, 0x1C}}},
    {"DEL and Ctrl+H as backspace", "\x7f\b", {{0x08, 0x0E}, {0x08, 0x0E}}},
    {"TAB", "\t", {{0x09, 0x0F}}},
    {"Ctrl letters",
     "\x01\x03\x0c\x13\x11\x1a",
     {{0x01, 0x1E}, {0x03, 0x2E}, {0x0C, 0x26}, {0x13, 0x1F}, {0x11, 0x10}, {0x1A, 0x2C}}},
    // Cyrillic in UTF-8: its code page 866 byte, the Russian layout's key.
    {"Cyrillic",
     "айяЯёЖ",
     {{0xA0, 0x21}, {0xA9, 0x10}, {0xEF, 0x2C}, {0x9F, 0x2C}, {0xF1, 0x29}, {0x86, 0x27}}},
    {"degree sign", "°", {{0xF8, 0x00}}},
    // Characters code page 866 lacks, and bytes that are no UTF-8.
    {"no code page byte", "€äa", {{'a', 0x1E}}},
    {"no character", "\xff\xc3(\x80z", {{'(', 0x0A}, {'z', 0x2C}}},
    {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80x", {{'x', 0x2D}}},
    {"no typed character is a picture", "↑", {}},
};

TEST(KeyDecoderTest, TypedCharactersAreTheirPcKeys) {
  for (const CharacterCase& c : kCharacters) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAtOnce(c.bytes), c.keys);
  }
}

// Every typed printable character that decodes becomes the byte that shows
// the same glyph, and only extended keys carry character code 0.
TEST(KeyDecoderTest, TypedCharactersShowAsTyped) {
  for (char32_t code = 0x20; code < 0x30000; ++code) {
    if (code == 0x7F) continue;
    KeyEvent key{};
    if (!DecodeCharacter(code, &key)) continue;
    ASSERT_EQ(text::Cp866ToUnicode(key.ch), code) << std::hex << static_cast<int>(code);
    ASSERT_NE(key.ch, 0) << std::hex << static_cast<int>(code);
  }
}

// A one-byte character set (KOI8-R): bytes 80-FF type what the set says.
TEST(KeyDecoderTest, OneByteCharacterSetsTypeTheirOwnLetters) {
  KeyInput koi8;
  koi8.utf8 = false;
  koi8.high[0xC6 - 0x80] = U'ф';
  koi8.high[0xF1 - 0x80] = U'Я';
  EXPECT_EQ(DecodeAtOnce("\xc6\xf1\xc7x", koi8), (Keys{{0xE4, 0x1E}, {0x9F, 0x2C}, {'x', 0x2D}}));
  // Alt with one of them.
  EXPECT_EQ(DecodeAtOnce("\x1b\xc6", koi8), (Keys{{0, 0x1E}}));
}

struct TimedCase {
  const char* name;
  std::vector<Sent> sent;
  Keys keys;
};

constexpr std::pair<uint8_t, uint8_t> kEscKey{0x1B, 0x01};
constexpr std::pair<uint8_t, uint8_t> kEnterKey{0x0D, 0x1C};

// What follows an ESC belongs to it only when it came within 25 ms of it,
// however the bytes were read.
const TimedCase kTimed[] = {
    {"ESC alone", {{"\x1b", 0}}, {kEscKey}},
    {"ESC, ENTER 50 ms later", {{"\x1b", 0}, {"\r", 50}}, {kEscKey, kEnterKey}},
    {"ESC, ENTER 100 ms later", {{"\x1b", 0}, {"\r", 100}}, {kEscKey, kEnterKey}},
    {"ESC, ENTER 200 ms later", {{"\x1b", 0}, {"\r", 200}}, {kEscKey, kEnterKey}},
    {"ESC, ENTER 300 ms later", {{"\x1b", 0}, {"\r", 300}}, {kEscKey, kEnterKey}},
    {"ESC, ENTER 30 ms later", {{"\x1b", 0}, {"\r", 30}}, {kEscKey, kEnterKey}},
    {"ESC and ENTER at once: Alt+ENTER", {{"\x1b\r", 0}}, {{0, 0x1C}}},
    {"ESC [A at once: Up", {{"\x1b[A", 0}}, {{0, 0x48}}},
    {"ESC, [A 10 ms later: Up", {{"\x1b", 0}, {"[A", 10}}, {{0, 0x48}}},
    {"ESC [, A 24 ms later: Up", {{"\x1b[", 0}, {"A", 24}}, {{0, 0x48}}},
    {"ESC [, A 30 ms later: Alt+[ and A", {{"\x1b[", 0}, {"A", 30}}, {{0, 0x1A}, {'A', 0x1E}}},
    {"ESC, f 100 ms later", {{"\x1b", 0}, {"f", 100}}, {kEscKey, {'f', 0x21}}},
    {"ESC and f at once: Alt+F",
     {{"\x1b"
       "f",
       0}},
     {{0, 0x21}}},
    // Keys typed 250 ms apart stay apart: ESC [ then a space.
    {"ESC [, then a space 250 ms later", {{"\x1b[", 0}, {" ", 250}}, {{0, 0x1A}, {' ', 0x39}}},
    {"ESC [ twice 250 ms apart", {{"\x1b[", 0}, {"\x1b[", 250}}, {{0, 0x1A}, {0, 0x1A}}},
    {"ESC twice 250 ms apart", {{"\x1b", 0}, {"\x1b", 250}}, {kEscKey, kEscKey}},
    {"ESC twice at once: two ESC keys", {{"\x1b\x1b", 0}}, {kEscKey, kEscKey}},
    {"ESC three times at once", {{"\x1b\x1b\x1b", 0}}, {kEscKey, kEscKey, kEscKey}},
    {"ESC twice, then f at once: ESC and Alt+F",
     {{"\x1b\x1b"
       "f",
       0}},
     {kEscKey, {0, 0x21}}},
    {"a sequence cut off by time", {{"\x1b[1", 0}, {"~", 40}}, {{'~', 0x29}}},
};

TEST(KeyDecoderTest, AnEscTakesOnlyWhatCameWithinTheEscapeDelay) {
  for (const TimedCase& c : kTimed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.sent), c.keys);
  }
}

TEST(KeyDecoderTest, AHeldEscIsDueOnceTheDelayIsOver) {
  KeyDecoder decoder;
  DecodedKeys out;
  FeedKeyByte(&decoder, {}, 0x1B, 100 * kMs, &out);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(KeyDecoderDueNs(decoder), 125 * kMs);
  FlushDueKeys(&decoder, {}, 124 * kMs, &out);  // not yet
  EXPECT_EQ(out.count, 0);
  FlushDueKeys(&decoder, {}, 125 * kMs, &out);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.keys[0].ch, 0x1B);
  EXPECT_EQ(KeyDecoderDueNs(decoder), -1);
  // A character under way waits for no time.
  FeedKeyByte(&decoder, {}, 0xD0, 200 * kMs, &out);
  EXPECT_EQ(KeyDecoderDueNs(decoder), -1);
}

struct SequenceCase {
  const char* bytes;
  Keys keys;
};

// What terminals send for the PC keys, whatever TERM says.
const SequenceCase kSequences[] = {
    // xterm and VT220.
    {"\x1b[19~", {{0, 0x42}}},                   // F8
    {"\x1b[6~\x1b[5~", {{0, 0x51}, {0, 0x49}}},  // PgDn, PgUp
    {"\x1b[2~\x1b[3~", {{0, 0x52}, {0, 0x53}}},  // Ins, Del
    {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
    {"\x1b[H\x1b[F\x1bOH\x1bOF", {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}, {0, 0x3F}}},
    {"\x1b[17~\x1b[18~\x1b[20~\x1b[21~", {{0, 0x40}, {0, 0x41}, {0, 0x43}, {0, 0x44}}},
    {"\x1b[23~\x1b[24~", {{0, 0x85}, {0, 0x86}}},  // F11, F12
    {"\x1bOM", {{0x0D, 0x1C}}},                    // the keypad's ENTER
    // xterm's modifiers: Ctrl, Alt, Shift.
    {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {{0, 0x77}, {0, 0x75}, {0, 0x84}, {0, 0x76}}},
    {"\x1b[1;5A\x1b[1;3C\x1b[1;2B", {{0, 0x8D}, {0, 0x9D}, {0, 0x50}}},
    {"\x1b[1;2P\x1b[15;5~\x1b[24;3~", {{0, 0x54}, {0, 0x62}, {0, 0x8C}}},
    // Shift+TAB: xterm's, and the Linux console's ESC TAB (Alt+TAB elsewhere,
    // which the chord gives the same code).
    {"\x1b[Z\x1b\t", {{0, 0x0F}, {0, 0x0F}}},
    // The Linux console's F1-F5: no letter leaks as a key.
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}, {0, 0x3F}}},
    // rxvt's Ctrl (^), Shift ($) and Ctrl+Shift (@) forms of the editing keys.
    {"\x1b[7^\x1b[8^\x1b[5^\x1b[6^", {{0, 0x77}, {0, 0x75}, {0, 0x84}, {0, 0x76}}},
    {"\x1b[7$\x1b[8$\x1b[5$\x1b[6$\x1b[2$\x1b[3$",
     {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
    {"\x1b[7@\x1b[3^", {{0, 0x77}, {0, 0x93}}},
    {"\x1bOa\x1b[b", {{0, 0x8D}, {0, 0x50}}},  // rxvt's Ctrl+Up, Shift+Down
    // The keypad in application mode: its digits and signs.
    {"\x1bOp\x1bOx\x1bOk\x1bOm", {{'0', 0x52}, {'8', 0x48}, {'+', 0x4E}, {'-', 0x4A}}},
    // rxvt's Alt+Up: one unknown sequence, thrown away, not two ESCs.
    {"\x1b\x1b[Aa", {{'a', 0x1E}}},
    {"\x1b\x1bOAa", {{'a', 0x1E}}},
    // Unknown sequences go whole, never as an Alt chord and its bytes.
    {"\x1b[99~a", {{'a', 0x1E}}},
    {"\x1b[?1;2c", {}},  // a terminal's answer to a query
    {"\x1b[1;2;3;4;5;6;7;8;9;10~a", {{'a', 0x1E}}},
    {"\x1b[200~x\x1b[201~", {{'x', 0x2D}}},  // a paste's brackets
    {"\x1bOXa", {{'a', 0x1E}}},
    {"\x1b[Pa", {{'a', 0x1E}}},
    // ESC [ and ESC O with nothing after them are the Alt chords.
    {"\x1b[", {{0, 0x1A}}},
    {"\x1bO", {{0, 0x18}}},
    // Cut short: what came of the sequence is thrown away, the rest counts.
    {"\x1b[1", {}},
    {"\x1b[1\x1b", {kEscKey}},
    {"\x1b[1\x7f", {{0x08, 0x0E}}},
    {"\x1b[\x1b[6~", {{0, 0x51}}},
    // Alt chords.
    {"\x1b"
     "d\x1bx",
     {{0, 0x20}, {0, 0x2D}}},
    {"\x1b"
     "1\x1b\x7f\x1b\x06",
     {{0, 0x02}, {0, 0x0E}, {0, 0x21}}},
    {"\x1bф", {{0, 0x1E}}},
    {"\x1b°a", {{'a', 0x1E}}},  // a character without a key: no chord
    {"\x1b€a", {{'a', 0x1E}}},
};

TEST(KeyDecoderTest, KnowsTheSequencesOfTheCommonTerminalsAndThrowsAwayTheOthersWhole) {
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(DecodeAtOnce(c.bytes), c.keys);
  }
}

// The terminfo entry's key strings win over the common forms, and a string a
// longer one begins with waits for the escape delay.
TEST(KeyDecoderTest, TheTerminfoEntrysKeysComeFirst) {
  KeyInput entry;
  entry.sequences = {{"\x1b[M", {0, 0x3B}},  // an old console's F1
                     {"\x1b[A", {0, 0x50}},  // a made-up entry: Up sends Down's string
                     {"\x1bOw", {0, 0x47}},  // the keypad's 7 as Home
                     {"\x1b[1", {0, 0x52}},
                     {"\x1b[1~", {0, 0x53}}};
  EXPECT_EQ(DecodeAtOnce("\x1b[M", entry), (Keys{{0, 0x3B}}));
  EXPECT_EQ(DecodeAtOnce("\x1b[M"), Keys{});
  EXPECT_EQ(DecodeAtOnce("\x1b[A\x1bOw", entry), (Keys{{0, 0x50}, {0, 0x47}}));
  EXPECT_EQ(DecodeAtOnce("\x1b[1~", entry), (Keys{{0, 0x53}}));
  EXPECT_EQ(Decode({{"\x1b[1", 0}, {"x", 100}}, entry), (Keys{{0, 0x52}, {'x', 0x2D}}));
  // The common sequences the entry does not name still decode.
  EXPECT_EQ(DecodeAtOnce("\x1b[19~", entry), (Keys{{0, 0x42}}));
}

}  // namespace
