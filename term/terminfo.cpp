// The terminal's strings from its terminfo entry, through libtinfo alone: no
// curses screen, no key reading of the library's.
#include "term/terminfo.h"

#include <term.h>

#include <cstring>

// term.h names every capability as a macro; none of them is used here.
#undef bell
#undef lines
#undef columns

namespace tolv::term {

const uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// The PC's colour numbers (blue is bit 0, red bit 2) in the terminal's ANSI
// order (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Written by the foreground alone: `loaded` by LoadTerminfo and
// UnloadTerminfo (the terminal's start and end); `padded_sink` by Padded
// around its tputs, whose callback takes nothing but the byte.
struct TerminfoState {
  bool loaded = false;  // setupterm's terminal stands in cur_term
  std::string* padded_sink = nullptr;
};
TerminfoState Terminfo;

// Whether tigetstr found a string capability: it answers null for one the
// terminal lacks and (char*)-1 for a name that is no string capability.
bool IsString(const char* value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1 is tigetstr's own mark
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// A capability's string with its padding, as the terminal is to get it; ""
// for one the terminal lacks.
int PutToSink(int c) {
  Terminfo.padded_sink->push_back(static_cast<char>(c));
  return c;
}
std::string Padded(const char* value) {
  std::string padded;
  if (!IsString(value)) return padded;
  Terminfo.padded_sink = &padded;
  tputs(value, 1, PutToSink);
  Terminfo.padded_sink = nullptr;
  return padded;
}

std::string Capability(const char* name) {
  return Padded(tigetstr(name));
}

// The string of a capability with one parameter; "" where the entry lacks it.
std::string WithParameter(const char* name, int value) {
  const char* cap = tigetstr(name);
  return IsString(cap) ? Padded(tiparm(cap, value)) : std::string();
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

// A direct-colour entry takes RGB values where others take colour numbers:
// it says so with the RGB capability (a flag, a number or a string), or by
// more colours than a palette has.
bool DirectColour() {
  return Flag("RGB") || tigetnum("RGB") > 0 || IsString(tigetstr("RGB")) ||
         tigetnum("colors") > 256;
}

ColourKind ColoursOf(bool no_colour) {
  if (no_colour) return ColourKind::kNone;
  const bool ansi = IsString(tigetstr("setaf")) && IsString(tigetstr("setab"));
  const bool old = IsString(tigetstr("setf")) && IsString(tigetstr("setb"));
  if (!ansi && !old) return ColourKind::kNone;
  const int colours = tigetnum("colors");
  const int pairs = tigetnum("pairs");
  if (ansi && DirectColour()) return ColourKind::kDirect;
  // A terminal with too few colour pairs for every attribute counts as the
  // smaller, as when a curses library drew the cells.
  if (colours >= 16 && pairs >= 128) return ColourKind::kSixteen;
  if (colours >= 8 && pairs >= 64) return ColourKind::kEight;
  return ColourKind::kNone;
}

// The string that sets terminal colour `colour` (ANSI order, 8-15 the
// bright ones; an RGB value on a direct-colour terminal) as the foreground or
// the background: the ANSI forms where the terminal has them, else the old
// ones, which number red and blue the other way round.
std::string ColourString(bool background, int colour) {
  if (IsString(tigetstr(background ? "setab" : "setaf"))) {
    return WithParameter(background ? "setab" : "setaf", colour);
  }
  const int swapped = (colour & 8) | ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
  return WithParameter(background ? "setb" : "setf", swapped);
}

// The value a direct-colour entry is given for the PC's colour c: its RGB
// value. Such entries take values below 8, 16 or 256 (as their setaf says)
// for palette colours: black (0) is the palette's black everywhere, and the
// one other value that low, blue (0000AA), gets a red of 1, which no eye
// sees, so that no entry takes it for colour 170 of its palette.
int DirectValue(int c) {
  const uint32_t rgb = kVgaPalette[c];
  return static_cast<int>(rgb != 0 && rgb < 256 ? rgb | 0x010000 : rgb);
}

// The strings a look is made of, each looked up once.
struct LookParts {
  std::string normal, bold, reverse;
  std::string foreground[16], background[8];
  bool bold_with_colours = true;  // false where the terminal cannot (ncv)
};

LookParts LookUpLookParts(ColourKind colours) {
  LookParts p;
  p.normal = Capability("sgr0");
  p.bold = Capability("bold");
  if (colours == ColourKind::kNone) {
    p.reverse = Capability("rev");
    return p;
  }
  p.normal += Capability("op");
  for (int c = 0; c < 16; ++c) {
    // The PC's colour c: its RGB value on a direct-colour terminal, else the
    // terminal's colour of the same name.
    const int fg = colours == ColourKind::kDirect ? DirectValue(c) : kAnsiColour[c & 7] + (c & 8);
    p.foreground[c] = ColourString(false, fg);
    if (c < 8) {
      const int bg = colours == ColourKind::kDirect ? DirectValue(c) : kAnsiColour[c];
      p.background[c] = ColourString(true, bg);
    }
  }
  constexpr int kNoColourBold = 32;
  const int no_colour_video = tigetnum("ncv");
  p.bold_with_colours = !(no_colour_video > 0 && (no_colour_video & kNoColourBold) != 0);
  return p;
}

// The look of a PC attribute byte, from the normal look. Black on black is
// the terminal's own colours. With 8 colours a bright foreground is bold;
// without colours a background shows as reverse video and a bright
// foreground bold. The PC's blink bit (7) has no look here.
std::string LookOf(uint8_t attr, ColourKind colours, const LookParts& parts) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  bool bold = false, reverse = false;
  int fg_colour = -1;  // the PC's colour, -1 for the terminal's own
  switch (colours) {
    case ColourKind::kSixteen:
    case ColourKind::kDirect:
      if (fg != 0 || bg != 0) fg_colour = fg;
      break;
    case ColourKind::kEight:
      if ((fg & 7) != 0 || bg != 0) fg_colour = fg & 7;
      bold = (fg & 8) != 0;
      break;
    case ColourKind::kNone:
      reverse = bg != 0;
      bold = (fg & 8) != 0;
      break;
  }
  // Where the terminal cannot show bold with colours, it goes.
  if (fg_colour >= 0 && !parts.bold_with_colours) bold = false;
  std::string look = parts.normal;
  if (bold) look += parts.bold;
  if (reverse) look += parts.reverse;
  if (fg_colour >= 0) look += parts.foreground[fg_colour] + parts.background[bg];
  return look;
}

struct KeyCapability {
  const char* name;
  KeyEvent key;
};

// The entry's key strings and the PC keys they stand for: the keypad's
// corners and find/select are what some terminals send for Home, PgUp, End
// and PgDn; the Ctrl variants are the entry's own extended names.
const KeyCapability kKeyCapabilities[] = {
    {"kcuu1", {0, scan::kUp}},
    {"kcud1", {0, scan::kDown}},
    {"kcub1", {0, scan::kLeft}},
    {"kcuf1", {0, scan::kRight}},
    {"khome", {0, scan::kHome}},
    {"kend", {0, scan::kEnd}},
    {"kpp", {0, scan::kPgUp}},
    {"knp", {0, scan::kPgDn}},
    {"kich1", {0, scan::kIns}},
    {"kdch1", {0, scan::kDel}},
    {"kf1", {0, scan::kF1}},
    {"kf2", {0, 0x3C}},
    {"kf3", {0, 0x3D}},
    {"kf4", {0, 0x3E}},
    {"kf5", {0, 0x3F}},
    {"kf6", {0, 0x40}},
    {"kf7", {0, 0x41}},
    {"kf8", {0, scan::kF8}},
    {"kf9", {0, 0x43}},
    {"kf10", {0, scan::kF10}},
    {"kf11", {0, scan::kF11}},
    {"kf12", {0, scan::kF12}},
    {"kcbt", {0, scan::kTab}},
    {"kent", {0x0D, scan::kEnter}},
    {"ka1", {0, scan::kHome}},
    {"ka3", {0, scan::kPgUp}},
    {"kc1", {0, scan::kEnd}},
    {"kc3", {0, scan::kPgDn}},
    {"kfnd", {0, scan::kHome}},
    {"kslt", {0, scan::kEnd}},
    {"kbs", {0x08, scan::kBackspace}},
    {"kHOM5", {0, scan::kCtrlHome}},
    {"kEND5", {0, scan::kCtrlEnd}},
    {"kPRV5", {0, scan::kCtrlPgUp}},
    {"kNXT5", {0, scan::kCtrlPgDn}},
    {"kUP5", {0, 0x8D}},
    {"kDN5", {0, 0x91}},
    {"kLFT5", {0, 0x73}},
    {"kRIT5", {0, 0x74}},
    {"kIC5", {0, 0x92}},
    {"kDC5", {0, 0x93}},
};

std::vector<KeyInput::Sequence> EntryKeys() {
  std::vector<KeyInput::Sequence> keys;
  for (const KeyCapability& k : kKeyCapabilities) {
    const char* value = tigetstr(k.name);
    if (!IsString(value)) continue;
    const std::string bytes = value;
    // Only strings of an ESC and what follows it are sequences; a single
    // byte (kbs as DEL) is a character like any other.
    if (bytes.size() < 2 || bytes[0] != '\033' || bytes.size() > KeyDecoder::kRoom) continue;
    // The first capability to name a string keeps it (kcuu1 before kUP5).
    bool taken = false;
    for (const KeyInput::Sequence& s : keys) taken = taken || s.bytes == bytes;
    if (!taken) keys.push_back({bytes, k.key});
  }
  return keys;
}

}  // namespace

bool LoadTerminfo(const char* term, int fd, std::string* why) {
  UnloadTerminfo();
  int err = 0;
  if (setupterm(term, fd, &err) != 0) {
    *why = std::string("unknown terminal type \"") + term + "\" (TERM)";
    return false;
  }
  Terminfo.loaded = true;
  if (!IsString(tigetstr("cup")) || !IsString(tigetstr("clear"))) {
    UnloadTerminfo();
    *why = std::string("terminal type \"") + term +
           "\" (TERM) cannot address the cursor or clear the screen";
    return false;
  }
  return true;
}

void UnloadTerminfo() {
  if (!Terminfo.loaded) return;
  Terminfo.loaded = false;
  del_curterm(cur_term);
}

TerminalStrings ReadTerminalStrings(bool no_colour) {
  TerminalStrings s;
  if (!Terminfo.loaded) return s;
  s.colours = ColoursOf(no_colour);
  const LookParts parts = LookUpLookParts(s.colours);
  s.normal = parts.normal;
  for (int b = 0; b < 256; ++b) {
    s.looks[static_cast<size_t>(b)] = LookOf(static_cast<uint8_t>(b), s.colours, parts);
  }
  s.clear = Capability("clear");
  s.hide_cursor = Capability("civis");
  s.show_cursor = Capability("cnorm");
  s.enter_screen = Capability("smcup");
  s.leave_screen = Capability("rmcup");
  s.keypad_on = Capability("smkx");
  s.keypad_off = Capability("rmkx");
  s.bell = Capability("bel");
  if (s.bell.empty()) s.bell.assign(1, '\a');
  s.wraps_at_margin = Flag("am") && !Flag("xenl");
  s.keys = EntryKeys();
  return s;
}

std::string CursorAddressString(int row, int column) {
  if (!Terminfo.loaded) return {};
  const char* cup = tigetstr("cup");
  return IsString(cup) ? Padded(tiparm(cup, row, column)) : std::string();
}

}  // namespace tolv::term
