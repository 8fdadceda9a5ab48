#pragma once

#include <clocale>
#include <string>

namespace mirelta::testing {

/// Sets LC_CTYPE, which decides how wide a character is, for the guard's
/// life, and restores the one before.
class ScopedCharacterLocale {
 public:
  explicit ScopedCharacterLocale(const char* locale) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    set_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ScopedCharacterLocale(const ScopedCharacterLocale&) = delete;
  ScopedCharacterLocale& operator=(const ScopedCharacterLocale&) = delete;
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

  /// Whether the system has the locale asked for.
  bool Set() const { return set_; }

 private:
  std::string previous_;
  bool set_ = false;
};

}  // namespace mirelta::testing
