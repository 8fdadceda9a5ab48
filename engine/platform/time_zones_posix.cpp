// POSIX implementation of the system's time zone.

#include "engine/platform/system_time_zones.h"

#include <ctime>

#include "engine/platform/local_offset.h"

namespace mirelta {

std::optional<int> SystemTimeZones::UtcOffsetAt(const LocalTime& moment) const {
  // Not mktime: in the hours that summer time changes, it goes by its own
  // last guess, so by the moment asked for before.
  tzset();
  return OffsetAtLocalMoment(moment, [](std::int64_t seconds) -> std::optional<int> {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    return static_cast<int>(local.tm_gmtoff / 60);
  });
}

std::optional<int> SystemTimeZones::UtcOffsetAtInstant(std::int64_t seconds) const {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace mirelta
