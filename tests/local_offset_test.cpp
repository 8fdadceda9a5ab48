// The offset of the system's time zone at a photo's local moment: one rule
// for the hour that summer time skips and the hour it repeats, whatever
// moment was asked for before.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/local_offset.h"
#include "engine/platform/platform.h"
#include "support/scoped_environment.h"

namespace mirelta {
namespace {

/// A zone an hour ahead of UTC in winter and two in summer, with summer
/// time from 2010-03-28 01:00 UTC to 2010-10-31 01:00 UTC, as Central Europe
/// had it that year.
std::optional<int> CentralEurope2010(std::int64_t seconds) {
  const std::int64_t summer_begins = SecondsAsIfUtc({2010, 3, 28, 1, 0, 0});
  const std::int64_t summer_ends = SecondsAsIfUtc({2010, 10, 31, 1, 0, 0});
  return seconds >= summer_begins && seconds < summer_ends ? 120 : 60;
}

struct Case {
  const char* what;
  LocalTime moment;
  int offset;
};

const Case kCases[] = {
    {"winter", {2010, 3, 27, 14, 5, 9}, 60},
    {"summer", {2010, 7, 1, 8, 0, 0}, 120},
    {"the last winter second before the skip", {2010, 3, 28, 1, 59, 59}, 60},
    {"the skipped hour takes the offset before the skip", {2010, 3, 28, 2, 30, 0}, 60},
    {"the first summer second after the skip", {2010, 3, 28, 3, 0, 0}, 120},
    {"the last summer second before the repeat", {2010, 10, 31, 1, 59, 59}, 120},
    {"the repeated hour takes its earlier, summer offset", {2010, 10, 31, 2, 0, 0}, 120},
    {"the repeated hour's last second", {2010, 10, 31, 2, 59, 59}, 120},
    {"the first winter second after the repeat", {2010, 10, 31, 3, 0, 0}, 60},
};

TEST(LocalOffsetTest, TheSkippedHourTakesTheOffsetBeforeAndTheRepeatedHourTheEarlierOne) {
  for (const Case& c : kCases) EXPECT_EQ(OffsetAtLocalMoment(c.moment, CentralEurope2010), c.offset) << c.what;
  EXPECT_EQ(OffsetAtLocalMoment({2010, 1, 1, 0, 0, 0}, [](std::int64_t) { return std::optional<int>(); }),
            std::nullopt);
  EXPECT_EQ(SecondsAsIfUtc({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(SecondsAsIfUtc({2000, 3, 1, 0, 0, 1}), 951868801);
}

TEST(LocalOffsetTest, TheSystemsZoneFollowsTheSameRuleWhateverWasAskedBefore) {
#ifdef _WIN32
  // Wine takes the zone of the host's TZ, which the test's environment sets.
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  if (platform->UtcOffsetAt({2010, 1, 15, 12, 0, 0}) != 60 || platform->UtcOffsetAt({2010, 7, 15, 12, 0, 0}) != 120) {
    GTEST_SKIP() << "the system's time zone is not Central Europe's";
  }
#else
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Bratislava")) GTEST_SKIP() << "no time zone data (tzdata)";
  const testing::ScopedEnvironment zone("TZ", "Europe/Bratislava");
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
#endif
  // Each moment after a summer one and after a winter one.
  for (const Case& c : kCases) {
    for (const LocalTime& before : {LocalTime{2010, 7, 1, 8, 0, 0}, LocalTime{2010, 1, 15, 12, 0, 0}}) {
      platform->UtcOffsetAt(before);
      EXPECT_EQ(platform->UtcOffsetAt(c.moment), c.offset) << c.what << ", after month " << before.month;
    }
  }
}

}  // namespace
}  // namespace mirelta
