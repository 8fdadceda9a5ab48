/*
 * Turns name templates into lists of elements and uses them to read a date, or a date and time,
 * out of a file name's stem, with the calendar arithmetic that needs. Compile splits the text and
 * accepts only sets of fields that make up a moment, so the later steps can rely on that. Read
 * tests the leading literals, then Match walks the elements, trying places for each star and
 * gathering numbers in a Fields object that lives for one call. Valid has the last word: it checks
 * the ranges and writes the stamp, and its refusal sends Match on to the next place.
 */
#include "engine/names/name_template.h"

#include <cstdio>

namespace mirelta {
namespace {

// Bytes outside A to Z pass through unchanged, whatever the locale, so accented letters match only
// when spelled the same.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The fields of the language and how many digits each takes (%I: up to two).
int FieldWidth(char field) {
  // A width of 0 doubles as "no such field", which is how Compile refuses unknown letters.
  switch (field) {
    case 'Y':
    case 'N':
      return 4;
    case 'f':
      return 3;
    case 'E':
      return 13;
    case 'y':
    case 'm':
    case 'd':
    case 'H':
    case 'I':
    case 'M':
    case 'S':
    case 'p':
      return 2;
    default:
      return 0;
  }
}

/// The value of `width` digits at `at`; -1 where they are not all digits.
std::int64_t DigitsAt(std::string_view text, std::size_t at, int width) {
  // The length is tested first, so the loop never reads past the end. Digits cannot give a
  // negative value, which leaves -1 free to mean failure; the widest field, 13 digits, fits 64
  // bits with ease.
  if (text.size() < at + static_cast<std::size_t>(width)) return -1;
  std::int64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[at + static_cast<std::size_t>(i)];
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Keeps only the last two digits, so a year takes two calls: 2024 goes in as 20, then 24. The
// value must not be negative.
void AppendTwo(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

// What one match has gathered so far; -1 marks a field that was not read. Places tried in vain
// leave their values behind, which does no harm: a full match passes through every field of the
// template and overwrites them.
struct NameTemplate::Fields {
  int year = -1;
  int month = -1;
  int day = -1;
  int hour = -1;
  int hour12 = -1;
  int minute = -1;
  int second = -1;
  int millis = -1;
  int pm = -1;
  int counter = -1;
  std::int64_t epoch_ms = -1;
  /// How many places the stars may still try: a template of many stars
  /// would otherwise try every way of laying them over a long name.
  int tries_left = 100000;
};

// The month is checked before it indexes the table. 2000 is a leap year through the 400 rule,
// while 2100 is not, so 29 February 2100 is refused.
bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Days counted in eras of 400 years, with the year starting in March.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // March counts as month 0 and February as 11, which puts the leap day at the year's end, where
  // it moves no other month. January is 10: (153 * 10 + 2) / 5 gives 306 days before it.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, so that
  // 1970-01-01 itself gives 0.
  return era * 146097 + day_of_era - 719468;
}

std::string StampOfSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // The remainder takes the sign of the dividend. For -1 second, days is 0 and rest -1; this makes
  // them -1 and 86399, the last second of 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 is 145999, year 399, where 146000 would give 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula of DaysFromCivil: day 306 gives 10, which is January, and the year
  // then goes up by one because January and February belong to the next calendar year.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  std::string stamp;
  stamp.reserve(19);
  AppendTwo(stamp, year / 100);
  AppendTwo(stamp, year % 100);
  stamp.push_back(':');
  AppendTwo(stamp, month);
  stamp.push_back(':');
  AppendTwo(stamp, day);
  stamp.push_back(' ');
  AppendTwo(stamp, static_cast<int>(rest / 3600));
  stamp.push_back(':');
  AppendTwo(stamp, static_cast<int>(rest / 60 % 60));
  stamp.push_back(':');
  AppendTwo(stamp, static_cast<int>(rest % 60));
  return stamp;
}

std::optional<std::int64_t> SecondsOfStamp(std::string_view stamp) {
  // The size test must come first, since the others index up to 16.
  if (stamp.size() != 19 || stamp[4] != ':' || stamp[7] != ':' || stamp[10] != ' ' || stamp[13] != ':' ||
      stamp[16] != ':') {
    return std::nullopt;
  }
  const std::int64_t year = DigitsAt(stamp, 0, 4);
  const std::int64_t month = DigitsAt(stamp, 5, 2);
  const std::int64_t day = DigitsAt(stamp, 8, 2);
  const std::int64_t hour = DigitsAt(stamp, 11, 2);
  const std::int64_t minute = DigitsAt(stamp, 14, 2);
  const std::int64_t second = DigitsAt(stamp, 17, 2);
  // Only digits are asked for here, not ranges: hour 24 counts as 00 of the next day.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  return DaysFromCivil(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

std::optional<NameTemplate> NameTemplate::Compile(std::string_view text, std::string& error) {
  NameTemplate compiled;
  compiled.text_ = std::string(text);
  // The letters of the fields met so far. It catches repeats, and the checks after the loop work
  // from it alone.
  std::string seen;
  // True until the first field, star or '?'. Literals met while it holds also go into prefix_,
  // which Read compares before anything else.
  bool literal_run = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 1 == text.size()) {
        error = "the template ends in a lone '%'";
        return std::nullopt;
      }
      const char field = text[++i];
      if (field == '%') {
        compiled.elements_.push_back({Kind::kLiteral, '%'});
        if (literal_run) compiled.prefix_.push_back('%');
        continue;
      }
      if (FieldWidth(field) == 0) {
        error = std::string("'%") + field + "' is no field of a template (%Y %y %m %d %H %I %M %S %f %p %E %N)";
        return std::nullopt;
      }
      if (seen.find(field) != std::string::npos) {
        error = std::string("the template holds '%") + field + "' twice";
        return std::nullopt;
      }
      seen.push_back(field);
      // Overwritten at each field, so it ends as the index of the last one, where Match looks for
      // a digit too many.
      compiled.last_field_ = compiled.elements_.size();
      compiled.elements_.push_back({Kind::kField, field});
      literal_run = false;
    } else if (c == '*') {
      // Two stars in a row match what one does.
      if (compiled.elements_.empty() || compiled.elements_.back().kind != Kind::kAnyRun) {
        compiled.elements_.push_back({Kind::kAnyRun, c});
      }
      literal_run = false;
    } else if (c == '?') {
      compiled.elements_.push_back({Kind::kAnyOne, c});
      literal_run = false;
    } else {
      // Lowered once here, so that matching has to lower only the name's character.
      compiled.elements_.push_back({Kind::kLiteral, LowerAscii(c)});
      if (literal_run) compiled.prefix_.push_back(LowerAscii(c));
    }
  }
  const auto has = [&](char field) { return seen.find(field) != std::string::npos; };
  const bool has_year = has('Y') || has('y');
  const bool has_hour = has('H') || has('I');
  const bool any_time = has_hour || has('M') || has('S') || has('f') || has('p');
  // Settled before the other rules, because %E needs no year, month or day and would fail them.
  if (has('E')) {
    if (has_year || has('m') || has('d') || any_time) {
      error = "%E gives the whole moment: the template takes no other date or time field";
      return std::nullopt;
    }
    return compiled;
  }
  if (has('Y') && has('y')) {
    error = "the template holds both %Y and %y";
    return std::nullopt;
  }
  if (!has_year || !has('m') || !has('d')) {
    error = "the template needs the year (%Y or %y), the month (%m) and the day (%d)";
    return std::nullopt;
  }
  if (has('H') && (has('I') || has('p'))) {
    error = "the template holds both %H and the 12-hour clock (%I, %p)";
    return std::nullopt;
  }
  if (has('I') != has('p')) {
    error = "%I (the 12-hour clock) goes with %p (AM or PM), and %p with %I";
    return std::nullopt;
  }
  // %f and %p count as time fields too, so "%Y%m%d%f" is refused for want of an hour, as is
  // "%Y%m%d%H%M" for want of seconds.
  if (any_time && (!has_hour || !has('M') || !has('S'))) {
    error = "the template needs the hour (%H, or %I with %p), the minutes (%M) and the seconds (%S), or none of them";
    return std::nullopt;
  }
  return compiled;
}

// Looking for the hour is enough, since Compile lets no hour through without minutes and seconds.
NameClock NameTemplate::FieldClock() const {
  bool hour = false;
  for (const Element& element : elements_) {
    if (element.kind != Kind::kField) continue;
    if (element.c == 'E') return NameClock::kUtc;
    if (element.c == 'H' || element.c == 'I') hour = true;
  }
  return hour ? NameClock::kLocal : NameClock::kDateOnly;
}

// Goes through the elements in a loop and calls itself only at a star. The position is passed by
// value, so a failed try leaves the caller's place as it was, while the fields and the count of
// tries are shared by all levels.
bool NameTemplate::Match(std::size_t element, std::string_view stem, std::size_t at, Fields& fields,
                         std::optional<NameDate>& date) const {
  for (; element < elements_.size(); ++element) {
    const Element& e = elements_[element];
    switch (e.kind) {
      case Kind::kLiteral:
        if (at == stem.size() || LowerAscii(stem[at]) != e.c) return false;
        ++at;
        break;
      case Kind::kAnyOne:
        if (at == stem.size()) return false;
        ++at;
        break;
      case Kind::kAnyRun:
        // A star at the end takes whatever is left, so there are no places to try and no end of
        // the stem to check.
        if (element + 1 == elements_.size()) {
          date = Valid(fields);
          return date.has_value();
        }
        // Where the fields that follow are out of their ranges, a later
        // place may still give a valid moment.
        for (std::size_t from = at; from <= stem.size(); ++from) {
          // Once the count is used up, each outer star fails at its next try as well, so the whole
          // search unwinds and the name gives nothing.
          if (--fields.tries_left < 0) return false;
          // Shorter runs come first, so the leftmost valid reading wins. With "*%Y%m%d*",
          // "x20240230_20240301" fails at 30 February and goes on to give 2024:03:01.
          if (Match(element + 1, stem, from, fields, date)) return true;
        }
        return false;
      case Kind::kField: {
        if (e.c == 'p') {
          if (stem.size() < at + 2 || LowerAscii(stem[at + 1]) != 'm') return false;
          const char half = LowerAscii(stem[at]);
          if (half != 'a' && half != 'p') return false;
          fields.pm = half == 'p' ? 1 : 0;
          at += 2;
          break;
        }
        // Two digits are taken wherever two stand, with no second try at one: "90507" under
        // "%I%M%S" reads the hour as 90 and fails.
        if (e.c == 'I' && !(stem.size() > at + 1 && IsDigit(stem[at + 1]))) {
          // One digit, where no second one follows.
          const std::int64_t hour = DigitsAt(stem, at, 1);
          if (hour < 0) return false;
          fields.hour12 = static_cast<int>(hour);
          ++at;
          break;
        }
        const int width = FieldWidth(e.c);
        const std::int64_t value = DigitsAt(stem, at, width);
        if (value < 0) return false;
        at += static_cast<std::size_t>(width);
        switch (e.c) {
          case 'Y': fields.year = static_cast<int>(value); break;
          case 'y': fields.year = 2000 + static_cast<int>(value); break;
          case 'm': fields.month = static_cast<int>(value); break;
          case 'd': fields.day = static_cast<int>(value); break;
          case 'H': fields.hour = static_cast<int>(value); break;
          case 'I': fields.hour12 = static_cast<int>(value); break;
          case 'M': fields.minute = static_cast<int>(value); break;
          case 'S': fields.second = static_cast<int>(value); break;
          case 'f': fields.millis = static_cast<int>(value); break;
          case 'N': fields.counter = static_cast<int>(value); break;
          case 'E': fields.epoch_ms = value; break;
          default: return false;
        }
        // This counts where a star or '?' follows the field; with nothing after it, the test for
        // the end of the stem would refuse the extra digit anyway.
        if (element == last_field_ && at < stem.size() && IsDigit(stem[at])) return false;
        break;
      }
    }
  }
  // Characters left over mean no match here, though a star further out may still succeed from a
  // later place.
  if (at != stem.size()) return false;
  date = Valid(fields);
  return date.has_value();
}

std::optional<NameDate> NameTemplate::Valid(const Fields& fields) const {
  NameDate date;
  date.clock = FieldClock();
  if (fields.millis >= 0) {
    // Three digits with leading zeros, so 7 becomes "007".
    date.subsec = {static_cast<char>('0' + fields.millis / 100), static_cast<char>('0' + fields.millis / 10 % 10),
                   static_cast<char>('0' + fields.millis % 10)};
  }
  // Must come before the year check, since a %E template leaves the year at -1. For example,
  // 1700000000123 gives 2023:11:14 22:13:20 and "123".
  if (fields.epoch_ms >= 0) {
    const std::int64_t seconds = fields.epoch_ms / 1000;
    const int millis = static_cast<int>(fields.epoch_ms % 1000);
    // Up to 2099-12-31 23:59:59 UTC.
    if (seconds > DaysFromCivil(2100, 1, 1) * 86400 - 1) return std::nullopt;
    date.stamp = StampOfSeconds(seconds);
    date.subsec = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                   static_cast<char>('0' + millis % 10)};
    return date;
  }
  if (fields.year < 1970 || fields.year > 2099 || !IsCalendarDate(fields.year, fields.month, fields.day)) {
    return std::nullopt;
  }
  int hour = fields.hour;
  if (fields.hour12 >= 0) {
    if (fields.hour12 < 1 || fields.hour12 > 12) return std::nullopt;
    // The remainder turns 12 into 0 before the half is added: 12 AM is 0, 12 PM is 12 and 1 PM is
    // 13.
    hour = fields.hour12 % 12 + (fields.pm == 1 ? 12 : 0);
  }
  std::string& stamp = date.stamp;
  stamp.reserve(19);
  AppendTwo(stamp, fields.year / 100);
  AppendTwo(stamp, fields.year % 100);
  stamp.push_back(':');
  AppendTwo(stamp, fields.month);
  stamp.push_back(':');
  AppendTwo(stamp, fields.day);
  // Returns before the time checks, which would refuse the hour, minute and second still at -1. A
  // counter of 0000 looks the same as none.
  if (date.clock == NameClock::kDateOnly) {
    date.counter = fields.counter < 0 ? 0 : fields.counter;
    return date;
  }
  if (hour < 0 || hour > 23 || fields.minute < 0 || fields.minute > 59 || fields.second < 0 || fields.second > 59) {
    return std::nullopt;
  }
  stamp.push_back(' ');
  AppendTwo(stamp, hour);
  stamp.push_back(':');
  AppendTwo(stamp, fields.minute);
  stamp.push_back(':');
  AppendTwo(stamp, fields.second);
  return date;
}

std::optional<NameDate> NameTemplate::Read(std::string_view stem) const {
  // Needed before the loop, which indexes the stem up to the prefix's length.
  if (stem.size() < prefix_.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix_.size(); ++i) {
    if (LowerAscii(stem[i]) != prefix_[i]) return std::nullopt;
  }
  // Made anew for each call, so every name starts with the full count of tries and the template
  // itself stays unchanged.
  Fields fields;
  std::optional<NameDate> date;
  // The result can be ignored: date holds a value only after a full match with valid fields.
  Match(0, stem, 0, fields, date);
  return date;
}

}  // namespace mirelta
