/*
 * Builds and compares the sets of date tags that a run writes into a photo. A stamp text and an
 * offset rule become a list of tag writes, which can then be checked against the photo's present
 * values, applied to them in memory, or shown as text. An offset that follows the system's zone is
 * looked up for the stamp's own moment, so summer and winter photos can differ.
 */
#include "engine/names/date_tags.h"

#include "engine/names/photo_name.h"
#include "engine/platform/platform.h"

namespace mirelta {

std::string_view DateTagKey(DateTag tag) {
  switch (tag) {
    case DateTag::kOriginal:
      return "Exif.Photo.DateTimeOriginal";
    case DateTag::kDigitized:
      return "Exif.Photo.DateTimeDigitized";
    case DateTag::kOffsetOriginal:
      return "Exif.Photo.OffsetTimeOriginal";
    case DateTag::kOffsetDigitized:
      return "Exif.Photo.OffsetTimeDigitized";
    case DateTag::kSubSecOriginal:
      return "Exif.Photo.SubSecTimeOriginal";
    case DateTag::kSubSecDigitized:
      return "Exif.Photo.SubSecTimeDigitized";
  }
  return {};
}

bool AlreadyWritten(const DateValues& values, const DateWrite& write) {
  for (const TagWrite& tag : write) {
    // The optionals are compared whole, so a removal counts as done only where the tag is absent;
    // an empty text is not the same as no tag.
    if (ValueOf(values, tag.tag) != tag.value) return false;
  }
  return true;
}

DateValues Applied(DateValues values, const DateWrite& write) {
  for (const TagWrite& tag : write) values[static_cast<std::size_t>(tag.tag)] = tag.value;
  return values;
}

namespace {

/// Two digits at `at` of `text`; nothing where there are none.
std::optional<int> TwoDigits(std::string_view text, std::size_t at) {
  if (text.size() < at + 2) return std::nullopt;
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

/// The moment of a stamp "YYYY:MM:DD HH:MM:SS": the numbers of its fields,
/// each spelled as a photo's name may spell it (" 9", "+9", "x9", "09").
std::optional<LocalTime> MomentOf(std::string_view stamp) {
  if (stamp.size() != 19) return std::nullopt;
  // The separators are not checked here, only the length and the numbers. The century must be two
  // plain digits, while the other fields go through the more lenient parser.
  const auto field = [stamp](std::size_t at) { return ParseIntegerText(stamp.substr(at, 2)); };
  const std::optional<int> century = TwoDigits(stamp, 0);
  const std::optional<int> year = field(2);
  const std::optional<int> month = field(5);
  const std::optional<int> day = field(8);
  const std::optional<int> hour = field(11);
  const std::optional<int> minute = field(14);
  const std::optional<int> second = field(17);
  if (!century || !year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return LocalTime{*century * 100 + *year, *month, *day, *hour, *minute, *second};
}

}  // namespace

std::optional<OffsetRule> ParseOffsetRule(std::string_view text) {
  if (text == "local") return OffsetRule{OffsetRule::Kind::kLocal, {}};
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
  const std::optional<int> hours = TwoDigits(text, 1);
  const std::optional<int> minutes = TwoDigits(text, 4);
  if (!hours || !minutes || *minutes > 59) return std::nullopt;
  const int total = *hours * 60 + *minutes;
  // The limits differ by sign and are compared in minutes: "+14:00" is 840 and passes, "+14:01" is
  // 841 and does not, and "-12:00" is the last on the other side.
  if (text[0] == '+' ? total > 14 * 60 : total > 12 * 60) return std::nullopt;
  return OffsetRule{OffsetRule::Kind::kFixed, std::string(text)};
}

// The digits are taken from the size without its sign: -570 gives 0, 9, 3 and 0, so "-09:30". The
// hours have room for two digits.
std::string OffsetText(int minutes) {
  const char sign = minutes < 0 ? '-' : '+';
  const int size = minutes < 0 ? -minutes : minutes;
  std::string text(1, sign);
  text += static_cast<char>('0' + size / 600);
  text += static_cast<char>('0' + size / 60 % 10);
  text += ':';
  text += static_cast<char>('0' + size % 60 / 10);
  text += static_cast<char>('0' + size % 10);
  return text;
}

DateWrite StampWrite(const std::string& stamp) {
  return {{DateTag::kOriginal, stamp}, {DateTag::kDigitized, stamp}};
}

std::optional<DateWrite> StampWrite(const Platform& platform, const std::string& stamp, const OffsetRule& rule) {
  DateWrite write = StampWrite(stamp);
  std::string offset = rule.fixed;
  // Without a rule no offset tag enters the write, so the photo's own offsets are neither set nor
  // removed.
  if (rule.kind == OffsetRule::Kind::kNone) return write;
  if (rule.kind == OffsetRule::Kind::kLocal) {
    const std::optional<LocalTime> moment = MomentOf(stamp);
    const std::optional<int> minutes = moment ? platform.UtcOffsetAt(*moment) : std::nullopt;
    // Failing here keeps a photo from getting its dates without the offsets that the rule asks
    // for.
    if (!minutes) return std::nullopt;
    offset = OffsetText(*minutes);
  }
  write.push_back({DateTag::kOffsetOriginal, offset});
  write.push_back({DateTag::kOffsetDigitized, offset});
  return write;
}

// The parts are collected first and joined at the end, so the order of the tags in the write does
// not matter. Only the "original" tags are read, and a removed tag shows nothing.
std::string StampShown(const DateWrite& write) {
  std::string shown;
  std::string subsec;
  std::string offset;
  for (const TagWrite& tag : write) {
    if (tag.tag == DateTag::kOriginal && tag.value) shown = *tag.value;
    if (tag.tag == DateTag::kSubSecOriginal && tag.value) subsec = "." + *tag.value;
    if (tag.tag == DateTag::kOffsetOriginal && tag.value) offset = " " + *tag.value;
  }
  return shown + subsec + offset;
}

}  // namespace mirelta
