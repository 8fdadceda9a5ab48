#include "engine/names/photo_name.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirelta {
namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = LowerAscii(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

/// The value of a run of digits in `base`, or nullopt when the run is empty
/// or holds anything else.
std::optional<int> ParseDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  // 64 bits on every platform (a long has 32 on Windows), so that one more
  // digit never overflows before the check.
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0x7fffffff) return std::nullopt;
  }
  return static_cast<int>(value);
}

struct NameField {
  std::size_t position;  // 1-based, as the name's characters are counted
  int low;
  int high;
};

constexpr std::array<NameField, 6> kNameFields = {{
    {2, 0, 99},   // year
    {5, 1, 12},   // month
    {8, 1, 31},   // day
    {11, 0, 23},  // hour
    {14, 0, 59},  // minute
    {17, 0, 59},  // second
}};

/// The two characters of a field, or fewer where the name is shorter.
std::string_view FieldText(std::string_view name, const NameField& field) {
  const std::size_t start = field.position - 1;
  if (start >= name.size()) return {};
  return name.substr(start, 2);
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // pattern position after the last "*"
  std::size_t star_name = 0;                  // name position that "*" stands at
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchesPhotoNamePattern(std::string_view name) {
  return MatchesWildcard(kPhotoNamePattern, name);
}

std::optional<int> ParseIntegerText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);

  if (text[0] == '+' || text[0] == '-') {
    const std::optional<int> value = ParseDigits(text.substr(1), 10);
    if (!value) return std::nullopt;
    return text[0] == '-' ? -*value : *value;
  }
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    return ParseDigits(text.substr(1), 16);
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseDigits(text.substr(2), 16);
  }
  return ParseDigits(text, 10);
}

std::optional<std::string> ParsePhotoName(std::string_view name) {
  for (const NameField& field : kNameFields) {
    const std::optional<int> value = ParseIntegerText(FieldText(name, field));
    if (!value || *value < field.low || *value > field.high) return std::nullopt;
  }
  const auto field = [&](std::size_t index) { return FieldText(name, kNameFields[index]); };
  std::string stamp;
  stamp.reserve(19);
  stamp.append("20").append(field(0)).append(":").append(field(1)).append(":");
  stamp.append(field(2)).append(" ").append(field(3)).append(":");
  stamp.append(field(4)).append(":").append(field(5));
  return stamp;
}

}  // namespace mirelta
