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
//   some of them: ESC and an input other than ESC that follows it at once
//   are one Alt chord, 0 and that input's scan code (or no key where it has
//   none); ESC comes out alone where a pause or another ESC followed it;
//   every other input comes out as DecodeKey says.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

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

// What the terminal sent so far decides what the ESC-holding decoder gives.
struct ChordCheck {
  platform::KeyDecoder decoder;
  bool esc_pending = false;  // an ESC came last, with no pause after it
};

void CheckPause(ChordCheck& c) {
  KeyEvent key = kUntouched;
  const bool ok = platform::FlushKey(&c.decoder, &key);
  Check(ok == c.esc_pending);
  Check(Same(key, ok ? KeyEvent{0x1B, scan::kEsc} : kUntouched));
  c.esc_pending = false;
}

void CheckFed(ChordCheck& c, bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl,
              bool plain_ok, KeyEvent plain) {
  KeyEvent key = kUntouched;
  const bool ok = platform::FeedKey(&c.decoder, is_key_code, code, ctrl, &key);
  if (c.esc_pending && !is_key_code && code == 0x1B) {
    // ESC twice: the first alone, the second held in its turn.
    Check(ok && Same(key, KeyEvent{0x1B, scan::kEsc}));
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
