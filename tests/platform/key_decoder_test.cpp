// The key decoder: terminal input to PC keys, without a terminal.
#include "platform/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp866.h"

namespace {

using platform::CtrlKeyCodes;
using platform::DecodeKey;
using platform::FeedKey;
using platform::FlushKey;
using platform::KeyDecoder;
using platform::KeyEvent;

// Codes as a terminal might have assigned them to the Ctrl variants.
constexpr CtrlKeyCodes kCtrl{KEY_MAX + 20, KEY_MAX + 15, KEY_MAX + 40, KEY_MAX + 35};

struct Case {
  const char* name;
  bool is_key_code;
  uint32_t code;
  uint8_t ch;
  uint8_t scan;
};

const Case kKeys[] = {
    // Typed characters: US layout scan codes, shifted or not.
    {"a", false, 'a', 'a', 0x1E},
    {"A", false, 'A', 'A', 0x1E},
    {"f", false, 'f', 'f', 0x21},
    {"D", false, 'D', 'D', 0x20},
    {"J", false, 'J', 'J', 0x24},
    {"q", false, 'q', 'q', 0x10},
    {"m", false, 'm', 'm', 0x32},
    {"1", false, '1', '1', 0x02},
    {"0", false, '0', '0', 0x0B},
    {"!", false, '!', '!', 0x02},
    {"space", false, ' ', ' ', 0x39},
    {"/", false, '/', '/', 0x35},
    {"~", false, '~', '~', 0x29},
    {"backslash", false, '\\', '\\', 0x2B},
    // Control characters: the keys that type them.
    {"CR", false, '\r', 0x0D, 0x1C},
    {"LF", false, '\n', 0x0D, 0x1C},
    {"ESC", false, 0x1B, 0x1B, 0x01},
    {"DEL as backspace", false, 0x7F, 0x08, 0x0E},
    {"Ctrl+H as backspace", false, 0x08, 0x08, 0x0E},
    {"TAB", false, '\t', 0x09, 0x0F},
    {"Ctrl+A", false, 0x01, 0x01, 0x1E},
    {"Ctrl+C", false, 0x03, 0x03, 0x2E},
    {"Ctrl+Z", false, 0x1A, 0x1A, 0x2C},
    // Cyrillic in Unicode: its code page 866 byte, the Russian layout's key.
    {"а", false, U'а', 0xA0, 0x21},
    {"й", false, U'й', 0xA9, 0x10},
    {"я", false, U'я', 0xEF, 0x2C},
    {"Я", false, U'Я', 0x9F, 0x2C},
    {"ё", false, U'ё', 0xF1, 0x29},
    {"Ж", false, U'Ж', 0x86, 0x27},
    {"degree sign", false, U'°', 0xF8, 0x00},
    // Function key codes.
    {"F1", true, KEY_F(1), 0x00, 0x3B},
    {"F8", true, KEY_F(8), 0x00, 0x42},
    {"F10", true, KEY_F(10), 0x00, 0x44},
    {"F11", true, KEY_F(11), 0x00, 0x85},
    {"F12", true, KEY_F(12), 0x00, 0x86},
    {"Home", true, KEY_HOME, 0x00, 0x47},
    {"Up", true, KEY_UP, 0x00, 0x48},
    {"PgUp", true, KEY_PPAGE, 0x00, 0x49},
    {"Left", true, KEY_LEFT, 0x00, 0x4B},
    {"Right", true, KEY_RIGHT, 0x00, 0x4D},
    {"End", true, KEY_END, 0x00, 0x4F},
    {"Down", true, KEY_DOWN, 0x00, 0x50},
    {"PgDn", true, KEY_NPAGE, 0x00, 0x51},
    {"Ins", true, KEY_IC, 0x00, 0x52},
    {"Del", true, KEY_DC, 0x00, 0x53},
    {"Find as Home", true, KEY_FIND, 0x00, 0x47},
    {"Select as End", true, KEY_SELECT, 0x00, 0x4F},
    {"keypad ENTER", true, KEY_ENTER, 0x0D, 0x1C},
    {"backspace key", true, KEY_BACKSPACE, 0x08, 0x0E},
    {"Ctrl+Home", true, KEY_MAX + 20, 0x00, 0x77},
    {"Ctrl+End", true, KEY_MAX + 15, 0x00, 0x75},
    {"Ctrl+PgUp", true, KEY_MAX + 40, 0x00, 0x84},
    {"Ctrl+PgDn", true, KEY_MAX + 35, 0x00, 0x76},
};

TEST(KeyDecoderTest, DecodesTheKeysOfThePcKeyboard) {
  for (const Case& c : kKeys) {
    SCOPED_TRACE(c.name);
    KeyEvent key{0x55, 0x55};
    ASSERT_TRUE(DecodeKey(c.is_key_code, c.code, kCtrl, &key));
    EXPECT_EQ(key.ch, c.ch);
    EXPECT_EQ(key.scan, c.scan);
  }
}

struct Dropped {
  const char* name;
  bool is_key_code;
  uint32_t code;
};

const Dropped kDropped[] = {
    {"F13", true, KEY_F(13)},
    {"F0", true, KEY_F0},
    {"resize", true, KEY_RESIZE},
    {"mouse", true, KEY_MOUSE},
    {"unassigned code", true, KEY_MAX + 99},
    {"key code 0", true, 0},
    {"huge key code", true, 0xFFFFFFFFu},
    {"euro sign", false, U'€'},
    {"a umlaut", false, U'ä'},
    {"CJK", false, 0x4E2D},
    {"beyond Unicode", false, 0x110000},
    {"up arrow picture", false, U'↑'},  // no typed character becomes a control code
};

TEST(KeyDecoderTest, DropsInputWithoutPcKey) {
  for (const Dropped& d : kDropped) {
    SCOPED_TRACE(d.name);
    KeyEvent key{0x55, 0x66};
    EXPECT_FALSE(DecodeKey(d.is_key_code, d.code, kCtrl, &key));
    EXPECT_EQ(key.ch, 0x55);  // untouched
    EXPECT_EQ(key.scan, 0x66);
  }
}

TEST(KeyDecoderTest, MissingCtrlCodesMatchNothing) {
  const CtrlKeyCodes none{};
  KeyEvent key{};
  EXPECT_FALSE(DecodeKey(true, 0, none, &key));
  EXPECT_FALSE(DecodeKey(true, KEY_MAX + 20, none, &key));
  ASSERT_TRUE(DecodeKey(true, KEY_HOME, none, &key));
  EXPECT_EQ(key.scan, 0x47);
}

// Every typed printable character that decodes becomes the byte that shows
// the same glyph, and only extended keys carry character code 0.
TEST(KeyDecoderTest, TypedCharactersShowAsTyped) {
  for (uint32_t code = 0x20; code < 0x30000; ++code) {
    if (code == 0x7F) continue;
    KeyEvent key{};
    if (!DecodeKey(false, code, kCtrl, &key)) continue;
    ASSERT_EQ(platform::Cp866ToUnicode(key.ch), code) << std::hex << code;
    ASSERT_NE(key.ch, 0) << std::hex << code;
  }
}

TEST(KeyDecoderTest, KeyCodesGiveExtendedKeysOrEditingKeys) {
  for (uint32_t code = 1; code <= KEY_MAX + 64; ++code) {
    KeyEvent key{};
    if (!DecodeKey(true, code, kCtrl, &key)) continue;
    const bool editing = key.ch == 0x0D || key.ch == 0x08;
    EXPECT_TRUE(key.ch == 0x00 || editing) << std::hex << code;
    EXPECT_NE(key.scan, 0) << std::hex << code;
  }
}

// What the terminal library gives, in order: a character, a key code, or
// nothing more for now (its escape delay has passed).
struct Input {
  enum Kind { kChar, kCode, kPause } kind;
  uint32_t code = 0;
};

Input Char(uint32_t c) {
  return {Input::kChar, c};
}
Input Code(uint32_t c) {
  return {Input::kCode, c};
}
constexpr Input kPause{Input::kPause};
constexpr uint32_t kEscChar = 0x1B;

struct SequenceCase {
  const char* name;
  std::vector<Input> inputs;
  std::vector<std::pair<uint8_t, uint8_t>> keys;  // character code, scan code
};

const SequenceCase kSequences[] = {
    {"ESC alone", {Char(kEscChar), kPause}, {{0x1B, 0x01}}},
    {"Alt+F", {Char(kEscChar), Char('f'), kPause}, {{0x00, 0x21}}},
    {"Alt+Shift+F", {Char(kEscChar), Char('F')}, {{0x00, 0x21}}},
    {"Alt+D then Alt+X",
     {Char(kEscChar), Char('d'), Char(kEscChar), Char('x')},
     {{0, 0x20}, {0, 0x2D}}},
    {"Alt+1 by the US layout", {Char(kEscChar), Char('1')}, {{0x00, 0x02}}},
    {"Alt+ENTER", {Char(kEscChar), Char('\r')}, {{0x00, 0x1C}}},
    {"Alt+BS", {Char(kEscChar), Char(0x7F)}, {{0x00, 0x0E}}},
    {"ESC twice at once: two ESC keys, as when typed while the tester was busy",
     {Char(kEscChar), Char(kEscChar), kPause},
     {{0x1B, 0x01}, {0x1B, 0x01}}},
    {"ESC twice, then f at once: ESC and Alt+F",
     {Char(kEscChar), Char(kEscChar), Char('f')},
     {{0x1B, 0x01}, {0x00, 0x21}}},
    {"Ctrl+Alt+F", {Char(kEscChar), Char(0x06)}, {{0x00, 0x21}}},
    {"Alt with a Cyrillic letter", {Char(kEscChar), Char(U'ф')}, {{0x00, 0x1E}}},
    {"Alt with a key code", {Char(kEscChar), Code(KEY_UP)}, {{0x00, 0x48}}},
    {"Alt with a character without a key", {Char(kEscChar), Char(U'°'), Char('a')}, {{'a', 0x1E}}},
    {"Alt with a character without a code page byte", {Char(kEscChar), Char(U'€')}, {}},
    {"Alt with an unknown key code",
     {Char(kEscChar), Code(KEY_MAX + 99), Char('a')},
     {{'a', 0x1E}}},
    {"ESC, pause, then f", {Char(kEscChar), kPause, Char('f')}, {{0x1B, 0x01}, {'f', 0x21}}},
    {"ESC twice with pauses",
     {Char(kEscChar), kPause, Char(kEscChar), kPause},
     {{0x1B, 0x01}, {0x1B, 0x01}}},
    {"ESC three times at once",
     {Char(kEscChar), Char(kEscChar), Char(kEscChar), kPause},
     {{0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}}},
    {"a pause without ESC", {kPause, Char('f'), kPause}, {{'f', 0x21}}},
    {"F8 as a key code", {Code(KEY_F(8))}, {{0x00, 0x42}}},
};

// The keys the decoder gives for the inputs, pauses included.
std::vector<std::pair<uint8_t, uint8_t>> Decoded(const std::vector<Input>& inputs) {
  KeyDecoder decoder;
  std::vector<std::pair<uint8_t, uint8_t>> keys;
  for (const Input& in : inputs) {
    KeyEvent key{0x55, 0x66};
    const bool complete = in.kind == Input::kPause
                              ? FlushKey(&decoder, &key)
                              : FeedKey(&decoder, in.kind == Input::kCode, in.code, kCtrl, &key);
    if (complete) {
      keys.emplace_back(key.ch, key.scan);
    } else {
      EXPECT_EQ(key.ch, 0x55);  // untouched
      EXPECT_EQ(key.scan, 0x66);
    }
  }
  return keys;
}

TEST(KeyDecoderTest, EscFollowedAtOnceIsAnAltChord) {
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decoded(c.inputs), c.keys);
  }
}

// The bytes of a control sequence as the terminal library passes on one it
// does not know: one character at a time, then a pause where `pause` says.
std::vector<Input> Sent(std::string_view bytes, bool pause = true) {
  std::vector<Input> inputs;
  for (const char c : bytes) inputs.push_back(Char(static_cast<uint8_t>(c)));
  if (pause) inputs.push_back(kPause);
  return inputs;
}

struct ControlSequenceCase {
  const char* bytes;
  std::vector<std::pair<uint8_t, uint8_t>> keys;
};

// What an xterm-like emulator sends for the PC keys when the terminal
// description (TERM=vt100, ansi) lacks them, and sequences that are no key.
const ControlSequenceCase kControlSequences[] = {
    {"\x1b[19~", {{0, 0x42}}},                   // F8
    {"\x1b[6~", {{0, 0x51}}},                    // PgDn
    {"\x1b[5~", {{0, 0x49}}},                    // PgUp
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
    {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {{0, 0x77}, {0, 0x75}, {0, 0x84}, {0, 0x76}}},
    {"\x1b[Z", {{0, 0x0F}}},     // Shift+TAB
    {"\x1bOM", {{0x0D, 0x1C}}},  // the keypad's ENTER
    {"\x1b[6~\x1b[6~", {{0, 0x51}, {0, 0x51}}},
    // Unknown sequences go whole, never as an Alt chord and its digits.
    {"\x1b[99~a", {{'a', 0x1E}}},
    {"\x1b[1;3Ca", {{'a', 0x1E}}},  // Alt+Right: no PC key here
    {"\x1b[?1;2c", {}},             // a terminal's answer to a query
    {"\x1b[1;2;3;4;5;6;7;8;9;10~a", {{'a', 0x1E}}},
    {"\x1bOXa", {{'a', 0x1E}}},
    // ESC [ and ESC O with nothing after them are the Alt chords.
    {"\x1b[", {{0, 0x1A}}},
    {"\x1bO", {{0, 0x18}}},
    // Cut short: what came of the sequence is thrown away, the rest counts.
    {"\x1b[1", {}},
    {"\x1b[1\x1b", {{0x1B, 0x01}}},
    {"\x1b[1\x7f", {{0x08, 0x0E}}},
    {"\x1b[\x1b[6~", {{0, 0x51}}},
};

TEST(KeyDecoderTest, KnowsTheCommonControlSequencesAndThrowsAwayTheOthersWhole) {
  for (const ControlSequenceCase& c : kControlSequences) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Decoded(Sent(c.bytes)), c.keys);
  }
  // A key code inside a sequence cuts it short and counts on its own.
  std::vector<Input> inputs = Sent("\x1b[1", false);
  inputs.push_back(Code(KEY_UP));
  EXPECT_EQ(Decoded(inputs), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 0x48}}));
}

}  // namespace
