// Win32 implementation of the system's time zone.

#include "engine/platform/system_time_zones.h"

#include <windows.h>

#include "engine/platform/common_win32.h"
#include "engine/platform/local_offset.h"

namespace mirelta {

std::optional<int> SystemTimeZones::UtcOffsetAt(const LocalTime& moment) const {
  // Not TzSpecificLocalTimeToSystemTime, which has rules of its own for
  // the hours that summer time changes: the offset at each UTC instant,
  // and the rule that every platform shares.
  return OffsetAtLocalMoment(moment, [](std::int64_t seconds) -> std::optional<int> {
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    if (seconds < -kSecondsFrom1601To1970) return std::nullopt;
    const auto ticks = static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    FILETIME utc_ticks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME local_ticks;
    // The time zone's rules for that year, summer time included.
    if (!FileTimeToSystemTime(&utc_ticks, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_ticks)) {
      return std::nullopt;
    }
    const std::int64_t ahead = Ticks(local_ticks) - static_cast<std::int64_t>(ticks);
    return static_cast<int>(ahead / (60 * kTicksPerSecond));
  });
}

std::optional<int> SystemTimeZones::UtcOffsetAtInstant(std::int64_t seconds) const {
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before 1970.
  const std::int64_t ticks = (seconds + 11644473600LL) * 10000000LL;
  FILETIME utc_ticks;
  utc_ticks.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffLL);
  utc_ticks.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME local_ticks;
  // The zone's rules of that year, summer time included, where its offset
  // or its summer time have changed since.
  TIME_ZONE_INFORMATION zone{};
  if (!FileTimeToSystemTime(&utc_ticks, &utc) || !GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
      !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !SystemTimeToFileTime(&local, &local_ticks)) {
    return std::nullopt;
  }
  const std::int64_t ahead = Ticks(local_ticks) - ticks;
  return static_cast<int>(ahead / (60LL * 10000000LL));
}

}  // namespace mirelta
