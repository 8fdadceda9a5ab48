#include "ui/core/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "ui/core/file_replace.h"

namespace mirelta {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxStringLength = 2047;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t kUtf8BomSize = sizeof kUtf8Bom - 1;

/// One line of the file as bytes: its text and the line end that follows it
/// ("\n", "\r\n", or nothing for a last line without one).
struct Line {
  std::string text;
  std::string end;
};

enum class LineKind { kOther, kSection, kKey };

/// What a line means to the reader.
struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string name;             ///< section or key name, without blanks around it
  std::size_t value_start = 0;  ///< byte offset of the key's value within the line
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// `text[begin, end)` without the blanks at either side.
std::string Trimmed(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<Line> SplitLines(const std::string& contents) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < contents.size()) {
    const std::size_t newline = contents.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back({contents.substr(start), std::string()});
      break;
    }
    const bool crlf = newline > start && contents[newline - 1] == '\r';
    const std::size_t text_end = crlf ? newline - 1 : newline;
    lines.push_back({contents.substr(start, text_end - start), crlf ? "\r\n" : "\n"});
    start = newline + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string contents;
  for (const Line& line : lines) contents += line.text + line.end;
  return contents;
}

/// The line end for lines the file does not hold yet: that of its first line.
std::string NewLineEnd(const std::vector<Line>& lines) {
  return !lines.empty() && lines.front().end == "\r\n" ? "\r\n" : "\n";
}

/// Parses one line. All markers are ASCII, so the bytes of UTF-8 text can
/// be searched for them directly.
ParsedLine ParseLine(const std::string& text, bool first_line) {
  std::size_t begin = first_line && text.compare(0, kUtf8BomSize, kUtf8Bom) == 0 ? kUtf8BomSize : 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  if (begin == text.size() || text[begin] == ';' || text[begin] == '#') return {};
  if (text[begin] == '[') {
    const std::size_t close = text.find(']', begin + 1);
    if (close == std::string::npos) return {};
    return {LineKind::kSection, Trimmed(text, begin + 1, close), 0};
  }
  const std::size_t equals = text.find('=', begin);
  if (equals == std::string::npos) return {};
  std::string name = Trimmed(text, begin, equals);
  if (name.empty()) return {};
  std::size_t value_start = equals + 1;
  while (value_start < text.size() && IsBlank(text[value_start])) ++value_start;
  return {LineKind::kKey, std::move(name), value_start};
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

/// Where a key stands, or would stand, in the lines of a file.
struct KeyPlace {
  std::optional<std::size_t> section;  ///< the first section of that name
  std::optional<std::size_t> key;      ///< the key's line within that section
  std::size_t insert_at = 0;           ///< where a missing key goes: after the section's last key
};

KeyPlace FindKey(const std::vector<Line>& lines, const std::string& section, const std::string& key) {
  KeyPlace place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i].text, i == 0);
    if (!place.section) {
      if (parsed.kind == LineKind::kSection && SameName(parsed.name, section)) {
        place.section = i;
        place.insert_at = i + 1;
      }
      continue;
    }
    if (parsed.kind == LineKind::kSection) break;
    if (parsed.kind == LineKind::kKey) {
      if (SameName(parsed.name, key)) {
        place.key = i;
        break;
      }
      place.insert_at = i + 1;
    }
  }
  return place;
}

/// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadContents(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return contents;
}

bool IsQuoted(const std::string& text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

/// A value as a line of the file holds it: in double quotes where its own
/// blanks at either end, or its own enclosing quotes, would not survive a read.
std::string StoredForm(const std::string& value) {
  const bool blank_at_end = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  if (!blank_at_end && !IsQuoted(value)) return value;
  return '"' + value + '"';
}

/// The value of the key without the blanks around it and without a pair of
/// enclosing double quotes, or nothing when the file, section or key is missing.
std::optional<std::string> ReadValue(const fs::path& path, const std::string& section, const std::string& key) {
  const std::optional<std::string> contents = ReadContents(path);
  if (!contents) return std::nullopt;
  const std::vector<Line> lines = SplitLines(*contents);
  const KeyPlace place = FindKey(lines, section, key);
  if (!place.key) return std::nullopt;
  const std::string& text = lines[*place.key].text;
  const std::size_t value_start = ParseLine(text, *place.key == 0).value_start;
  const std::string value = Trimmed(text, value_start, text.size());
  return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

/// Whole number in the forms that profile files accept; nothing for any other text.
std::optional<int> ParseInteger(const std::string& text) {
  std::size_t pos = 0;
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  int base = 10;
  if (text.compare(pos, 1, "$") == 0) {
    base = 16;
    pos += 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' && AsciiLower(text[pos + 1]) == 'x') {
    base = 16;
    pos += 2;
  }
  if (pos == text.size()) return std::nullopt;
  // Hexadecimal spans the 32 bits of the number, as in "$FFFFFFFF" for -1;
  // decimal must fit the signed range.
  const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') {
      digit = AsciiLower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  const auto bits = static_cast<std::uint32_t>(negative ? -magnitude : magnitude);
  return static_cast<int>(static_cast<std::int32_t>(bits));
}

/// The longest start of `text` of at most `length` bytes that ends between
/// two UTF-8 characters.
std::size_t CharacterBoundary(const std::string& text, std::size_t length) {
  if (length >= text.size()) return text.size();
  // Look back for the lead byte of the character that the cut falls into.
  for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
    const auto byte = static_cast<unsigned char>(text[length - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return size > back ? length - back : length;
  }
  return length;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

void RequireFindableName(const std::string& name, const char* what) {
  const std::size_t first = name.find_first_not_of(" \t\n\v\f\r");
  // A read takes the names in the file without the blanks around them, so a
  // name with a blank at either end could be written but never found again.
  const bool blank_at_end = !name.empty() && (name.front() == ' ' || name.front() == '\t' ||
                                              name.back() == ' ' || name.back() == '\t');
  const bool rejected = first == std::string::npos || HasLineBreak(name) || blank_at_end ||
                        name.find_first_of("]=") != std::string::npos || name[first] == ';' ||
                        name[first] == '#' || name[first] == '[';
  if (rejected) {
    throw std::invalid_argument(std::string("settings ") + what + " name cannot be stored: " + name);
  }
}

fs::path Absolute(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

}  // namespace

SettingsWriteError::SettingsWriteError(const fs::path& path, const std::string& reason)
    : std::runtime_error("Unable to write to " + path.u8string() + (reason.empty() ? "" : ": " + reason)) {}

SettingsFile::SettingsFile(const fs::path& path) : path_(Absolute(path)) {}

int SettingsFile::ReadInteger(const std::string& section, const std::string& key, int default_value) const {
  const std::optional<std::string> value = ReadValue(path_, section, key);
  if (!value) return default_value;
  return ParseInteger(*value).value_or(default_value);
}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& default_value) const {
  const std::optional<std::string> value = ReadValue(path_, section, key);
  if (!value) return default_value;
  return value->substr(0, CharacterBoundary(*value, kMaxStringLength));
}

void SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  RequireFindableName(section, "section");
  RequireFindableName(key, "key");
  if (HasLineBreak(value)) throw SettingsWriteError(path_, "the value holds a line break");

  std::string contents;
  std::error_code error;
  if (fs::exists(path_, error)) {
    // A file that exists but cannot be read is never replaced: its other
    // lines would be lost.
    const std::optional<std::string> existing = ReadContents(path_);
    if (!existing) throw SettingsWriteError(path_, "the file cannot be read");
    contents = *existing;
  }

  std::vector<Line> lines = SplitLines(contents);
  const std::string line_end = NewLineEnd(lines);
  const KeyPlace place = FindKey(lines, section, key);
  const std::string stored_value = StoredForm(value);
  auto insert_lines = [&](std::size_t at, const std::vector<std::string>& texts) {
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = line_end;
    std::vector<Line> added;
    for (const std::string& text : texts) added.push_back({text, line_end});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  };

  if (place.key) {
    Line& line = lines[*place.key];
    line.text = line.text.substr(0, ParseLine(line.text, *place.key == 0).value_start) + stored_value;
  } else if (place.section) {
    insert_lines(place.insert_at, {key + '=' + stored_value});
  } else {
    std::vector<std::string> texts;
    if (!lines.empty() && !Trimmed(lines.back().text, 0, lines.back().text.size()).empty()) {
      texts.emplace_back();  // a blank line between the sections
    }
    texts.push_back('[' + section + ']');
    texts.push_back(key + '=' + stored_value);
    insert_lines(lines.size(), texts);
  }

  fs::create_directories(path_.parent_path(), error);
  if (error) throw SettingsWriteError(path_, error.message());
  std::string reason;
  if (!ReplaceFileContents(path_, JoinLines(lines), reason)) throw SettingsWriteError(path_, reason);
}

void SettingsFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace mirelta
