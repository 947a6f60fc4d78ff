// Short-string routines and the keyboard look.
#include "ui/text.h"

#include "term/keyboard.h"

namespace ui {
namespace {

// Paired by position: 81 -> 9A, 84 -> 8E, 94 -> 99. In the German code page
// these are ü, ä, ö and their capitals; the rule holds for the bytes whatever
// the text's code page.
const std::string kUmlautLower = "\x81\x84\x94";
const std::string kUmlautUpper = "\x9A\x8E\x99";

// A short string holds at most 255 bytes; longer input keeps its first 255.
std::string ShortCopy(std::string s) {
  if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  return s;
}

}  // namespace

bool PeekKey(uint8_t* ch, uint8_t* scan) {
  tolv::term::KeyEvent key{};
  if (!tolv::term::PeekBiosKey(&key)) return false;
  *ch = key.ch;
  *scan = key.scan;
  return true;
}

uint8_t UpperCaseAscii(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

std::string UpperCaseText(std::string s) {
  s = ShortCopy(std::move(s));
  for (char& c : s) {
    const auto byte = static_cast<uint8_t>(c);
    if (UpperCaseAscii(byte) != byte) {
      c = static_cast<char>(UpperCaseAscii(byte));
      continue;
    }
    const size_t at = kUmlautLower.find(c);
    if (at != std::string::npos) c = kUmlautUpper[at];
  }
  return s;
}

std::string TrimText(std::string s) {
  s = ShortCopy(std::move(s));
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

std::string FitText(std::string s, int n) {
  s = ShortCopy(std::move(s));
  if (n <= 0 || n >= 256) return s;
  std::string fitted = TrimText(std::move(s));
  fitted.resize(static_cast<size_t>(n), ' ');
  return fitted;
}

std::string RepeatText(std::string pattern, int n) {
  if (n <= 0) return {};
  const size_t want =
      n > static_cast<int>(kShortStringMax) ? kShortStringMax : static_cast<size_t>(n);
  std::string s = ShortCopy(std::move(pattern));
  // Doubling an empty pattern makes no progress: the result stays empty.
  if (s.empty()) return s;
  while (s.size() < want) {
    s.append(s);
    s = ShortCopy(std::move(s));
  }
  s.resize(want);
  return s;
}

}  // namespace ui
