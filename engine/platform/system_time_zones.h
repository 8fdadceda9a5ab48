#pragma once

#include <cstdint>
#include <optional>

#include "engine/platform/time_zones.h"

namespace mirelta {

/// The time zone of the system this build runs on (time_zones_posix.cpp,
/// time_zones_win32.cpp), as its own calls tell it, summer time included.
class SystemTimeZones : public virtual TimeZones {
 public:
  std::optional<int> UtcOffsetAt(const LocalTime& moment) const override;
  std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const override;
};

}  // namespace mirelta
