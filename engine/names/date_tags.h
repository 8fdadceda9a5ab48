#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelta {

class Platform;

/// The date tags that a run writes into a photo.
enum class DateTag : std::size_t {
  kOriginal,
  kDigitized,
  kOffsetOriginal,
  kOffsetDigitized,
  kSubSecOriginal,   ///< the milliseconds of a name that gives them
  kSubSecDigitized,
};
inline constexpr std::size_t kDateTagCount = 6;
inline constexpr std::array<DateTag, kDateTagCount> kDateTags = {
    DateTag::kOriginal,       DateTag::kDigitized,      DateTag::kOffsetOriginal,
    DateTag::kOffsetDigitized, DateTag::kSubSecOriginal, DateTag::kSubSecDigitized};

/// The tag's key, as libexiv2 and the tool name it ("Exif.Photo.DateTimeOriginal").
std::string_view DateTagKey(DateTag tag);

/// The text of each date tag of one photo, by DateTag: its bytes without
/// the one terminating null; nothing where the photo has no such tag.
using DateValues = std::array<std::optional<std::string>, kDateTagCount>;

inline const std::optional<std::string>& ValueOf(const DateValues& values, DateTag tag) {
  return values[static_cast<std::size_t>(tag)];
}

/// One tag that a run writes: set to `value`, or removed where it has none.
struct TagWrite {
  DateTag tag;
  std::optional<std::string> value;
  /// Whether the photo holds the tag with another type than text (Ascii):
  /// the tool's plain "set" would keep that type, so the write names it.
  bool retyped = false;
};

/// What a run writes into one photo, tag by tag; the photo's other tags stay.
using DateWrite = std::vector<TagWrite>;

/// Whether the photo's tags `values` are already what `write` makes them.
bool AlreadyWritten(const DateValues& values, const DateWrite& write);

/// `values` as `write` leaves them.
DateValues Applied(DateValues values, const DateWrite& write);

/// How a run sets the photos' time-zone offsets.
struct OffsetRule {
  enum class Kind {
    kNone,   ///< the offset tags are left as they are
    kFixed,  ///< both offsets are `fixed`
    kLocal,  ///< both offsets are the system time zone's at each photo's moment
  };
  Kind kind = Kind::kNone;
  std::string fixed;
};

/// Reads "+HH:MM" or "-HH:MM" (from -12:00 to +14:00, minutes below 60) or
/// "local"; nothing for any other text.
std::optional<OffsetRule> ParseOffsetRule(std::string_view text);

/// An offset from UTC in minutes as the offset tags write it: "+02:00", "-09:30".
std::string OffsetText(int minutes);

/// The write that stamps a photo: both dates `stamp` ("2010:03:27 14:05:09")
/// and, as `rule` says, both offsets. Nothing where the rule takes the
/// system's offset and the system cannot tell it at that moment.
std::optional<DateWrite> StampWrite(const Platform& platform, const std::string& stamp, const OffsetRule& rule);

/// The write of both dates `stamp` alone.
DateWrite StampWrite(const std::string& stamp);

/// The date and, where the write sets them, the milliseconds and the offset
/// that `write` gives a photo, as a dry run shows it: "2010:03:27 14:05:09",
/// "2010:03:27 14:05:09 +02:00", "2020:01:01 12:00:00.123 +01:00".
std::string StampShown(const DateWrite& write);

}  // namespace mirelta
