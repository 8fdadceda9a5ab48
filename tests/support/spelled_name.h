#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mirelta::testing {

/// A name for a test case that holds `text`, made only of the characters that
/// GoogleTest accepts in a name: each run of ASCII letters and digits as it
/// is, each other byte as a word ("Blank", "Minus", "Dollar", ...) or as
/// "Byte" and its two hex digits, all joined by "_"; "Empty" for no text.
/// So " -$1F" is named "Blank_Minus_Dollar_1F", the same on every run.
inline std::string SpelledName(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  bool in_run = false;  // the last byte added was a letter or digit
  for (const char c : text) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!name.empty() && !(letter_or_digit && in_run)) name += '_';
    in_run = letter_or_digit;
    switch (c) {
      case ' ': name += "Blank"; break;
      case '\t': name += "Tab"; break;
      case '+': name += "Plus"; break;
      case '-': name += "Minus"; break;
      case '$': name += "Dollar"; break;
      case '.': name += "Dot"; break;
      default:
        if (letter_or_digit) {
          name += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "Byte%02X", static_cast<unsigned char>(c));
          name += hex;
        }
    }
  }
  return name;
}

}  // namespace mirelta::testing
