// Terminal input to PC keys. Only the key code numbers of the terminal library
// are used here; nothing talks to the terminal.
#include "platform/key_decoder.h"

#include <curses.h>

#include <string_view>

#include "platform/cp866.h"

namespace platform {
namespace {

struct CodeKey {
  int code;
  uint8_t ch;
  uint8_t scan;
};

// Function key codes of the terminal library. The keypad's corner codes and
// find/select are what some terminals send for Home, PgUp, End and PgDn.
const CodeKey kCodeKeys[] = {
    {KEY_ENTER, 0x0D, scan::kEnter}, {KEY_BACKSPACE, 0x08, scan::kBackspace},
    {KEY_BTAB, 0x00, scan::kTab},    {KEY_F(11), 0x00, scan::kF11},
    {KEY_F(12), 0x00, scan::kF12},   {KEY_HOME, 0x00, scan::kHome},
    {KEY_FIND, 0x00, scan::kHome},   {KEY_A1, 0x00, scan::kHome},
    {KEY_UP, 0x00, scan::kUp},       {KEY_PPAGE, 0x00, scan::kPgUp},
    {KEY_A3, 0x00, scan::kPgUp},     {KEY_LEFT, 0x00, scan::kLeft},
    {KEY_RIGHT, 0x00, scan::kRight}, {KEY_END, 0x00, scan::kEnd},
    {KEY_SELECT, 0x00, scan::kEnd},  {KEY_C1, 0x00, scan::kEnd},
    {KEY_DOWN, 0x00, scan::kDown},   {KEY_NPAGE, 0x00, scan::kPgDn},
    {KEY_C3, 0x00, scan::kPgDn},     {KEY_IC, 0x00, scan::kIns},
    {KEY_DC, 0x00, scan::kDel},
};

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

bool DecodeKeyCode(int code, const CtrlKeyCodes& ctrl, KeyEvent* key) {
  // The Ctrl codes are looked up at start and 0 when missing; 0 is no key code.
  const CodeKey ctrl_keys[] = {{ctrl.home, 0x00, scan::kCtrlHome},
                               {ctrl.end, 0x00, scan::kCtrlEnd},
                               {ctrl.page_up, 0x00, scan::kCtrlPgUp},
                               {ctrl.page_down, 0x00, scan::kCtrlPgDn}};
  for (const CodeKey& k : ctrl_keys) {
    if (k.code != 0 && k.code == code) {
      *key = {k.ch, k.scan};
      return true;
    }
  }
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    *key = {0x00, static_cast<uint8_t>(scan::kF1 + (code - KEY_F(1)))};
    return true;
  }
  for (const CodeKey& k : kCodeKeys) {
    if (k.code == code) {
      *key = {k.ch, k.scan};
      return true;
    }
  }
  return false;
}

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

// The control sequences of the PC keys that xterm, VT220 and their kin
// send, by introducer ([ for CSI, O for SS3), parameter bytes and final byte.
struct SequenceKeyEntry {
  const char* parameters;
  char introducer;
  char final;
  KeyEvent key;
};

const SequenceKeyEntry kSequenceKeys[] = {
    {"", '[', 'A', {0x00, scan::kUp}},
    {"", '[', 'B', {0x00, scan::kDown}},
    {"", '[', 'C', {0x00, scan::kRight}},
    {"", '[', 'D', {0x00, scan::kLeft}},
    {"", '[', 'H', {0x00, scan::kHome}},
    {"", '[', 'F', {0x00, scan::kEnd}},
    {"", '[', 'Z', {0x00, scan::kTab}},  // Shift+TAB
    {"1", '[', '~', {0x00, scan::kHome}},
    {"2", '[', '~', {0x00, scan::kIns}},
    {"3", '[', '~', {0x00, scan::kDel}},
    {"4", '[', '~', {0x00, scan::kEnd}},
    {"5", '[', '~', {0x00, scan::kPgUp}},
    {"6", '[', '~', {0x00, scan::kPgDn}},
    {"7", '[', '~', {0x00, scan::kHome}},  // rxvt
    {"8", '[', '~', {0x00, scan::kEnd}},
    {"11", '[', '~', {0x00, scan::kF1}},
    {"12", '[', '~', {0x00, scan::kF1 + 1}},
    {"13", '[', '~', {0x00, scan::kF1 + 2}},
    {"14", '[', '~', {0x00, scan::kF1 + 3}},
    {"15", '[', '~', {0x00, scan::kF1 + 4}},
    {"17", '[', '~', {0x00, scan::kF1 + 5}},
    {"18", '[', '~', {0x00, scan::kF1 + 6}},
    {"19", '[', '~', {0x00, scan::kF8}},
    {"20", '[', '~', {0x00, scan::kF1 + 8}},
    {"21", '[', '~', {0x00, scan::kF10}},
    {"23", '[', '~', {0x00, scan::kF11}},
    {"24", '[', '~', {0x00, scan::kF12}},
    {"1;5", '[', 'H', {0x00, scan::kCtrlHome}},
    {"1;5", '[', 'F', {0x00, scan::kCtrlEnd}},
    {"5;5", '[', '~', {0x00, scan::kCtrlPgUp}},
    {"6;5", '[', '~', {0x00, scan::kCtrlPgDn}},
    {"", 'O', 'A', {0x00, scan::kUp}},  // the cursor keys in application mode
    {"", 'O', 'B', {0x00, scan::kDown}},
    {"", 'O', 'C', {0x00, scan::kRight}},
    {"", 'O', 'D', {0x00, scan::kLeft}},
    {"", 'O', 'H', {0x00, scan::kHome}},
    {"", 'O', 'F', {0x00, scan::kEnd}},
    {"", 'O', 'M', {0x0D, scan::kEnter}},  // the keypad's ENTER
    {"", 'O', 'P', {0x00, scan::kF1}},
    {"", 'O', 'Q', {0x00, scan::kF1 + 1}},
    {"", 'O', 'R', {0x00, scan::kF1 + 2}},
    {"", 'O', 'S', {0x00, scan::kF1 + 3}},
};

// The PC key of a whole control sequence; false (key untouched) for one that
// is none.
bool SequenceKey(const KeyDecoder& sequence, char final, KeyEvent* key) {
  if (sequence.length > sizeof sequence.bytes) return false;
  const std::string_view parameters(sequence.bytes, sequence.length);
  for (const SequenceKeyEntry& e : kSequenceKeys) {
    if (e.introducer == sequence.introducer && e.final == final && e.parameters == parameters) {
      *key = e.key;
      return true;
    }
  }
  return false;
}

}  // namespace

bool DecodeKey(bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl, KeyEvent* key) {
  if (is_key_code) {
    if (code > static_cast<uint32_t>(INT32_MAX)) return false;
    return DecodeKeyCode(static_cast<int>(code), ctrl, key);
  }
  if (code < 0x20 || code == 0x7F) {
    *key = DecodeControl(static_cast<uint8_t>(code));
    return true;
  }
  const char32_t ch = static_cast<char32_t>(code);
  uint8_t byte = 0;
  if (!UnicodeToCp866(ch, &byte)) return false;
  *key = {byte, ScanOfCharacter(ch)};
  return true;
}

bool FeedKey(KeyDecoder* decoder, bool is_key_code, uint32_t code, const CtrlKeyCodes& ctrl,
             KeyEvent* key) {
  if (decoder->introducer != 0) {
    if (!is_key_code && code >= 0x20 && code <= 0x3F) {
      // A parameter or intermediate byte.
      if (decoder->length < sizeof decoder->bytes)
        decoder->bytes[decoder->length] = static_cast<char>(code);
      if (decoder->length < UINT8_MAX) ++decoder->length;
      return false;
    }
    const KeyDecoder sequence = *decoder;
    *decoder = KeyDecoder{};
    if (!is_key_code && code >= 0x40 && code <= 0x7E) {
      // The final byte: a PC key, or a sequence thrown away whole.
      return SequenceKey(sequence, static_cast<char>(code), key);
    }
    // Anything else cuts the sequence short: it is thrown away, and the
    // input counts on its own.
  }
  if (decoder->esc_held) {
    // ESC twice is the user leaving two pages, not a chord: keys typed while
    // the tester waits on the line come in together, however far apart they
    // were pressed. The first is ESC alone; the second is held in its turn.
    if (!is_key_code && code == 0x1B) {
      *key = {kEsc, scan::kEscape};
      return true;
    }
    decoder->esc_held = false;
    if (!is_key_code && (code == '[' || code == 'O')) {
      decoder->introducer = static_cast<char>(code);
      return false;
    }
    KeyEvent chord{};
    if (!DecodeKey(is_key_code, code, ctrl, &chord) || chord.scan == 0) return false;
    *key = {0x00, chord.scan};
    return true;
  }
  if (!is_key_code && code == 0x1B) {
    decoder->esc_held = true;
    return false;
  }
  return DecodeKey(is_key_code, code, ctrl, key);
}

bool FlushKey(KeyDecoder* decoder, KeyEvent* key) {
  const KeyDecoder held = *decoder;
  *decoder = KeyDecoder{};
  if (held.introducer != 0) {
    // ESC [ or ESC O alone is Alt+[ or Alt+O; more is a sequence cut short.
    if (held.length > 0) return false;
    *key = {0x00, ScanOfCharacter(static_cast<char32_t>(held.introducer))};
    return true;
  }
  if (!held.esc_held) return false;
  *key = {kEsc, scan::kEscape};
  return true;
}

}  // namespace platform
