#include "engine/platform/local_offset.h"

#include <algorithm>
#include <vector>

namespace mirelta {

std::int64_t SecondsAsIfUtc(const LocalTime& moment) {
  // Days from the civil date, with years that begin in March, so that the
  // leap day is the last of its year.
  const std::int64_t year = moment.year - (moment.month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month_from_march = (moment.month + 9) % 12;
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + moment.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + moment.hour * 3600 + moment.minute * 60 + moment.second;
}

std::optional<int> OffsetAtLocalMoment(const LocalTime& moment, const OffsetAtInstant& offset_at) {
  const std::int64_t as_utc = SecondsAsIfUtc(moment);
  // The offsets in force within a day either side: summer time changes once
  // at most in that span.
  std::vector<int> offsets;
  for (const std::int64_t day : {-86400, 0, 86400}) {
    const std::optional<int> offset = offset_at(as_utc + day);
    if (!offset) return std::nullopt;
    if (std::find(offsets.begin(), offsets.end(), *offset) == offsets.end()) offsets.push_back(*offset);
  }
  // Each offset under which the clock shows the moment; the earliest such
  // instant is the one taken.
  std::optional<std::int64_t> earliest;
  std::optional<int> taken;
  for (const int offset : offsets) {
    const std::int64_t instant = as_utc - std::int64_t{offset} * 60;
    const std::optional<int> there = offset_at(instant);
    if (!there) return std::nullopt;
    if (*there == offset && (!earliest || instant < *earliest)) {
      earliest = instant;
      taken = offset;
    }
  }
  if (taken) return taken;
  // The clock skipped the moment: the instant under the largest offset lies
  // before the skip, and the offset there is the one in force before it.
  const int largest = *std::max_element(offsets.begin(), offsets.end());
  return offset_at(as_utc - std::int64_t{largest} * 60);
}

}  // namespace mirelta
