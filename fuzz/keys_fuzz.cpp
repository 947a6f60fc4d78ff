// The key decoder fed arbitrary terminal inputs and Ctrl key codes. Checks
// what any decoded key must satisfy, whatever the terminal sent:
// - no PC key: the key is left untouched;
// - a typed character: never ch 0 (bar Ctrl+2), printable ASCII as itself,
//   anything else as the code page 866 byte that shows it, and never hangs on
//   the Ctrl codes;
// - a key code: an extended key (ch 0) but ENTER and BS, a Ctrl scan code only
//   for a code the terminal gave a Ctrl variant, the same key as with no Ctrl
//   codes at all otherwise;
// - the same inputs through the ESC-holding decoder, with pauses between
//   some of them: ESC and an input other than ESC, [ and O that follows it
//   at once are one Alt chord, 0 and that input's scan code (or no key where
//   it has none); ESC comes out alone where a pause or another ESC followed
//   it; ESC [ and ESC O begin a control sequence, which is the PC key an
//   xterm or VT220 sends it for, or no key at all, once its final byte
//   comes, and the Alt chord of [ or O where a pause follows them at once;
//   every other input comes out as DecodeKey says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/key_decoder.h"

namespace {

using platform::CtrlKeyCodes;
using platform::KeyEvent;
namespace scan = platform::scan;

constexpr KeyEvent kUntouched{0xA5, 0x5A};

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(KeyEvent a, KeyEvent b) {
  return a.ch == b.ch && a.scan == b.scan;
}

// The scan codes the PC keyboard gives its keys without a character of their
// own, and ENTER and BS, which the terminal library also sends as key codes.
bool IsKeyCodeScan(uint8_t s) {
  return s == scan::kTab || s == scan::kBackspace || s == scan::kEnter ||
         (s >= scan::kF1 && s <= scan::kF10) || s == scan::kF11 || s == scan::kF12 ||
         (s >= scan::kHome && s <= scan::kDel && s != 0x4A && s != 0x4C && s != 0x4E) ||
         s == scan::kCtrlHome || s == scan::kCtrlEnd || s == scan::kCtrlPgUp ||
         s == scan::kCtrlPgDn;
}

bool IsCtrlScan(uint8_t s) {
  return s == scan::kCtrlHome || s == scan::kCtrlEnd || s == scan::kCtrlPgUp ||
         s == scan::kCtrlPgDn;
}

// Whether ctrl gives `code` to a Ctrl variant at all (0 is no code), and
// whether to the one with scan code s.
bool IsCtrlCode(int code, const CtrlKeyCodes& ctrl) {
  return code != 0 &&
         (code == ctrl.home || code == ctrl.end || code == ctrl.page_up || code == ctrl.page_down);
}
bool CtrlCodeHasScan(int code, const CtrlKeyCodes& ctrl, uint8_t s) {
  return code != 0 && ((code == ctrl.home && s == scan::kCtrlHome) ||
                       (code == ctrl.end && s == scan::kCtrlEnd) ||
                       (code == ctrl.page_up && s == scan::kCtrlPgUp) ||
                       (code == ctrl.page_down && s == scan::kCtrlPgDn));
}

// Key codes of the terminal library lie near 0401 octal; the Ctrl variants
// are numbers of the same range. Most inputs are drawn from there, so that
// they meet each other and the known keys.
int KeyCodeNumber(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<int>();
  return 0x100 + in.ConsumeIntegralInRange<int>(0, 0x2FF);
}

void CheckCharacter(uint32_t code, bool ok, KeyEvent key) {
  KeyEvent plain = kUntouched;
  Check(platform::DecodeKey(false, code, CtrlKeyCodes{}, &plain) == ok);
  Check(Same(plain, key));  // the Ctrl codes concern key codes only
  if (code < 0x20 || code == 0x7F) {
    Check(ok && key.scan != 0);
    const uint8_t want = code == 0x0A ? 0x0D : code == 0x7F ? 0x08 : static_cast<uint8_t>(code);
    Check(key.ch == want);
    return;
  }
  if (code < 0x7F) {
    Check(ok && key.ch == code && key.scan != 0);
    return;
  }
  uint8_t byte = 0;
  const bool has_byte = platform::UnicodeToCp866(static_cast<char32_t>(code), &byte);
  Check(ok == has_byte);
  if (!ok) return;
  Check(key.ch == byte && key.ch >= 0x20);
  Check(platform::Cp866ToUnicode(key.ch) == static_cast<char32_t>(code));
}

void CheckKeyCode(uint32_t code, const CtrlKeyCodes& ctrl, bool ok, KeyEvent key) {
  if (code > static_cast<uint32_t>(INT32_MAX)) {
    Check(!ok);
    return;
  }
  const int number = static_cast<int>(code);
  if (!ok) {
    Check(!IsCtrlCode(number, ctrl));
    return;
  }
  Check(IsKeyCodeScan(key.scan));
  if (key.ch != 0) {
    Check((key.ch == 0x0D && key.scan == scan::kEnter) ||
          (key.ch == 0x08 && key.scan == scan::kBackspace));
  }
  if (IsCtrlCode(number, ctrl)) {
    // Two Ctrl variants with one code: either of them will do.
    Check(key.ch == 0 && CtrlCodeHasScan(number, ctrl, key.scan));
    return;
  }
  KeyEvent plain = kUntouched;
  Check(platform::DecodeKey(true, code, CtrlKeyCodes{}, &plain));
  Check(Same(plain, key) && !IsCtrlScan(key.scan));
}

// The PC keys as xterm, VT220 and rxvt send them, byte for byte.
struct SentKey {
  std::string_view bytes;
  KeyEvent key;
};
const SentKey kSentKeys[] = {
    {"\x1b[A", {0, 0x48}},    {"\x1b[B", {0, 0x50}},    {"\x1b[C", {0, 0x4D}},
    {"\x1b[D", {0, 0x4B}},    {"\x1b[H", {0, 0x47}},    {"\x1b[F", {0, 0x4F}},
    {"\x1b[Z", {0, 0x0F}},    {"\x1b[1~", {0, 0x47}},   {"\x1b[2~", {0, 0x52}},
    {"\x1b[3~", {0, 0x53}},   {"\x1b[4~", {0, 0x4F}},   {"\x1b[5~", {0, 0x49}},
    {"\x1b[6~", {0, 0x51}},   {"\x1b[7~", {0, 0x47}},   {"\x1b[8~", {0, 0x4F}},
    {"\x1b[11~", {0, 0x3B}},  {"\x1b[12~", {0, 0x3C}},  {"\x1b[13~", {0, 0x3D}},
    {"\x1b[14~", {0, 0x3E}},  {"\x1b[15~", {0, 0x3F}},  {"\x1b[17~", {0, 0x40}},
    {"\x1b[18~", {0, 0x41}},  {"\x1b[19~", {0, 0x42}},  {"\x1b[20~", {0, 0x43}},
    {"\x1b[21~", {0, 0x44}},  {"\x1b[23~", {0, 0x85}},  {"\x1b[24~", {0, 0x86}},
    {"\x1b[1;5H", {0, 0x77}}, {"\x1b[1;5F", {0, 0x75}}, {"\x1b[5;5~", {0, 0x84}},
    {"\x1b[6;5~", {0, 0x76}}, {"\x1bOA", {0, 0x48}},    {"\x1bOB", {0, 0x50}},
    {"\x1bOC", {0, 0x4D}},    {"\x1bOD", {0, 0x4B}},    {"\x1bOH", {0, 0x47}},
    {"\x1bOF", {0, 0x4F}},    {"\x1bOM", {0x0D, 0x1C}}, {"\x1bOP", {0, 0x3B}},
    {"\x1bOQ", {0, 0x3C}},    {"\x1bOR", {0, 0x3D}},    {"\x1bOS", {0, 0x3E}},
};

// What the terminal sent so far decides what the ESC-holding decoder gives.
struct ChordCheck {
  platform::KeyDecoder decoder;
  bool esc_pending = false;  // an ESC came last, with no pause after it
  std::string sequence;      // ESC [ or ESC O and what followed, while unended
};

void CheckPause(ChordCheck& c) {
  KeyEvent key = kUntouched;
  const bool ok = platform::FlushKey(&c.decoder, &key);
  if (!c.sequence.empty()) {
    // ESC [ or ESC O alone is Alt+[ or Alt+O; more is cut short, no key.
    const bool chord = c.sequence.size() == 2;
    Check(ok == chord);
    Check(Same(key, !chord ? kUntouched
                           : KeyEvent{0, c.sequence[1] == '[' ? uint8_t{0x1A} : uint8_t{0x18}}));
    c.sequence.clear();
    return;
  }
  Check(ok == c.esc_pending);
  Check(Same(key, ok ? KeyEvent{0x1B, scan::kEscape} : kUntouched));
  c.esc_pending = false;
}

void CheckFed(ChordCheck& c, bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl,
              bool plain_ok, KeyEvent plain) {
  KeyEvent key = kUntouched;
  const bool ok = platform::FeedKey(&c.decoder, is_key_code, code, ctrl, &key);
  if (!c.sequence.empty()) {
    if (!is_key_code && code >= 0x20 && code <= 0x7E) {
      c.sequence.push_back(static_cast<char>(code));
      if (code <= 0x3F) {
        Check(!ok && Same(key, kUntouched));  // not ended yet
        return;
      }
      const auto sent = std::find_if(std::begin(kSentKeys), std::end(kSentKeys),
                                     [&](const SentKey& k) { return k.bytes == c.sequence; });
      c.sequence.clear();
      const bool known = sent != std::end(kSentKeys);
      Check(ok == known);
      Check(Same(key, known ? sent->key : kUntouched));
      return;
    }
    // Cut short: the sequence goes, the input counts on its own.
    c.sequence.clear();
  }
  if (c.esc_pending && !is_key_code && (code == '[' || code == 'O')) {
    c.esc_pending = false;
    c.sequence = {'\x1b', static_cast<char>(code)};
    Check(!ok && Same(key, kUntouched));
    return;
  }
  if (c.esc_pending && !is_key_code && code == 0x1B) {
    // ESC twice: the first alone, the second held in its turn.
    Check(ok && Same(key, KeyEvent{0x1B, scan::kEscape}));
    return;
  }
  if (c.esc_pending) {
    c.esc_pending = false;
    const bool chord = plain_ok && plain.scan != 0;
    Check(ok == chord);
    Check(Same(key, chord ? KeyEvent{0x00, plain.scan} : kUntouched));
    return;
  }
  if (!is_key_code && code == 0x1B) {
    c.esc_pending = true;
    Check(!ok && Same(key, kUntouched));
    return;
  }
  Check(ok == plain_ok && Same(key, plain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  CtrlKeyCodes ctrl;
  ctrl.home = KeyCodeNumber(in);
  ctrl.end = KeyCodeNumber(in);
  ctrl.page_up = KeyCodeNumber(in);
  ctrl.page_down = KeyCodeNumber(in);
  ChordCheck chords;
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      CheckPause(chords);
      continue;
    }
    const bool is_key_code = in.ConsumeBool();
    const uint32_t code = in.ConsumeBool() ? static_cast<uint32_t>(KeyCodeNumber(in))
                                           : in.ConsumeIntegral<uint32_t>();
    KeyEvent key = kUntouched;
    const bool ok = platform::DecodeKey(is_key_code, code, ctrl, &key);
    if (!ok) Check(Same(key, kUntouched));
    if (is_key_code) {
      CheckKeyCode(code, ctrl, ok, key);
    } else {
      CheckCharacter(code, ok, key);
    }
    CheckFed(chords, is_key_code, code, ctrl, ok, key);
  }
  CheckPause(chords);
  return 0;
}
