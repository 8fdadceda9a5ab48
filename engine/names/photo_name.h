#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelta {

/// The wildcard that every photo name matches, '??-??-?? ??.??.??*.jpg (the
/// escapes keep "??-" from reading as a trigraph): "?" stands for one character,
/// "*" for any run of characters, letters match regardless of case.
inline constexpr std::string_view kPhotoNamePattern = "'\?\?-\?\?-\?\? \?\?.\?\?.\?\?*.jpg";

/// Whether `name` matches `pattern` as a whole, with "?" and "*" as above
/// and ASCII letters compared regardless of case.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

/// Whether a bare file name matches the photo name pattern.
bool MatchesPhotoNamePattern(std::string_view name);

/// The number that a field's text stands for: decimal digits with an optional
/// sign, or hexadecimal digits after "$", "x" or "0x", after leading blanks;
/// nullopt for any other text.
std::optional<int> ParseIntegerText(std::string_view text);

/// The date stamp "20YY:MM:DD HH:MM:SS" for a photo name whose six fields
/// lie in their ranges, with every field copied as the name spells it;
/// nullopt for any other name.
std::optional<std::string> ParsePhotoName(std::string_view name);

}  // namespace mirelta
