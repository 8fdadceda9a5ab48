#pragma once

#include <string>
#include <string_view>

namespace mirelta::testing {

/// The value that a tool argument sets DateTimeOriginal to, without a type
/// and quotes ("-Mset Exif.Photo.DateTimeOriginal Ascii \"...\""); empty
/// where it sets no such tag. The fake tool sees only a copy's name: the
/// stamp tells the photos apart.
inline std::string StampOfArgument(std::string_view argument) {
  constexpr std::string_view key = "-Mset Exif.Photo.DateTimeOriginal ";
  if (argument.substr(0, key.size()) != key) return {};
  std::string_view value = argument.substr(key.size());
  if (value.substr(0, 6) == "Ascii ") value.remove_prefix(6);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace mirelta::testing
