// Short-string routines and the keyboard look. Strings are code page 866
// bytes of at most 255; every routine returns a new string.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

constexpr size_t kShortStringMax = 255;

// Whether a key waits in the keyboard buffer; ch and scan get it without
// taking it. Does not see the scan code a page asked for as its next key
// (ScanCodeNext).
bool PeekKey(uint8_t* ch, uint8_t* scan);

// a-z to A-Z, nothing else: the ASCII rule, as keys are compared.
uint8_t UpperCaseAscii(uint8_t ch);
// The ASCII rule, and the bytes 81, 84, 94 hex to 9A, 8E, 99 hex.
std::string UpperCaseText(std::string s);
// Leading, then trailing spaces (20 hex only) removed.
std::string TrimText(std::string s);
// 0 < n < 256: trimmed, cut to n, padded with spaces to n. Otherwise s as is.
std::string FitText(std::string s, int n);
// The pattern repeated and cut to exactly n bytes (n capped at 255; n <= 0
// gives the empty string).
std::string RepeatText(std::string pattern, int n);

}  // namespace ui
