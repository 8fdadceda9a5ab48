// Any bytes as a bare file name. For every input the name rule gives an
// answer without reading past the name, a name outside the pattern is never
// stamped, and every stamp is "20" and the name's own bytes at the six field
// positions, 19 bytes for a name that the walk stamps.

#include "engine/names/photo_name.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Require(bool holds, const char* what, std::string_view name) {
  if (holds) return;
  std::fprintf(stderr, "photo name rule broken: %s, for the %zu-byte name [%.*s]\n", what, name.size(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// The pattern '??-??-?? ??.??.??*.jpg written out by position: 18 fixed
/// characters, anything, then ".jpg" in any case.
bool HasThePatternsShape(std::string_view name) {
  if (name.size() < 22) return false;
  if (name[0] != '\'' || name[3] != '-' || name[6] != '-' || name[9] != ' ' || name[12] != '.' ||
      name[15] != '.') {
    return false;
  }
  const std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && LowerAscii(end[1]) == 'j' && LowerAscii(end[2]) == 'p' && LowerAscii(end[3]) == 'g';
}

struct Field {
  std::size_t offset;  // 0-based
  int low;
  int high;
};

// Year, month, day, hour, minute, second.
constexpr std::array<Field, 6> kFields = {
    {{1, 0, 99}, {4, 1, 12}, {7, 1, 31}, {10, 0, 23}, {13, 0, 59}, {16, 0, 59}}};

/// The bytes at a field's position, as many of its two as the name has.
std::string_view FieldBytes(std::string_view name, const Field& field) {
  return field.offset < name.size() ? name.substr(field.offset, 2) : std::string_view();
}

std::string StampOfFields(std::string_view name) {
  const auto f = [&](std::size_t i) { return std::string(FieldBytes(name, kFields[i])); };
  return "20" + f(0) + ":" + f(1) + ":" + f(2) + " " + f(3) + ":" + f(4) + ":" + f(5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes, with no terminator after them: a read past the
  // name's end is a read past the buffer.
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  // The walk stamps only names that match, so matching exactly the names of
  // the pattern's shape is what keeps every other name unstamped.
  const bool matches = mirelta::MatchesPhotoNamePattern(name);
  Require(matches == HasThePatternsShape(name), "the wildcard match differs from the pattern's shape", name);

  const std::optional<std::string> stamp = mirelta::ParsePhotoName(name);
  if (!stamp) return 0;
  Require(*stamp == StampOfFields(name), "the stamp is not built from the field bytes", name);
  for (const Field& field : kFields) {
    const std::optional<int> value = mirelta::ParseIntegerText(FieldBytes(name, field));
    Require(value && *value >= field.low && *value <= field.high, "a stamped field lies outside its range", name);
  }

  // What the walk stamps: a name that matches the pattern and parses.
  if (matches) Require(stamp->size() == 19, "a stamped name's stamp is not 19 bytes", name);
  return 0;
}
