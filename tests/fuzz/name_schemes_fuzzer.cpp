// Any bytes as a bare file name, read by every name scheme; where the bytes
// hold a line break, what stands before it is a template of the user's own
// and what follows the name. For every input the reading ends without
// reading past the name, every moment read is a real one of 1970 to 2099 in
// its form, and Quobrin's names alone read exactly as Quobrin's rule has
// always read them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/names/name_schemes.h"
#include "engine/names/name_template.h"
#include "engine/names/photo_name.h"

namespace {

void Require(bool holds, const char* what, std::string_view name) {
  if (holds) return;
  std::fprintf(stderr, "name schemes broken: %s, for the %zu-byte name [%.*s]\n", what, name.size(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

bool Digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// What every moment a reader gives must be.
void CheckMoment(const mirelta::NameDate& date, std::string_view name) {
  Require(date.subsec.empty() || (date.subsec.size() == 3 && Digits(date.subsec)), "milliseconds not three digits",
          name);
  if (date.clock == mirelta::NameClock::kDateOnly) {
    Require(date.stamp.size() == 10, "a date-only stamp is not YYYY:MM:DD", name);
    return;
  }
  if (date.scheme == "quobrin") return;  // copied as the name spells it
  const std::optional<std::int64_t> seconds = mirelta::SecondsOfStamp(date.stamp);
  Require(seconds.has_value(), "a stamp is not YYYY:MM:DD HH:MM:SS", name);
  Require(mirelta::StampOfSeconds(*seconds) == date.stamp, "a stamp is no real moment", name);
  Require(date.stamp >= "1970" && date.stamp < "2100", "a year outside 1970 to 2099", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes, with no terminator after them.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::optional<mirelta::NameReader> all = [] {
    std::string error;
    return mirelta::NameReader::Make({"all"}, {}, std::string("12:00:00"), error);
  }();
  Require(all.has_value(), "the table does not compile", input);

  const std::size_t line_break = input.find('\n');
  if (line_break != std::string_view::npos) {
    const std::string_view name = input.substr(line_break + 1);
    std::string error;
    const std::optional<mirelta::NameReader> own =
        mirelta::NameReader::Make({"quobrin"}, {std::string(input.substr(0, line_break))}, std::nullopt, error);
    Require(own.has_value() || !error.empty(), "a template refused without a reason", input);
    if (own) {
      if (const std::optional<mirelta::NameDate> date = own->Read(name)) CheckMoment(*date, name);
    }
    return 0;
  }

  const std::string_view name = input;
  if (const std::optional<mirelta::NameDate> date = all->Read(name)) CheckMoment(*date, name);

  // Quobrin's names alone: a written photo exactly where its rule says so,
  // with its stamp.
  const std::optional<mirelta::NameDate> quobrin = mirelta::NameReader().Read(name);
  const std::optional<std::string> stamp =
      mirelta::MatchesPhotoNamePattern(name) ? mirelta::ParsePhotoName(name) : std::nullopt;
  const bool written = quobrin && quobrin->writable;
  Require(written == stamp.has_value(), "Quobrin's names read otherwise than by its rule", name);
  if (written) Require(quobrin->stamp == *stamp, "a Quobrin stamp differs from its rule's", name);
  return 0;
}
