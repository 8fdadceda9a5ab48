/*
 * Escapes a name byte by byte for a one-line log entry. It does not decode UTF-8: bytes from 0x80
 * up pass unchanged, whether or not they form valid characters.
 */
#include "log_text.h"

namespace mirelta {
namespace {

/// The letter of a C escape for `c`, or 0 where there is none.
char EscapeLetter(unsigned char c) {
  switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    case '\\': return '\\';
    default: return 0;
  }
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '\\'; }

}  // namespace

std::string EscapedForLog(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    if (!NeedsEscape(c)) {
      shown.push_back(byte);
      continue;
    }
    // After the backslash comes a letter or exactly three octal digits: 0x7F gives 1, 7, 7, so
    // `\177`, and a digit after it stays separate.
    shown.push_back('\\');
    if (const char letter = EscapeLetter(c)) {
      shown.push_back(letter);
    } else {
      shown.push_back(static_cast<char>('0' + (c >> 6)));
      shown.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
      shown.push_back(static_cast<char>('0' + (c & 7)));
    }
  }
  return shown;
}

}  // namespace mirelta
