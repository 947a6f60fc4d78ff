// The locales the tests start the tester under: those whose decimal point is
// a comma, which the tester must start in and format its numbers in as it
// does under "C", and two of a one-byte character set, one that holds the
// screens' letters and frames and one that does not. The test rule of the
// Makefile makes them (tools/locales.sh); a machine without them skips the
// tests that need them and says why, and under CI they fail instead.
#pragma once

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace test_locales {

inline constexpr const char* kRussian = "ru_RU.UTF-8";
inline constexpr const char* kGerman = "de_DE.UTF-8";
inline constexpr const char* kKoi8r = "ru_RU.KOI8-R";
inline constexpr const char* kCp1251 = "ru_RU.CP1251";

// Empty when `name` can be set; else what is missing and how to get it.
inline std::string Missing(const char* name) {
  if (locale_t l = newlocale(LC_ALL_MASK, name, nullptr)) {
    freelocale(l);
    return "";
  }
  return std::string("the locale ") + name +
         " is not installed (make test makes it: " + "tools/locales.sh " + name +
         ", as root or through sudo)";
}

// Whether the tests run under CI, where nothing may be skipped for want of
// a locale.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != '\0';
}

// The process's locale as it was when made, set again when it goes, however
// the test is left.
class KeptLocale {
 public:
  KeptLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~KeptLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  KeptLocale(const KeptLocale&) = delete;
  KeptLocale& operator=(const KeptLocale&) = delete;

 private:
  std::string saved_;
};

}  // namespace test_locales

// Fails the test under CI, skips it elsewhere, when the locale is missing.
#define TOLV_NEED_LOCALE(name)                                                       \
  do {                                                                               \
    if (const std::string missing = test_locales::Missing(name); !missing.empty()) { \
      if (test_locales::UnderCi()) FAIL() << missing;                                \
      GTEST_SKIP() << missing;                                                       \
    }                                                                                \
  } while (false)
