#pragma once

#include <cstdint>
#include <optional>

namespace mirelta {

/// A moment on the clock of the system's time zone, as a photo's name gives it.
struct LocalTime {
  int year = 0;
  int month = 0;   ///< 1 to 12
  int day = 0;     ///< 1 to 31
  int hour = 0;    ///< 0 to 23
  int minute = 0;
  int second = 0;
};

/// The system's time zone: how far ahead of UTC its clock was at a moment,
/// for the offset that a photo's local time is written with.
class TimeZones {
 public:
  virtual ~TimeZones() = default;

  /// How many minutes the system's time zone was ahead of UTC at the local
  /// moment `moment` (summer time included); nothing where the system cannot
  /// tell.
  virtual std::optional<int> UtcOffsetAt(const LocalTime& moment) const = 0;

  /// How many minutes the system's time zone was ahead of UTC at the moment
  /// `seconds` after 1970-01-01 00:00:00 UTC (summer time included);
  /// nothing where the system cannot tell.
  virtual std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const = 0;
};

}  // namespace mirelta
