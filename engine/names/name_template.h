#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelta {

/// Which clock the moment in a name is on.
enum class NameClock {
  kLocal,     ///< the wall clock where the photo was taken
  kUtc,       ///< UTC: the moment is known exactly
  kDateOnly,  ///< the name gives the day alone
};

/// The moment a name gives.
struct NameDate {
  /// "YYYY:MM:DD HH:MM:SS": on the local clock as the name gives it
  /// (Quobrin's fields copied as spelled), or the moment in UTC; for a
  /// date-only name, "YYYY:MM:DD".
  std::string stamp;
  /// The milliseconds, three digits, where the name gives them; else empty.
  std::string subsec;
  NameClock clock = NameClock::kLocal;
  /// A date-only name's counter (WhatsApp's WA0123 is 123); 0 where there is none.
  int counter = 0;
  /// Whether the file is one that a run writes (a JPEG); false for a name
  /// that gives a moment on a file of another kind (.png, .heic, .mp4 ...).
  bool writable = true;
  /// The id of the scheme that read the name ("pixel"), or "pattern".
  std::string_view scheme;
};

/// A template of a name, compiled. Its language:
///   %Y  four digits, the year 1970 to 2099     %y  two digits, the year 20YY
///   %m  two digits, the month 01 to 12         %d  two digits, a day the month has
///   %H  two digits, the hour 00 to 23          %I  one or two digits, 1 to 12, with %p
///   %M  two digits, minutes 00 to 59           %S  two digits, seconds 00 to 59
///   %f  three digits, milliseconds             %p  AM or PM
///   %E  thirteen digits, Unix time in milliseconds (a moment in UTC)
///   %N  four digits, a counter (WhatsApp's WA0001)
///   %%  the character %
///   *   any run of characters, none included   ?  one character
/// Every other character stands for itself; ASCII letters match regardless
/// of case. A template is matched against the whole name without its
/// extension (the text before its last "."), and a digit right after the
/// last field makes a name no match: "%H%M%S*" does not read "1200001".
class NameTemplate {
 public:
  /// Compiles `text`; nothing, with `error` saying why, where it is no
  /// template of a whole moment: a year, month and day, and either none of
  /// the time fields or the hour, minutes and seconds (%I only with %p); or
  /// %E (with %f at most).
  static std::optional<NameTemplate> Compile(std::string_view text, std::string& error);

  /// The moment `stem` (a name without its extension) gives, where it
  /// matches as a whole and every field lies in its range; else nothing.
  std::optional<NameDate> Read(std::string_view stem) const;

  /// The clock the template's moments are on, by its fields alone: UTC with
  /// %E, date only without time fields, else local.
  NameClock FieldClock() const;

  const std::string& Text() const { return text_; }

 private:
  enum class Kind : std::uint8_t { kLiteral, kAnyOne, kAnyRun, kField };
  struct Element {
    Kind kind;
    char c;  ///< the literal (small letters), or the field's letter
  };
  struct Fields;

  /// Matches from `element` on at `at`; where the whole stem matches with
  /// valid fields, `date` is their moment.
  bool Match(std::size_t element, std::string_view stem, std::size_t at, Fields& fields,
             std::optional<NameDate>& date) const;
  std::optional<NameDate> Valid(const Fields& fields) const;

  std::string text_;
  std::vector<Element> elements_;
  std::size_t last_field_ = 0;
  /// The literal characters the template starts with, for a quick test.
  std::string prefix_;
};

/// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day);

/// The stamp "YYYY:MM:DD HH:MM:SS" of `seconds` since 1970-01-01 00:00:00,
/// on a clock that ignores leap seconds.
std::string StampOfSeconds(std::int64_t seconds);

/// The seconds since 1970-01-01 00:00:00 of a stamp "YYYY:MM:DD HH:MM:SS"
/// of digits; nothing for any other text.
std::optional<std::int64_t> SecondsOfStamp(std::string_view stamp);

/// Whether a year, month and day make a real date of the calendar.
bool IsCalendarDate(int year, int month, int day);

}  // namespace mirelta
