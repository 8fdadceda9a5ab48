#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/platform/time_zones.h"

namespace mirelta {

/// The time zone's offset from UTC in minutes at a UTC instant (seconds
/// since 1970-01-01 00:00 UTC); nothing where the system cannot tell.
using OffsetAtInstant = std::function<std::optional<int>(std::int64_t seconds)>;

/// How many minutes a time zone whose offset at each instant `offset_at`
/// gives is ahead of UTC at the local moment `moment`, by one rule for the
/// hours that summer time changes: a moment that the clock shows twice (the
/// hour repeated when summer time ends) takes the earlier of the two, summer
/// time's offset; a moment that the clock never shows (the hour skipped when
/// summer time begins) takes the offset in force before the skip, as a clock
/// not yet put forward shows it. Nothing where `offset_at` cannot tell.
std::optional<int> OffsetAtLocalMoment(const LocalTime& moment, const OffsetAtInstant& offset_at);

/// The seconds from 1970-01-01 00:00 to `moment`, read as a UTC moment.
std::int64_t SecondsAsIfUtc(const LocalTime& moment);

}  // namespace mirelta
