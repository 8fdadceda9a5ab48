#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/names/date_tags.h"
#include "engine/names/name_template.h"

namespace mirelta {

class Platform;

/// One row of the table of name schemes: a template and the clock its
/// moments are on.
struct NameSchemeRow {
  std::string_view scheme;  ///< the scheme's id ("android")
  std::string_view text;    ///< the template of the name without its extension
  NameClock clock;
};

/// The rows of every built-in scheme, in the order in which they are tried:
/// a name that two rows read is read by the first. The "quobrin" row is
/// Quobrin's own rule (MatchesPhotoNamePattern, ParsePhotoName); its
/// template is shown, never matched.
const std::vector<NameSchemeRow>& NameSchemeTable();

/// The ids of the built-in schemes, in the table's order.
std::vector<std::string_view> NameSchemeIds();

/// One example name of the scheme `scheme`.
std::string_view NameSchemeExample(std::string_view scheme);

/// Reads the moment in a file's name, by Quobrin's rule and the templates
/// of the schemes chosen.
class NameReader {
 public:
  /// Reads Quobrin's names alone, as a run always has.
  NameReader();

  /// Reads by `schemes` (ids of the table, "all" for every one; "quobrin" by
  /// default), after the user's `patterns` (templates on the local clock),
  /// stamping date-only names at `date_only` ("HH:MM:SS") plus their counter
  /// in seconds, where given. Nothing, with `error` saying why, for an
  /// unknown id, a pattern that is no template, or a time that is none.
  static std::optional<NameReader> Make(const std::vector<std::string>& schemes,
                                        const std::vector<std::string>& patterns,
                                        const std::optional<std::string>& date_only, std::string& error);

  /// The moment that the bare file name `name` gives, with whether the file
  /// is one a run writes; nothing for a name of no chosen scheme.
  std::optional<NameDate> Read(std::string_view name) const;

 private:
  struct Row {
    NameTemplate name;
    NameClock clock;
    std::string_view scheme;
  };

  bool quobrin_ = true;
  std::vector<Row> rows_;
  /// Seconds after midnight at which date-only names are stamped; -1: not at all.
  int date_only_ = -1;
};

/// Reads a list of scheme ids as --names gives it: "quobrin", "all",
/// "pixel,android"; nothing, with `error` saying why, for an empty one.
std::optional<std::vector<std::string>> ParseNameList(std::string_view text, std::string& error);

/// The write that stamps a photo with the moment its name gives: both dates
/// and as `rule` says both offsets, for a name on the local clock; for one
/// in UTC the moment on the local clock (of the fixed offset where `rule`
/// gives one, else of the system's time zone at that moment) with both
/// offsets; and where the name gives milliseconds, both sub-second tags.
/// Nothing, with `problem` worded for a photo's line ("the system cannot
/// tell ...", in the language of `messages`), where the offset cannot be
/// told.
std::optional<DateWrite> WriteForName(const Platform& platform, const NameDate& date, const OffsetRule& rule,
                                      std::string& problem, const LogMessages& messages = EnglishLogMessages());

}  // namespace mirelta
