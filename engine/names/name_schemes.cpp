/*
 * Recognises the date in a photo's file name and turns it into the tags to write. Make compiles
 * the user's patterns and the chosen schemes into rows; Read tries those rows in order and returns
 * the first match, with its clock and whether the file may be written; WriteForName then converts
 * that date into a DateWrite or says why it cannot. The order of the rows decides which reading
 * wins. Names without a time stay unwritable unless a time for them was given to Make.
 */
#include "engine/names/name_schemes.h"

#include <algorithm>
#include <array>

#include "engine/names/photo_name.h"
#include "engine/platform/platform.h"

namespace mirelta {
namespace {

constexpr NameClock kLocal = NameClock::kLocal;
constexpr NameClock kUtc = NameClock::kUtc;
constexpr NameClock kDateOnly = NameClock::kDateOnly;

/// The narrow no-break space that macOS puts before AM and PM.
#define MIRELTA_NNBSP "\xE2\x80\xAF"

struct Example {
  std::string_view scheme;
  std::string_view name;
};

// One sample name for each scheme of the table. A scheme added there needs an entry here, or
// NameSchemeExample returns an empty text for it.
constexpr std::array<Example, 13> kExamples = {{
    {"quobrin", "'10-03-27 14.05.09 Beach.jpg"},
    {"android", "IMG_20200101_120000.jpg"},
    {"pixel", "PXL_20200101_110000123.MP.jpg"},
    {"whatsapp", "IMG-20200101-WA0001.jpg"},
    {"whatsapp-desktop", "WhatsApp Image 2020-01-01 at 12.00.00.jpeg"},
    {"screenshot", "Screenshot_20200101-120000.jpg"},
    {"macos", "Screenshot 2020-01-01 at 9.12.10 PM.jpg"},
    {"gnome", "Screenshot from 2020-01-01 12-00-00.jpg"},
    {"windows", "WIN_20200101_12_00_00_Pro.jpg"},
    {"signal", "signal-2020-01-01-120000.jpg"},
    {"telegram", "photo_2020-01-01_12-00-00.jpg"},
    {"dji", "DJI_20200101120000_0001.jpg"},
    {"epoch", "FB_IMG_1577876400000.jpg"},
}};

/// Kinds of file whose name may give a moment but that a run does not
/// write; they are counted, so that none goes unnoticed.
constexpr std::array<std::string_view, 19> kOtherMedia = {
    "png", "heic", "heif", "avif", "webp", "gif", "dng", "tif", "tiff", "jxl",
    "mp4", "mov",  "m4v",  "3gp",  "mkv",  "webm", "avi", "mts", "bmp"};

// Changes A to Z alone, whatever the locale; bytes of UTF-8 characters stay as they are.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

/// Minutes of a fixed offset "+HH:MM" as ParseOffsetRule took it.
int OffsetMinutes(const std::string& fixed) {
  // The positions are read unchecked, so the text must already have the six-character form:
  // "+05:30" gives 5 * 60 + 30 = 330. "local" or an empty text must not come here.
  const int minutes = ((fixed[1] - '0') * 10 + (fixed[2] - '0')) * 60 + (fixed[4] - '0') * 10 + (fixed[5] - '0');
  return fixed[0] == '-' ? -minutes : minutes;
}

/// Seconds after midnight of "HH:MM:SS"; nothing for any other text.
std::optional<int> TimeOfDay(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  for (const std::size_t at : {0, 1, 3, 4, 6, 7}) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  const int second = (text[6] - '0') * 10 + (text[7] - '0');
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Ranges from 0 to 86399, so the result is always within one day; "12:00:00" gives 43200.
  return hour * 3600 + minute * 60 + second;
}

// Both sub-second tags get the same digits. A name without them adds no write, which leaves such
// tags in the photo untouched.
void AddSubsec(DateWrite& write, const NameDate& date) {
  if (date.subsec.empty()) return;
  write.push_back({DateTag::kSubSecOriginal, date.subsec});
  write.push_back({DateTag::kSubSecDigitized, date.subsec});
}

}  // namespace

// The order of the rows is the order in which Read tries them. Rows of one scheme must stay next
// to each other, as NameSchemeIds drops only neighbouring repeats.
const std::vector<NameSchemeRow>& NameSchemeTable() {
  // The 12-hour rows come before the 24-hour ones of the same scheme: a
  // 24-hour row would read "09.12.10 PM" as 09:12:10.
  static const std::vector<NameSchemeRow> table = {
      {"quobrin", "'%y-%m-%d %H.%M.%S*", kLocal},
      {"android", "IMG_%Y%m%d_%H%M%S*", kLocal},
      {"android", "MVIMG_%Y%m%d_%H%M%S*", kLocal},
      {"android", "PANO_%Y%m%d_%H%M%S*", kLocal},
      {"android", "%Y%m%d_%H%M%S*", kLocal},
      {"pixel", "PXL_%Y%m%d_%H%M%S%f*", kUtc},
      {"whatsapp", "IMG-%Y%m%d-WA%N*", kDateOnly},
      {"whatsapp-desktop", "WhatsApp Image %Y-%m-%d at %I.%M.%S %p*", kLocal},
      {"whatsapp-desktop", "WhatsApp Image %Y-%m-%d at %I.%M.%S" MIRELTA_NNBSP "%p*", kLocal},
      {"whatsapp-desktop", "WhatsApp Image %Y-%m-%d at %H.%M.%S*", kLocal},
      {"screenshot", "Screenshot_%Y%m%d-%H%M%S*", kLocal},
      {"screenshot", "Screenshot_%Y-%m-%d-%H-%M-%S*", kLocal},
      {"macos", "Screenshot %Y-%m-%d at %I.%M.%S %p*", kLocal},
      {"macos", "Screenshot %Y-%m-%d at %I.%M.%S" MIRELTA_NNBSP "%p*", kLocal},
      {"macos", "Screenshot %Y-%m-%d at %H.%M.%S*", kLocal},
      {"macos", "Screen Shot %Y-%m-%d at %I.%M.%S %p*", kLocal},
      {"macos", "Screen Shot %Y-%m-%d at %I.%M.%S" MIRELTA_NNBSP "%p*", kLocal},
      {"macos", "Screen Shot %Y-%m-%d at %H.%M.%S*", kLocal},
      {"gnome", "Screenshot from %Y-%m-%d %H-%M-%S*", kLocal},
      {"windows", "Screenshot %Y-%m-%d %H%M%S*", kLocal},
      {"windows", "WIN_%Y%m%d_%H_%M_%S_Pro*", kLocal},
      {"windows", "WP_%Y%m%d_%H_%M_%S_Pro*", kLocal},
      {"signal", "signal-%Y-%m-%d-%H%M%S*", kLocal},
      {"signal", "signal-%Y-%m-%d-%H-%M-%S-%f*", kLocal},
      {"telegram", "photo_%Y-%m-%d_%H-%M-%S*", kLocal},
      {"dji", "DJI_%Y%m%d%H%M%S_%N*", kLocal},
      {"epoch", "FB_IMG_%E*", kUtc},
      {"epoch", "mmexport%E*", kUtc},
  };
  return table;
}

#undef MIRELTA_NNBSP

std::vector<std::string_view> NameSchemeIds() {
  std::vector<std::string_view> ids;
  for (const NameSchemeRow& row : NameSchemeTable()) {
    if (ids.empty() || ids.back() != row.scheme) ids.push_back(row.scheme);
  }
  return ids;
}

std::string_view NameSchemeExample(std::string_view scheme) {
  for (const Example& example : kExamples) {
    if (example.scheme == scheme) return example.name;
  }
  return {};
}

NameReader::NameReader() = default;

// Gives nothing and sets `error` at the first bad pattern, scheme or time; on success `error` is
// left alone. Patterns are compiled before the schemes, and Read relies on their rows standing
// first.
std::optional<NameReader> NameReader::Make(const std::vector<std::string>& schemes,
                                           const std::vector<std::string>& patterns,
                                           const std::optional<std::string>& date_only, std::string& error) {
  NameReader reader;
  for (const std::string& pattern : patterns) {
    std::string text = pattern;
    // A template of the whole name: its extension is the photo's own.
    for (const char* extension : {".jpg", ".jpeg"}) {
      const std::size_t size = std::string_view(extension).size();
      // Read matches against the name without its extension, so a pattern that kept ".jpg" would
      // look for it in the stem. The strict size test leaves a pattern that is nothing but an
      // extension as it is.
      if (text.size() > size && LowerAscii(text.substr(text.size() - size)) == extension) {
        text.resize(text.size() - size);
        break;
      }
    }
    std::string why;
    std::optional<NameTemplate> compiled = NameTemplate::Compile(text, why);
    if (!compiled) {
      error = "the name pattern '" + pattern + "' is no template: " + why;
      return std::nullopt;
    }
    const NameClock clock = compiled->FieldClock();
    reader.rows_.push_back({std::move(*compiled), clock, "pattern"});
  }
  const std::vector<std::string_view> ids = NameSchemeIds();
  std::vector<std::string_view> chosen;
  for (const std::string& scheme : schemes) {
    if (scheme == "all") {
      // "all" replaces what was chosen so far. Schemes named after it are added again, which does
      // no harm, since the loop over the table takes each row once.
      chosen = ids;
      continue;
    }
    if (std::find(ids.begin(), ids.end(), scheme) == ids.end()) {
      error = "no name scheme is called '" + scheme + "' (--list-names lists them)";
      return std::nullopt;
    }
    chosen.push_back(*std::find(ids.begin(), ids.end(), scheme));
  }
  reader.quobrin_ = std::find(chosen.begin(), chosen.end(), "quobrin") != chosen.end();
  // Walking the table rather than the user's list keeps the table's precedence, whatever order the
  // schemes were named in. The quobrin row is left out because Read handles that scheme with the
  // photo name parser instead of a template.
  for (const NameSchemeRow& row : NameSchemeTable()) {
    if (row.scheme == "quobrin" || std::find(chosen.begin(), chosen.end(), row.scheme) == chosen.end()) continue;
    std::string why;
    std::optional<NameTemplate> compiled = NameTemplate::Compile(row.text, why);
    if (!compiled) {
      error = "the template of " + std::string(row.scheme) + " is none: " + why;
      return std::nullopt;
    }
    reader.rows_.push_back({std::move(*compiled), row.clock, row.scheme});
  }
  if (date_only) {
    const std::optional<int> seconds = TimeOfDay(*date_only);
    if (!seconds) {
      error = "the time of date-only names must be HH:MM:SS (from 00:00:00 to 23:59:59), not '" + *date_only + "'";
      return std::nullopt;
    }
    // Zero is a real value here, midnight, so Read tests for `>= 0` to learn whether a time was
    // given.
    reader.date_only_ = *seconds;
  }
  return reader;
}

std::optional<NameDate> NameReader::Read(std::string_view name) const {
  // The last dot counts, so "PXL_20200101_110000123.MP.jpg" has the extension "jpg" and keeps
  // ".MP" in its stem.
  const std::size_t dot = name.rfind('.');
  // No extension of a photo or another medium has more than four letters.
  if (dot == std::string_view::npos || name.size() - dot - 1 > 4) return std::nullopt;
  const std::string_view stem = name.substr(0, dot);
  // The length test above keeps the extension within these four bytes. A name that ends in a dot
  // has an empty extension, which matches no known kind and is refused below.
  char lower[4];
  const std::size_t length = name.size() - dot - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[dot + 1 + i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view extension(lower, length);
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  if (!jpeg && std::find(kOtherMedia.begin(), kOtherMedia.end(), extension) == kOtherMedia.end()) {
    return std::nullopt;
  }
  // Completes a match with what the row knows. Other media get their date too, but are marked as
  // not writable.
  const auto finish = [&](NameDate date, const Row& row) {
    date.clock = row.clock;
    date.scheme = row.scheme;
    date.writable = jpeg;
    // With 12:00:00 given, counter 1 makes 43201 seconds and so 12:00:01. A sum of 86400 or more
    // would slip into the next day, so such a photo stays date-only and WriteForName refuses it.
    if (date.clock == NameClock::kDateOnly && date_only_ >= 0 && date_only_ + date.counter < 86400) {
      // The counter in seconds keeps the photos of a day in their order.
      const int at = date_only_ + date.counter;
      date.stamp = StampOfSeconds(*SecondsOfStamp(date.stamp + " 00:00:00") + at);
      date.clock = NameClock::kLocal;
    }
    return date;
  };
  // Shared by both loops: the first stops at the first row that is no pattern, and the second goes
  // on from there. Quobrin's rule thus ranks after the user's patterns and before the other
  // schemes.
  std::size_t row = 0;
  // The user's patterns come first, then the table's rows.
  for (; row < rows_.size() && rows_[row].scheme == "pattern"; ++row) {
    if (std::optional<NameDate> date = rows_[row].name.Read(stem)) return finish(std::move(*date), rows_[row]);
  }
  if (quobrin_) {
    // Quobrin's rule reads the whole name; it writes .jpg alone.
    const bool photo = extension == "jpg";
    // Another medium is tested as if it were a .jpg, so that its date is still recognised. This
    // string must outlive `whole`, which may point into it.
    const std::string as_photo = photo ? std::string() : std::string(stem) + ".jpg";
    const std::string_view whole = photo ? name : std::string_view(as_photo);
    if (MatchesPhotoNamePattern(whole)) {
      // A name of the right shape whose date does not parse is not given up; the remaining rows
      // may still read it.
      if (std::optional<std::string> stamp = ParsePhotoName(whole)) {
        NameDate date;
        date.stamp = std::move(*stamp);
        date.scheme = "quobrin";
        date.writable = photo;
        return date;
      }
    }
  }
  for (; row < rows_.size(); ++row) {
    if (std::optional<NameDate> date = rows_[row].name.Read(stem)) return finish(std::move(*date), rows_[row]);
  }
  return std::nullopt;
}

// Splits at commas without trimming blanks or checking the names, which Make does. An empty text,
// two commas in a row and a comma at the end each count as an empty entry and fail.
std::optional<std::vector<std::string>> ParseNameList(std::string_view text, std::string& error) {
  std::vector<std::string> schemes;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view id = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (id.empty()) {
      error = "the list of name schemes has an empty entry: '" + std::string(text) + "'";
      return std::nullopt;
    }
    schemes.emplace_back(id);
    if (comma == std::string_view::npos) return schemes;
    start = comma + 1;
  }
}

std::optional<DateWrite> WriteForName(const Platform& platform, const NameDate& date, const OffsetRule& rule,
                                      std::string& problem, const LogMessages& messages) {
  if (date.clock == NameClock::kDateOnly) {
    problem = messages.date_only_name;
    return std::nullopt;
  }
  // The stamp is already the local time, so it is written unchanged and the rule decides about the
  // offsets alone.
  if (date.clock == NameClock::kLocal) {
    std::optional<DateWrite> write = StampWrite(platform, date.stamp, rule);
    if (!write) {
      problem = Filled(messages.no_offset_at, {date.stamp});
      return std::nullopt;
    }
    AddSubsec(*write, date);
    return write;
  }
  // A UTC stamp has to be moved to local time, so an offset is needed even where the rule sets
  // none. In that case, as with the local rule, the system's offset at that instant is used, and
  // the offset tags are written too.
  const std::optional<std::int64_t> seconds = SecondsOfStamp(date.stamp);
  std::optional<int> offset;
  if (seconds && rule.kind == OffsetRule::Kind::kFixed) {
    offset = OffsetMinutes(rule.fixed);
  } else if (seconds) {
    offset = platform.UtcOffsetAtInstant(*seconds);
  }
  if (!offset) {
    problem = Filled(messages.no_offset_at_utc, {date.stamp});
    return std::nullopt;
  }
  // With 2020:01:01 11:00:00 and an offset of 60 minutes, 3600 seconds are added and the stamp
  // becomes 12:00:00 with "+01:00". Working in seconds carries over midnight and the ends of
  // months.
  const std::string local = StampOfSeconds(*seconds + *offset * 60LL);
  const std::string offset_text = OffsetText(*offset);
  // The overload without a rule is used because the offset is already known from the instant. A
  // second lookup by local time would be ambiguous in the hour that repeats when clocks go back.
  DateWrite write = StampWrite(local);
  write.push_back({DateTag::kOffsetOriginal, offset_text});
  write.push_back({DateTag::kOffsetDigitized, offset_text});
  AddSubsec(write, date);
  return write;
}

}  // namespace mirelta
