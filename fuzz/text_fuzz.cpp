// The command line's option letters and the conversion of paths and
// arguments from UTF-8 to code page 866, fed any bytes. Each result is
// checked against the rule worked out apart:
// - OptionLetters gives one letter per argument: "*" for an argument without
//   "/" and "-", else its second character upper-cased (a-z, and the three
//   umlauts 81 84 94 to 9A 8E 99) when the valid set holds it, else "?";
// - Utf8ToCp866 decodes UTF-8 as the WHATWG decoder does (a malformed or
//   overlong sequence, a surrogate or a number past 10FFFF is one U+FFFD for
//   each maximal part of it) and gives each character its code page 866 byte:
//   ASCII as itself, the rest by the display glyphs of 80-FF, "?" for
//   anything without one;
// - any code page 866 bytes come back from Cp866ToUtf8 through Utf8ToCp866
//   as they were, but the display pictures of 00-1F and 7F, which no typed
//   character may become ("?", and 00's blank as a space).
//
// The input: the valid set up to the first FF byte, then the arguments,
// separated by 00 bytes; the whole input is also taken as one UTF-8 text and
// as code page 866 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "fuzz/check.h"
#include "text/cp866.h"

namespace {

char Upper(char c) {
  switch (static_cast<uint8_t>(c)) {
    case 0x81:
      return '\x9A';
    case 0x84:
      return '\x8E';
    case 0x94:
      return '\x99';
    default:
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

std::string ExpectedLetters(const std::vector<std::string>& args, const std::string& valid) {
  std::string letters;
  for (const std::string& arg : args) {
    if (arg.find('/') == std::string::npos && arg.find('-') == std::string::npos) {
      letters.push_back('*');
    } else if (arg.size() < 2 || valid.find(Upper(arg[1])) == std::string::npos) {
      letters.push_back('?');
    } else {
      letters.push_back(Upper(arg[1]));
    }
  }
  return letters;
}

// The code points of a UTF-8 text, by the WHATWG decoder.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (needed == 0) {
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        out.push_back(0xFFFD);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence is broken off; this byte begins anew.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(0xFFFD);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = cp << 6 | (b & 0x3F);
    if (++seen == needed) {
      out.push_back(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) out.push_back(0xFFFD);
  return out;
}

// The byte of each glyph of 80-FF.
const std::map<char32_t, char>& HighGlyphs() {
  static const std::map<char32_t, char> glyphs = [] {
    std::map<char32_t, char> m;
    for (int b = 0x80; b <= 0xFF; ++b) {
      m[text::Cp866ToUnicode(static_cast<uint8_t>(b))] = static_cast<char>(b);
    }
    return m;
  }();
  return glyphs;
}

std::string ExpectedCp866(const std::string& utf8) {
  std::string out;
  for (char32_t ch : DecodeUtf8(utf8)) {
    const auto glyph = HighGlyphs().find(ch);
    out.push_back(ch < 0x80                     ? static_cast<char>(ch)
                  : glyph != HighGlyphs().end() ? glyph->second
                                                : '?');
  }
  return out;
}

std::string ExpectedRoundTrip(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out.push_back(b == 0 ? ' ' : (b < 0x20 || b == 0x7F) ? '?' : c);
  }
  return out;
}

}  // namespace

// Paths and arguments are short; longer inputs only slow the search.
constexpr size_t kMaxInput = 512;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));
  const size_t end_of_valid = input.find('\xFF');
  const std::string valid = input.substr(0, end_of_valid);
  std::vector<std::string> args;
  if (end_of_valid != std::string::npos) {
    size_t from = end_of_valid + 1;
    for (;;) {
      const size_t zero = input.find('\0', from);
      args.push_back(input.substr(from, zero - from));
      if (zero == std::string::npos) break;
      from = zero + 1;
    }
  }
  FUZZ_CHECK(app::OptionLetters(args, valid) == ExpectedLetters(args, valid));
  FUZZ_CHECK(app::OptionLetters(args, "12") == ExpectedLetters(args, "12"));

  FUZZ_CHECK(text::Utf8ToCp866(input) == ExpectedCp866(input));
  FUZZ_CHECK(text::Utf8ToCp866(text::Cp866ToUtf8(input)) == ExpectedRoundTrip(input));
  return 0;
}
