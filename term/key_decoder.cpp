// Terminal bytes to PC keys. Nothing here talks to the terminal.
#include "term/key_decoder.h"

#include <string_view>

#include "text/cp866.h"

namespace tolv::term {
namespace {

constexpr uint8_t kEscByte = 0x1B;

// Scan codes of the US layout for the printable ASCII characters 20..7E
// (shifted and unshifted characters share their key).
const uint8_t kAsciiScan[0x5F] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// Scan codes of the Russian layout for the Cyrillic letters а..я, by their
// place in the alphabet; ё lies on the key left of 1.
const uint8_t kCyrillicScan[32] = {
    0x21, 0x33, 0x20, 0x16, 0x26, 0x14, 0x27, 0x19,  // абвгдежз
    0x30, 0x10, 0x13, 0x25, 0x2F, 0x15, 0x24, 0x22,  // ийклмноп
    0x23, 0x2E, 0x31, 0x12, 0x1E, 0x1A, 0x11, 0x2D,  // рстуфхцч
    0x17, 0x18, 0x1B, 0x1F, 0x32, 0x28, 0x34, 0x2C,  // шщъыьэюя
};

// The scan code of the key that types a character (0 for a character
// without a key of its own, as the BIOS gives for Alt+keypad entry).
uint8_t ScanOfCharacter(char32_t ch) {
  if (ch >= 0x20 && ch <= 0x7E) return kAsciiScan[ch - 0x20];
  if (ch >= U'а' && ch <= U'я') return kCyrillicScan[ch - U'а'];
  if (ch >= U'А' && ch <= U'Я') return kCyrillicScan[ch - U'А'];
  if (ch == U'ё' || ch == U'Ё') return 0x29;
  return 0;
}

// Control characters as the keys that type them: ENTER, BS, TAB, ESC and the
// Ctrl letters.
KeyEvent DecodeControl(uint8_t ch) {
  switch (ch) {
    case 0x0A:
    case 0x0D:
      return {0x0D, scan::kEnter};
    case 0x08:
    case 0x7F:
      return {0x08, scan::kBackspace};
    case 0x09:
      return {0x09, scan::kTab};
    case 0x1B:
      return {kEsc, scan::kEscape};
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl+backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl+]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl+6
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl+-
    case 0x00:
      return {0x00, 0x03};  // Ctrl+2, an extended key on the PC as well
    default:                // Ctrl+A..Ctrl+Z
      return {ch, kAsciiScan['a' + ch - 1 - 0x20]};
  }
}

// A PC key alone (or with Shift, which the PC gives the same code for these
// keys), with Ctrl and with Alt.
struct Variants {
  uint8_t ch;
  uint8_t plain, shift, ctrl, alt;
};

constexpr Variants kUp{0, 0x48, 0x48, 0x8D, 0x98};
constexpr Variants kDown{0, 0x50, 0x50, 0x91, 0xA0};
constexpr Variants kLeft{0, 0x4B, 0x4B, 0x73, 0x9B};
constexpr Variants kRight{0, 0x4D, 0x4D, 0x74, 0x9D};
constexpr Variants kHome{0, 0x47, 0x47, 0x77, 0x97};
constexpr Variants kEnd{0, 0x4F, 0x4F, 0x75, 0x9F};
constexpr Variants kPgUp{0, 0x49, 0x49, 0x84, 0x99};
constexpr Variants kPgDn{0, 0x51, 0x51, 0x76, 0xA1};
constexpr Variants kIns{0, 0x52, 0x52, 0x92, 0xA2};
constexpr Variants kDel{0, 0x53, 0x53, 0x93, 0xA3};
constexpr Variants kShiftTab{0, 0x0F, 0x0F, 0x94, 0xA5};

// F1..F12: Shift, Ctrl and Alt each have a block of their own on the PC.
Variants FunctionKey(int n) {
  if (n == 11) return {0, 0x85, 0x87, 0x89, 0x8B};
  if (n == 12) return {0, 0x86, 0x88, 0x8A, 0x8C};
  const auto i = static_cast<uint8_t>(n - 1);
  return {0, static_cast<uint8_t>(0x3B + i), static_cast<uint8_t>(0x54 + i),
          static_cast<uint8_t>(0x5E + i), static_cast<uint8_t>(0x68 + i)};
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8. Ctrl
// counts first, as the PC's keyboard gives a Ctrl code with Alt held too.
KeyEvent WithModifier(const Variants& v, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  uint8_t s = v.plain;
  if (bits & 4) {
    s = v.ctrl;
  } else if (bits & (2 | 8)) {
    s = v.alt;
  } else if (bits & 1) {
    s = v.shift;
  }
  return {v.ch, s};
}

// The keys of ESC [ N ~ (xterm, VT220, rxvt, the Linux console).
bool TildeKey(int n, Variants* v) {
  switch (n) {
    case 1:
    case 7:  // rxvt
      *v = kHome;
      return true;
    case 2:
      *v = kIns;
      return true;
    case 3:
      *v = kDel;
      return true;
    case 4:
    case 8:  // rxvt
      *v = kEnd;
      return true;
    case 5:
      *v = kPgUp;
      return true;
    case 6:
      *v = kPgDn;
      return true;
    default:
      break;
  }
  if (n >= 11 && n <= 15) {
    *v = FunctionKey(n - 10);
  } else if (n >= 17 && n <= 21) {
    *v = FunctionKey(n - 11);
  } else if (n == 23 || n == 24) {
    *v = FunctionKey(n - 12);
  } else {
    return false;
  }
  return true;
}

// The keys of a letter final: cursor keys, Home and End (CSI or SS3), F1 to
// F4 (SS3, or CSI with a modifier).
bool LetterKey(char final, bool ss3, Variants* v) {
  switch (final) {
    case 'A':
      *v = kUp;
      return true;
    case 'B':
      *v = kDown;
      return true;
    case 'C':
      *v = kRight;
      return true;
    case 'D':
      *v = kLeft;
      return true;
    case 'H':
      *v = kHome;
      return true;
    case 'F':
      *v = kEnd;
      return true;
    case 'Z':
      *v = kShiftTab;
      return !ss3;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      *v = FunctionKey(final - 'P' + 1);
      return true;
    default:
      return false;
  }
}

// Up to two numbers separated by ';' (missing ones -1); false for any other
// parameter bytes (private markers, more numbers), which no key sends.
bool Numbers(std::string_view params, int* first, int* second) {
  *first = -1;
  *second = -1;
  int* at = first;
  for (const char c : params) {
    if (c == ';') {
      if (at == second) return false;
      at = second;
    } else if (c >= '0' && c <= '9') {
      *at = (*at < 0 ? 0 : *at) * 10 + (c - '0');
      if (*at > 999) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The keypad in application mode (SS3 p..y and the operators): the PC's
// keypad keys, character and scan code.
bool KeypadKey(char final, KeyEvent* key) {
  static const char kChars[] = "pqrstuvwxyjklmnoM";
  static const KeyEvent kKeys[] = {
      {'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B},          {'5', 0x4C},
      {'6', 0x4D}, {'7', 0x47}, {'8', 0x48}, {'9', 0x49}, {'*', 0x37},          {'+', 0x4E},
      {',', 0x33}, {'-', 0x4A}, {'.', 0x53}, {'/', 0x35}, {0x0D, scan::kEnter},
  };
  for (size_t i = 0; i + 1 < sizeof kChars; ++i) {
    if (kChars[i] == final) {
      *key = kKeys[i];
      return true;
    }
  }
  return false;
}

// The PC key of a whole control sequence, ESC [ or ESC O (ss3), its
// parameter bytes and its final byte; false for one that is none.
bool SequenceKey(bool ss3, std::string_view params, char final, KeyEvent* key) {
  int n = -1, modifier = -1;
  if (!Numbers(params, &n, &modifier)) return false;
  Variants v{};
  if (ss3) {
    // Some terminals put the modifier alone in SS3 (ESC O 5 P).
    if (modifier >= 0) return false;
    if (params.empty() && KeypadKey(final, key)) return true;
    if (params.empty() && final >= 'a' && final <= 'd') {  // rxvt's Ctrl+cursor keys
      const Variants arrows[] = {kUp, kDown, kRight, kLeft};
      *key = WithModifier(arrows[final - 'a'], 5);
      return true;
    }
    if (!LetterKey(final, true, &v)) return false;
    *key = WithModifier(v, n);
    return true;
  }
  switch (final) {
    case '~':
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
    case '@':  // rxvt: with Ctrl and Shift
      if (!TildeKey(n, &v)) return false;
      if (final != '~' && modifier >= 0) return false;
      *key = WithModifier(v, final == '~' ? modifier : final == '^' ? 5 : final == '$' ? 2 : 6);
      return true;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift+cursor keys
      if (!params.empty()) return false;
      *key = WithModifier(final == 'a'   ? kUp
                          : final == 'b' ? kDown
                          : final == 'c' ? kRight
                                         : kLeft,
                          2);
      return true;
    default:
      break;
  }
  if (!LetterKey(final, false, &v)) return false;
  // ESC [ A or ESC [ 1 ; 5 A; F1-F4 only with a modifier (ESC [ P is no key).
  const bool modified = n == 1 && modifier >= 1;
  if (!(n < 0 && modifier < 0) && !modified) return false;
  if (final >= 'P' && final <= 'S' && !modified) return false;
  *key = WithModifier(v, modified ? modifier : 1);
  return true;
}

void Emit(DecodedKeys* out, KeyEvent key) {
  if (out->count < kMostKeysAByte) out->keys[out->count++] = key;
}

bool IsParameter(uint8_t b) {
  // Parameter bytes 30-3F and intermediate bytes 20-2F; rxvt's '$' ends its keys.
  return b >= 0x20 && b <= 0x3F && b != '$';
}

bool IsFinal(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || b == '$';
}

// The length of a UTF-8 character by its first byte, 0 for no first byte.
int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character of a whole UTF-8 sequence; 0 for one that is not valid
// (overlong, a surrogate, past U+10FFFF).
char32_t Utf8Character(const uint8_t* bytes, int n) {
  char32_t c = bytes[0] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (int i = 1; i < n; ++i) c = (c << 6) | (bytes[i] & 0x3F);
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return c;
}

bool IsContinuation(uint8_t b) {
  return b >= 0x80 && b <= 0xBF;
}

std::string_view HeldBytes(const KeyDecoder& d) {
  return {reinterpret_cast<const char*>(d.held), static_cast<size_t>(d.length)};
}

void Hold(KeyDecoder* d, uint8_t b) {
  if (d->length < KeyDecoder::kRoom) d->held[d->length] = b;
  if (d->length <= KeyDecoder::kRoom) ++d->length;
}

void Forget(KeyDecoder* d) {
  d->length = 0;
}

enum class Match { kNone, kPrefix, kExact, kExactAndPrefix };

// How the bytes held stand to the terminfo entry's key strings.
Match MatchEntry(const KeyInput& input, std::string_view held, KeyEvent* key) {
  bool exact = false, prefix = false;
  for (const KeyInput::Sequence& s : input.sequences) {
    if (s.bytes == held) {
      exact = true;
      *key = s.key;
    } else if (s.bytes.size() > held.size() && s.bytes.compare(0, held.size(), held) == 0) {
      prefix = true;
    }
  }
  if (exact) return prefix ? Match::kExactAndPrefix : Match::kExact;
  return prefix ? Match::kPrefix : Match::kNone;
}

// The character an Alt chord names, from the bytes after its ESC; 0 for
// none (yet).
char32_t ChordCharacter(const KeyInput& input, const uint8_t* bytes, int n) {
  if (bytes[0] < 0x80) return bytes[0];
  if (!input.utf8) return input.high[bytes[0] - 0x80];
  return Utf8Length(bytes[0]) == n ? Utf8Character(bytes, n) : 0;
}

void EmitChord(char32_t ch, DecodedKeys* out) {
  KeyEvent key{};
  // A chord whose key has no scan code is no key.
  if (ch == 0 || !DecodeCharacter(ch, &key) || key.scan == 0) return;
  Emit(out, {0x00, key.scan});
}

void FeedFresh(KeyDecoder* d, const KeyInput& input, uint8_t byte, int64_t at, DecodedKeys* out);

// Judges the held ESC sequence once `byte` (already held) joined it within
// the escape delay.
void JudgeEscape(KeyDecoder* d, const KeyInput& input, uint8_t byte, int64_t at, DecodedKeys* out) {
  if (d->length > KeyDecoder::kRoom) {
    // Too long for a key: thrown away up to its final byte.
    if (IsParameter(byte)) return;
    Forget(d);
    if (!IsFinal(byte)) FeedFresh(d, input, byte, at, out);
    return;
  }
  KeyEvent key{};
  switch (MatchEntry(input, HeldBytes(*d), &key)) {
    case Match::kExact:
      Emit(out, key);
      Forget(d);
      return;
    case Match::kPrefix:
    case Match::kExactAndPrefix:
      return;
    case Match::kNone:
      break;
  }
  const bool twice = d->length >= 2 && d->held[1] == kEscByte;
  const int at_key = twice ? 2 : 1;  // the byte after the ESC or ESCs
  if (d->length == at_key) return;   // ESC ESC: a sequence may still follow
  const uint8_t lead = d->held[at_key];
  if (twice && lead == kEscByte) {
    // Three ESCs: the first is a key of its own.
    Emit(out, {kEsc, scan::kEscape});
    for (int i = 1; i < d->length; ++i) d->held[i - 1] = d->held[i];
    --d->length;
    return;
  }
  if (lead == '[' || lead == 'O') {
    const int body = at_key + 1;  // parameters from here, the final last
    if (d->length == body) return;
    // The Linux console's F1-F5: ESC [ [ and one letter.
    const bool console = lead == '[' && d->held[body] == '[';
    if (console && d->length == body + 1) return;
    if (!console && IsParameter(byte)) return;
    if (!IsFinal(byte)) {
      // Anything else cuts the sequence short: it is thrown away, and the
      // byte counts on its own.
      Forget(d);
      FeedFresh(d, input, byte, at, out);
      return;
    }
    // A whole sequence. After two ESCs it is rxvt's Alt with a key, which the
    // PC has no code for: thrown away.
    if (!twice) {
      if (console) {
        if (byte >= 'A' && byte <= 'E') Emit(out, WithModifier(FunctionKey(byte - 'A' + 1), 1));
      } else {
        const std::string_view params(reinterpret_cast<const char*>(d->held + body),
                                      static_cast<size_t>(d->length - body - 1));
        if (SequenceKey(lead == 'O', params, static_cast<char>(byte), &key)) Emit(out, key);
      }
    }
    Forget(d);
    return;
  }
  if (twice) {
    // ESC, then the Alt chord of what follows the second.
    Emit(out, {kEsc, scan::kEscape});
    for (int i = 1; i < d->length; ++i) d->held[i - 1] = d->held[i];
    --d->length;
    JudgeEscape(d, input, byte, at, out);
    return;
  }
  // An Alt chord: ESC and a character, whose bytes may still be coming.
  const int n = d->length - 1;
  if (input.utf8 && lead >= 0x80) {
    if (Utf8Length(lead) == 0 || (n > 1 && !IsContinuation(byte))) {
      Forget(d);
      if (n > 1) FeedFresh(d, input, byte, at, out);
      return;
    }
    if (n < Utf8Length(lead)) return;
  }
  EmitChord(ChordCharacter(input, d->held + 1, n), out);
  Forget(d);
}

// Decides what is held, the escape delay being over.
void Decide(KeyDecoder* d, const KeyInput& input, DecodedKeys* out) {
  if (d->length == 0) return;
  const KeyDecoder held = *d;
  Forget(d);
  if (held.held[0] != kEscByte || held.length > KeyDecoder::kRoom) return;
  KeyEvent key{};
  const Match match = MatchEntry(input, HeldBytes(held), &key);
  if (match == Match::kExact || match == Match::kExactAndPrefix) {
    Emit(out, key);
    return;
  }
  int at = 1;
  if (held.length >= 2 && held.held[1] == kEscByte) {
    Emit(out, {kEsc, scan::kEscape});
    at = 2;
  }
  if (held.length == at) {
    Emit(out, {kEsc, scan::kEscape});
  } else if (held.length == at + 1 && (held.held[at] == '[' || held.held[at] == 'O')) {
    // ESC [ or ESC O alone: Alt+[ or Alt+O.
    Emit(out, {0x00, ScanOfCharacter(held.held[at])});
  }
  // A sequence or a character cut short by time is thrown away.
}

void FeedFresh(KeyDecoder* d, const KeyInput& input, uint8_t byte, int64_t at, DecodedKeys* out) {
  if (byte == kEscByte || (input.utf8 && byte >= 0x80)) {
    if (byte != kEscByte && Utf8Length(byte) == 0) return;  // no first byte of a character
    Forget(d);
    Hold(d, byte);
    d->since = at;
    return;
  }
  const char32_t ch = byte < 0x80 ? byte : input.high[byte - 0x80];
  KeyEvent key{};
  if (ch != 0 && DecodeCharacter(ch, &key)) Emit(out, key);
}

}  // namespace

bool DecodeCharacter(char32_t ch, KeyEvent* key) {
  if (ch < 0x20 || ch == 0x7F) {
    *key = DecodeControl(static_cast<uint8_t>(ch));
    return true;
  }
  uint8_t byte = 0;
  if (!text::UnicodeToCp866(ch, &byte)) return false;
  *key = {byte, ScanOfCharacter(ch)};
  return true;
}

void FeedKeyByte(KeyDecoder* decoder, const KeyInput& input, uint8_t byte, int64_t at_ns,
                 DecodedKeys* out) {
  KeyDecoder& d = *decoder;
  if (d.length == 0) {
    FeedFresh(decoder, input, byte, at_ns, out);
    return;
  }
  if (d.held[0] != kEscByte) {
    // A character in UTF-8 under way.
    const int n = Utf8Length(d.held[0]);
    if (!IsContinuation(byte)) {
      Forget(decoder);
      FeedFresh(decoder, input, byte, at_ns, out);
      return;
    }
    Hold(decoder, byte);
    if (d.length < n) return;
    const char32_t ch = Utf8Character(d.held, n);
    Forget(decoder);
    KeyEvent key{};
    if (ch != 0 && DecodeCharacter(ch, &key)) Emit(out, key);
    return;
  }
  if (at_ns - d.since >= kEscapeDelayNs) {
    // Too late to belong to the ESC: what is held is decided first.
    Decide(decoder, input, out);
    FeedFresh(decoder, input, byte, at_ns, out);
    return;
  }
  Hold(decoder, byte);
  JudgeEscape(decoder, input, byte, at_ns, out);
}

int64_t KeyDecoderDueNs(const KeyDecoder& decoder) {
  if (decoder.length == 0 || decoder.held[0] != kEscByte) return -1;
  return decoder.since + kEscapeDelayNs;
}

void FlushDueKeys(KeyDecoder* decoder, const KeyInput& input, int64_t now_ns, DecodedKeys* out) {
  const int64_t due = KeyDecoderDueNs(*decoder);
  if (due < 0 || now_ns < due) return;
  Decide(decoder, input, out);
}

}  // namespace tolv::term
