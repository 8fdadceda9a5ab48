/*
 * Turns names and foreign text into bytes that a terminal can show without acting on them. Both
 * public escapers run the same loop, which decodes one UTF-8 sequence at a time, copies it when
 * harmless and otherwise writes its bytes as C escapes. They differ in one flag, which lets line
 * ends and backslashes through.
 */
#include "engine/log/log_text.h"

#include <cstddef>
#include <cstdint>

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

// Without a letter the byte becomes three octal digits, zeros included, so a digit that follows in
// the name cannot be read as part of the escape: 0x1B gives 0, 3, 3, thus `\033`.
void AppendEscaped(std::string& shown, unsigned char c) {
  shown.push_back('\\');
  if (const char letter = EscapeLetter(c)) {
    shown.push_back(letter);
  } else {
    shown.push_back(static_cast<char>('0' + (c >> 6)));
    shown.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
    shown.push_back(static_cast<char>('0' + (c & 7)));
  }
}

/// Characters that can move a terminal's cursor, start a control sequence
/// or break a line.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::string Escaped(std::string_view text, bool keep_line_ends_and_backslashes) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    // A carriage return passes just before a newline; alone it would move the cursor back over the
    // line, so it falls through to the escaping below.
    if (keep_line_ends_and_backslashes &&
        (byte == '\n' || byte == '\\' || (byte == '\r' && text.substr(at + 1, 1) == "\n"))) {
      shown.push_back(byte);
      ++at;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(text.substr(at), character);
    // Skipping one byte lets decoding resume at the next, so a valid character after a stray byte
    // survives.
    if (length == 0) {
      AppendEscaped(shown, static_cast<unsigned char>(byte));
      ++at;
    } else if (IsControl(character) || character == '\\') {
      for (std::size_t i = 0; i < length; ++i) AppendEscaped(shown, static_cast<unsigned char>(text[at + i]));
      at += length;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

}  // namespace

// `text` must not be empty. On a result of 0, `character` may hold a partial value.
std::size_t DecodeUtf8(std::string_view text, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t lowest;
  if (lead < 0x80) {
    character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, character = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, character = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, character = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3Fu);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below 0x800, and
  // is refused.
  if (character < lowest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

std::string EscapedForLog(std::string_view name) { return Escaped(name, false); }

std::string EscapedForTerminal(std::string_view text) { return Escaped(text, true); }

}  // namespace mirelta
