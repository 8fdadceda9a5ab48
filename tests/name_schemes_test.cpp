// The name schemes beside Quobrin's: their template language, the table of
// the schemes with names as the devices write them, and the write a name's
// moment makes, UTC clocks turned into the local time of the moment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/names/name_schemes.h"
#include "engine/platform/platform.h"
#include "support/scoped_environment.h"

namespace mirelta {
namespace {

using testing::ScopedEnvironment;

// Makes a reader from settings that are expected to be valid. A refusal fails the test with its
// error text and returns a default reader, so the caller goes on without dereferencing an empty
// optional. EXPECT is used since ASSERT cannot leave a function that returns a value.
NameReader ReaderOf(const std::vector<std::string>& schemes, const std::vector<std::string>& patterns = {},
                    const std::optional<std::string>& date_only = std::nullopt) {
  std::string error;
  std::optional<NameReader> reader = NameReader::Make(schemes, patterns, date_only, error);
  EXPECT_TRUE(reader) << error;
  return reader ? *reader : NameReader();
}

// One row of the table: a file name and what reading it must give. The defaults fit the commonest
// row, a local clock without sub-seconds on a file that can be written, so rows spell out only
// what differs.
struct SchemeCase {
  // Not explicit about the scheme: a row with an empty one states that the name is refused, and
  // its remaining fields are then not looked at.
  SchemeCase(const char* label, std::string name, std::string scheme = "", std::string stamp = "",
             std::string subsec = "", NameClock clock = NameClock::kLocal, bool writable = true)
      : label(label), name(std::move(name)), scheme(std::move(scheme)), stamp(std::move(stamp)),
        subsec(std::move(subsec)), clock(clock), writable(writable) {}

  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits, as GoogleTest demands.
  const char* label;  // the case's test name
  std::string name;
  // Empty: no scheme reads the name.
  std::string scheme;
  // Compared as text, with the spelling of the name kept: "9.05.09" after two blanks gives an hour
  // of " 9", not "09".
  std::string stamp;
  // Text and not a number, because leading zeros count: "042" is 42 milliseconds, while "42" would
  // be 420.
  std::string subsec;
  NameClock clock;
  // False for a name whose date is read although the file is not one to write, such as a .png.
  // That differs from a refused name, which gives no date at all.
  bool writable;
};

// GoogleTest finds this function by argument-dependent lookup and prints the name in a failure.
// Without it, the message would show the bytes of the struct.
void PrintTo(const SchemeCase& c, std::ostream* out) { *out << '[' << c.name << ']'; }

class SchemeTableTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTableTest, EveryNameIsReadByItsSchemeOrByNone) {
  const SchemeCase& c = GetParam();
  // Built at the first case and shared by the later ones in the process. Reading does not change
  // it, so the cases stay independent of their order.
  static const NameReader all = ReaderOf({"all"});
  const std::optional<NameDate> date = all.Read(c.name);
  // The message names the scheme that wrongly took the name. The return is needed because the
  // checks below dereference the date.
  if (c.scheme.empty()) {
    EXPECT_FALSE(date) << c.name << " read by " << (date ? std::string(date->scheme) : "") << " as "
                       << (date ? date->stamp : "");
    return;
  }
  // Must be an ASSERT: with an empty date, the lines below would dereference nothing.
  ASSERT_TRUE(date) << c.name;
  EXPECT_EQ(date->scheme, c.scheme);
  EXPECT_EQ(date->stamp, c.stamp);
  EXPECT_EQ(date->subsec, c.subsec);
  // The clock says how the stamp is to be understood. Reading does not convert: a UTC name keeps
  // its UTC stamp here, and WriteForName turns it into local time later.
  EXPECT_EQ(date->clock, c.clock);
  // Depends on the scheme as well as on the extension: .jpeg can be written under "android" but
  // not under "quobrin". A video is refused by "android", while "pixel" reads it and marks it as
  // not writable.
  EXPECT_EQ(date->writable, c.writable);
}

// The Pixel and epoch rows use this clock.
constexpr NameClock kUtc = NameClock::kUtc;
constexpr NameClock kLocal = NameClock::kLocal;
// For WhatsApp's phone names, whose stamp holds the ten characters of the date and no time.
constexpr NameClock kDateOnly = NameClock::kDateOnly;

// Valid names stand beside near misses that must not be read: one digit too many or too few, 30
// February, hour 24, years outside 1970 to 2099. On the 12-hour clock, 12 AM becomes 00, 12 PM
// stays 12 and 9 PM becomes 21, while hour 0 with AM is refused. Epoch names need exactly 13
// digits: 1577876400123 is 1577876400 seconds, or 2020-01-01 11:00:00 UTC, and "123" milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeTableTest,
    ::testing::Values(
        // Quobrin's rule, as it always was; its .png and .jpeg are counted, not written.
        SchemeCase{"Quobrin", "'10-03-27 14.05.09 Beach.jpg", "quobrin", "2010:03:27 14:05:09"},
        SchemeCase{"QuobrinSpelledAsItStands", "'10-03-27  9.05.09.jpg", "quobrin", "2010:03:27  9:05:09"},
        SchemeCase{"QuobrinPng", "'10-03-27 14.05.09.png", "quobrin", "2010:03:27 14:05:09", "", kLocal, false},
        SchemeCase{"QuobrinJpeg", "'10-03-27 14.05.09.jpeg", "quobrin", "2010:03:27 14:05:09", "", kLocal, false},
        SchemeCase{"QuobrinBackupIsNoMedia", "'10-03-27 14.05.09.jpg.bak", ""},
        // Android cameras and Samsung's bare names.
        SchemeCase{"Android", "IMG_20200101_120000.jpg", "android", "2020:01:01 12:00:00"},
        SchemeCase{"AndroidCopy", "IMG_20200101_120000(1).jpg", "android", "2020:01:01 12:00:00"},
        SchemeCase{"AndroidBurst", "IMG_20200101_120000_1.JPG", "android", "2020:01:01 12:00:00"},
        SchemeCase{"AndroidJpeg", "IMG_20200229_235959.jpeg", "android", "2020:02:29 23:59:59"},
        SchemeCase{"MotionPhoto", "MVIMG_20190601_101530.jpg", "android", "2019:06:01 10:15:30"},
        SchemeCase{"Panorama", "PANO_20180805_143000.jpg", "android", "2018:08:05 14:30:00"},
        SchemeCase{"Samsung", "20200101_120000.jpg", "android", "2020:01:01 12:00:00"},
        SchemeCase{"SamsungEdited", "20200101_120000-edited.jpg", "android", "2020:01:01 12:00:00"},
        SchemeCase{"AndroidSevenDigitTime", "IMG_20200101_1200001.jpg", ""},
        SchemeCase{"AndroidThirtiethOfFebruary", "IMG_20200230_120000.jpg", ""},
        SchemeCase{"AndroidTwentyNinthOfFebruaryOfAYearWithout", "IMG_20190229_120000.jpg", ""},
        SchemeCase{"AndroidHour24", "IMG_20200101_240000.jpg", ""},
        SchemeCase{"AndroidMinute60", "IMG_20200101_126000.jpg", ""},
        SchemeCase{"AndroidBefore1970", "IMG_19691231_120000.jpg", ""},
        SchemeCase{"AndroidAfter2099", "IMG_21000101_120000.jpg", ""},
        SchemeCase{"AndroidPng", "IMG_20200101_120000.png", "android", "2020:01:01 12:00:00", "", kLocal, false},
        SchemeCase{"AndroidVideo", "VID_20200101_120000.mp4", ""},
        SchemeCase{"CameraCounterOnly", "IMG_1234.JPG", ""},
        SchemeCase{"TextFile", "IMG_20200101_120000.txt", ""},
        // Pixel: UTC, with milliseconds.
        SchemeCase{"Pixel", "PXL_20200101_110000123.jpg", "pixel", "2020:01:01 11:00:00", "123", kUtc},
        SchemeCase{"PixelMotion", "PXL_20200101_110000123.MP.jpg", "pixel", "2020:01:01 11:00:00", "123", kUtc},
        SchemeCase{"PixelPortrait", "PXL_20211224_181500042.PORTRAIT.jpg", "pixel", "2021:12:24 18:15:00", "042",
                   kUtc},
        SchemeCase{"PixelSecondCopy", "PXL_20200101_110000123~2.jpg", "pixel", "2020:01:01 11:00:00", "123", kUtc},
        SchemeCase{"PixelVideo", "PXL_20200101_110000123.mp4", "pixel", "2020:01:01 11:00:00", "123", kUtc,
                   false},
        SchemeCase{"PixelFourDigitMilliseconds", "PXL_20200101_1100001234.jpg", ""},
        // WhatsApp: the date alone, with a counter.
        SchemeCase{"WhatsApp", "IMG-20200101-WA0001.jpg", "whatsapp", "2020:01:01", "", kDateOnly},
        SchemeCase{"WhatsAppCopy", "IMG-20200101-WA0123 (1).jpg", "whatsapp", "2020:01:01", "", kDateOnly},
        SchemeCase{"WhatsAppFiveDigitCounter", "IMG-20200101-WA00012.jpg", ""},
        SchemeCase{"WhatsAppDesktop", "WhatsApp Image 2020-01-01 at 12.00.00.jpeg", "whatsapp-desktop",
                   "2020:01:01 12:00:00"},
        SchemeCase{"WhatsAppDesktopCopy", "WhatsApp Image 2020-01-01 at 12.00.00 (1).jpeg", "whatsapp-desktop",
                   "2020:01:01 12:00:00"},
        SchemeCase{"WhatsAppDesktopTwelveHour", "WhatsApp Image 2021-03-04 at 9.12.10 PM.jpeg", "whatsapp-desktop",
                   "2021:03:04 21:12:10"},
        // Screenshots.
        SchemeCase{"AndroidScreenshot", "Screenshot_20200101-120000.jpg", "screenshot", "2020:01:01 12:00:00"},
        SchemeCase{"AndroidScreenshotOfAnApp", "Screenshot_20200101-120000_Chrome.jpg", "screenshot",
                   "2020:01:01 12:00:00"},
        SchemeCase{"AndroidScreenshotPng", "Screenshot_20200101-120000.png", "screenshot", "2020:01:01 12:00:00", "",
                   kLocal, false},
        SchemeCase{"AndroidScreenshotDashes", "Screenshot_2020-01-01-12-00-00.jpg", "screenshot",
                   "2020:01:01 12:00:00"},
        SchemeCase{"MacScreenshot", "Screenshot 2020-01-01 at 12.00.00.jpg", "macos", "2020:01:01 12:00:00"},
        SchemeCase{"MacOneDigitPm", "Screen Shot 2020-01-01 at 9.12.10 PM.jpg", "macos", "2020:01:01 21:12:10"},
        SchemeCase{"MacTwoDigitPm", "Screenshot 2020-01-01 at 09.12.10 pm.jpg", "macos", "2020:01:01 21:12:10"},
        SchemeCase{"MacNarrowNoBreakSpace", "Screenshot 2020-01-01 at 9.12.10\xE2\x80\xAFPM.jpg", "macos",
                   "2020:01:01 21:12:10"},
        SchemeCase{"MacTwelveAmIsMidnight", "Screenshot 2020-01-01 at 12.00.00 AM.jpg", "macos",
                   "2020:01:01 00:00:00"},
        SchemeCase{"MacTwelvePmIsNoon", "Screenshot 2020-01-01 at 12.00.00 PM.jpg", "macos", "2020:01:01 12:00:00"},
        SchemeCase{"MacOneAm", "Screenshot 2020-01-01 at 1.05.00 AM (2).jpg", "macos", "2020:01:01 01:05:00"},
        SchemeCase{"MacHourZeroAm", "Screenshot 2020-01-01 at 0.00.00 AM.jpg", ""},
        SchemeCase{"Gnome", "Screenshot from 2020-01-01 12-00-00.jpg", "gnome", "2020:01:01 12:00:00"},
        SchemeCase{"SnippingTool", "Screenshot 2020-01-01 120000.jpg", "windows", "2020:01:01 12:00:00"},
        SchemeCase{"WindowsCamera", "WIN_20200101_12_00_00_Pro.jpg", "windows", "2020:01:01 12:00:00"},
        SchemeCase{"WindowsPhone", "WP_20131231_23_59_59_Pro__highres.jpg", "windows", "2013:12:31 23:59:59"},
        // Messengers and drones.
        SchemeCase{"Signal", "signal-2020-01-01-120000.jpg", "signal", "2020:01:01 12:00:00"},
        SchemeCase{"SignalSecondAttachment", "signal-2020-01-01-120000_001.jpg", "signal", "2020:01:01 12:00:00"},
        SchemeCase{"SignalMilliseconds", "signal-2020-01-01-12-00-00-123.jpg", "signal", "2020:01:01 12:00:00", "123"},
        SchemeCase{"Telegram", "photo_2020-01-01_12-00-00.jpg", "telegram", "2020:01:01 12:00:00"},
        SchemeCase{"TelegramCopy", "photo_2020-01-01_12-00-00 (2).jpg", "telegram", "2020:01:01 12:00:00"},
        SchemeCase{"Dji", "DJI_20200101120000_0001.jpg", "dji", "2020:01:01 12:00:00"},
        SchemeCase{"DjiWide", "DJI_20200101120000_0001_W.JPG", "dji", "2020:01:01 12:00:00"},
        SchemeCase{"DjiCounterOnly", "DJI_0001.JPG", ""},
        // Unix time in milliseconds.
        SchemeCase{"Facebook", "FB_IMG_1577876400000.jpg", "epoch", "2020:01:01 11:00:00", "000", kUtc},
        SchemeCase{"WeChat", "mmexport1577876400123.jpg", "epoch", "2020:01:01 11:00:00", "123", kUtc},
        SchemeCase{"EpochFourteenDigits", "mmexport15778764001234.jpg", ""},
        SchemeCase{"EpochTwelveDigits", "FB_IMG_157787640000.jpg", ""}),
    [](const ::testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.label); });

TEST(NameReaderTest, ReadsOnlyTheChosenSchemesAndQuobrinAloneByDefault) {
  // A reader made without settings knows the one scheme "quobrin", so names of other devices are
  // left alone unless they are asked for.
  const NameReader quobrin;
  EXPECT_TRUE(quobrin.Read("'10-03-27 14.05.09 Beach.jpg"));
  EXPECT_FALSE(quobrin.Read("IMG_20200101_120000.jpg"));
  EXPECT_FALSE(quobrin.Read("PXL_20200101_110000123.jpg"));

  const NameReader some = ReaderOf({"pixel", "android"});
  // A list of schemes replaces the default and does not add to it: "quobrin" has to be named to
  // stay in force.
  EXPECT_FALSE(some.Read("'10-03-27 14.05.09 Beach.jpg"));
  EXPECT_TRUE(some.Read("IMG_20200101_120000.jpg"));
  EXPECT_TRUE(some.Read("PXL_20200101_110000123.jpg"));
  EXPECT_FALSE(some.Read("Screenshot_20200101-120000.jpg"));
}

TEST(NameReaderTest, ThePatternsComeFirstAndDateOnlyNamesGetTheTimePlusTheirCounter) {
  // The third argument is the time of day given to names that carry only a date.
  const NameReader reader = ReaderOf({"all"}, {"Trip %d.%m.%y %H-%M-%S*.jpg"}, "09:00:00");
  // The pattern ends in ".jpg" and the name in ".JPG", so case makes no difference. The two-digit
  // year 10 is read as 2010, and the star takes in " sea".
  const std::optional<NameDate> own = reader.Read("Trip 27.03.10 14-05-09 sea.JPG");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->stamp, "2010:03:27 14:05:09");
  // Names read by a pattern of the user's own carry this fixed word, as they belong to no scheme
  // of the table.
  EXPECT_EQ(own->scheme, "pattern");

  // The counter is added as seconds, which keeps photos of one day in their order. 0123 is 2
  // minutes 3 seconds after 09:00:00, and 9999 is 2 hours 46 minutes 39 seconds after it, hence
  // 11:46:39.
  const struct {
    const char* name;
    const char* stamp;
  } counters[] = {{"IMG-20200101-WA0000.jpg", "2020:01:01 09:00:00"},
                  {"IMG-20200101-WA0123.jpg", "2020:01:01 09:02:03"},
                  {"IMG-20200101-WA9999.jpg", "2020:01:01 11:46:39"}};
  for (const auto& c : counters) {
    const std::optional<NameDate> date = reader.Read(c.name);
    ASSERT_TRUE(date) << c.name;
    EXPECT_EQ(date->stamp, c.stamp) << c.name;
    // With a time added the stamp is complete, so the clock changes from date only to local and
    // the name can be written like any other.
    EXPECT_EQ(date->clock, NameClock::kLocal) << c.name;
  }
  // Past midnight the day would be wrong: the name stays one of the date only.
  const NameReader late = ReaderOf({"whatsapp"}, {}, "23:59:00");
  // Counter 59 gives 23:59:59, the last second that still lies on the day. Counter 60 would reach
  // 00:00:00 of the next day, so no time is added.
  EXPECT_EQ(late.Read("IMG-20200101-WA0059.jpg")->stamp, "2020:01:01 23:59:59");
  EXPECT_EQ(late.Read("IMG-20200101-WA0060.jpg")->clock, NameClock::kDateOnly);
}

TEST(NameReaderTest, WrongSchemesPatternsAndTimesAreRefusedWithWhy) {
  // A template needs the year and an unambiguous clock. The time is all or nothing: "%Y%m%d" alone
  // is accepted elsewhere in these tests, but hour and minutes without seconds are refused. No
  // field may come twice, nor in two spellings such as %Y with %y.
  const struct {
    std::vector<std::string> schemes;
    std::vector<std::string> patterns;
    // The time must have two digits in each part and lie within the day, so both "24:00:00" and
    // "9:00:00" are refused.
    std::optional<std::string> date_only;
    // A part of the message only, so the wording around it can change without breaking the case.
    const char* error;
  } cases[] = {
      {{"iphone"}, {}, {}, "no name scheme is called 'iphone'"},
      {{"quobrin"}, {"IMG_%m%d_%H%M%S"}, {}, "is no template: the template needs the year"},
      {{"quobrin"}, {"%Y%m%d_%H%M"}, {}, "the template needs the hour (%H, or %I with %p), the minutes (%M)"},
      {{"quobrin"}, {"%Y%m%d_%I%M%S"}, {}, "%I (the 12-hour clock) goes with %p"},
      {{"quobrin"}, {"%Y%m%d_%H%M%S %p"}, {}, "both %H and the 12-hour clock"},
      {{"quobrin"}, {"%Y%y%m%d"}, {}, "both %Y and %y"},
      {{"quobrin"}, {"%Y%m%d %Q"}, {}, "'%Q' is no field of a template"},
      {{"quobrin"}, {"%Y%m%d%d"}, {}, "holds '%d' twice"},
      {{"quobrin"}, {"%Y%m%d %"}, {}, "ends in a lone '%'"},
      {{"quobrin"}, {"%E %Y"}, {}, "%E gives the whole moment"},
      {{"quobrin"}, {}, {"24:00:00"}, "must be HH:MM:SS"},
      {{"quobrin"}, {}, {"9:00:00"}, "must be HH:MM:SS"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so a message left by the case before cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(NameReader::Make(c.schemes, c.patterns, c.date_only, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  // An empty item between two commas refuses the whole list instead of being skipped.
  EXPECT_FALSE(ParseNameList("pixel,,android", error));
  EXPECT_EQ(ParseNameList("pixel,android", error), (std::vector<std::string>{"pixel", "android"}));
}

TEST(NameTemplateTest, WildcardsLettersAndTheDigitAfterTheLastField) {
  const struct {
    // Letters match in either case, "?" stands for exactly one character, "*" for any number
    // including none, and "%%" for a percent sign.
    const char* pattern;
    // The name without its extension, which NameTemplate::Read is given here.
    const char* stem;
    // Two rules decide the less obvious rows. A match on an impossible date is given up and the
    // search goes on, so 2020-02-30 is passed over for 2020-03-01. A digit right after the last
    // field refuses the match, so "202001011" is not cut down to a date, although the star could
    // take the digit.
    const char* stamp;  // nullptr: no match
  } cases[] = {
      {"img?%Y%m%d", "IMG-20200101", "2020:01:01"},
      {"img?%Y%m%d", "IMG--20200101", nullptr},
      {"*%Y-%m-%d*", "holiday 2020-02-30 2020-03-01 evening", "2020:03:01"},  // the valid place is found
      {"%Y%m%d*", "202001011", nullptr},                                     // a digit after the last field
      {"%Y%m%d*", "20200101_1", "2020:01:01"},
      {"100%%_%Y%m%d", "100%_20200101", "2020:01:01"},
      {"%y%m%d %I%M%S%p", "100327 020509pm", "2010:03:27 14:05:09"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<NameTemplate> compiled = NameTemplate::Compile(c.pattern, error);
    // Every pattern here must compile; a refusal would otherwise look like the expected lack of a
    // match.
    ASSERT_TRUE(compiled) << c.pattern << ": " << error;
    const std::optional<NameDate> date = compiled->Read(c.stem);
    if (c.stamp == nullptr) {
      EXPECT_FALSE(date) << c.pattern << " on " << c.stem;
    } else {
      // Stops before the next line, which dereferences the date.
      ASSERT_TRUE(date) << c.pattern << " on " << c.stem;
      EXPECT_EQ(date->stamp, c.stamp) << c.pattern << " on " << c.stem;
    }
  }
}

TEST(NameTemplateTest, ATemplateOfManyStarsEndsOnALongNameThatItDoesNotMatch) {
  std::string error;
  // Eight times a star and an "a". On 250 letters a, a matcher that tried every way to place them
  // would face hundreds of trillions of combinations before giving up.
  const std::optional<NameTemplate> stars = NameTemplate::Compile("*a*a*a*a*a*a*a*a*%Y%m%d*b", error);
  ASSERT_TRUE(stars) << error;
  // There is no time limit in the check itself: a matcher that backtracks without bounds shows up
  // as a test that does not end.
  EXPECT_FALSE(stars->Read(std::string(250, 'a')));
  // The same template still matches where it should, with every star standing for nothing.
  EXPECT_TRUE(stars->Read("aaaaaaaa20200101b"));
}

TEST(NameTemplateTest, StampsOfSecondsAndBackAgreeOverTheCalendar) {
  EXPECT_EQ(StampOfSeconds(0), "1970:01:01 00:00:00");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400. A
  // rule that stops at the century would give 1 March.
  EXPECT_EQ(StampOfSeconds(951782400), "2000:02:29 00:00:00");
  // The last second of the range of years that names may have.
  EXPECT_EQ(StampOfSeconds(4102444799), "2099:12:31 23:59:59");
  // The step is 604806 seconds, a week and six seconds, so both the date and the time of day move
  // on each round, through nearly 6,800 moments. The 64-bit type is needed, as the values pass the
  // signed 32-bit limit in 2038.
  for (std::int64_t seconds = 0; seconds < 4102444800; seconds += 86399 * 7 + 13) {
    ASSERT_EQ(SecondsOfStamp(StampOfSeconds(seconds)), seconds) << seconds;
  }
}

/// The platform in a time zone of its own, set by TZ.
class UtcClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "TZ is the C library's, not the system's time zone (names_win32_test covers Windows)";
#endif
    // Without the zone's data the system cannot know its summer time, and the expected local times
    // would not come out.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Bratislava")) GTEST_SKIP() << "no tzdata";
    // Makes the C library take up TZ, which the fixture's member has set by now: members are
    // constructed before SetUp runs.
    tzset();
  }
  void TearDown() override { tzset(); }

  // Declared before the platform, so the zone is already set when the platform is created.
  ScopedEnvironment zone_{"TZ", "Europe/Bratislava"};
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
};

// Takes a name the whole way: read it, work out the write under the offset rule, and show that as
// text. A name that no scheme reads gives "not read", and one without a possible write gives the
// reason, so a case can expect any of the three as a plain string.
std::string Shown(const Platform& platform, const NameReader& reader, const std::string& name,
                  const OffsetRule& rule = {}) {
  const std::optional<NameDate> date = reader.Read(name);
  if (!date) return "not read";
  std::string problem;
  const std::optional<DateWrite> write = WriteForName(platform, *date, rule, problem);
  return write ? StampShown(*write) : problem;
}

TEST_F(UtcClockTest, PixelAndEpochNamesAreTurnedIntoTheLocalTimeOfTheirMoment) {
  const NameReader all = ReaderOf({"all"});
  // At the end of summer time the local hour from 02:00 to 03:00 comes twice. 00:59:59 UTC shows
  // as 02:59:59 +02:00, and one second later 01:00:00 UTC shows as 02:00:00 +01:00, so only the
  // offset keeps the two in order. In March the clock jumps from 01:59:59 to 03:00:00.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"PXL_20200101_110000123.jpg", "2020:01:01 12:00:00.123 +01:00"},
      // Across midnight, and across the year.
      {"PXL_20200101_230000500.MP.jpg", "2020:01:02 00:00:00.500 +01:00"},
      {"PXL_20191231_233000000.jpg", "2020:01:01 00:30:00.000 +01:00"},
      // Summer time began at 01:00 UTC on 29 March 2020 and ended at 01:00 UTC on 25 October.
      {"PXL_20200329_005959999.jpg", "2020:03:29 01:59:59.999 +01:00"},
      {"PXL_20200329_010000000.jpg", "2020:03:29 03:00:00.000 +02:00"},
      {"PXL_20201025_005959000.jpg", "2020:10:25 02:59:59.000 +02:00"},
      {"PXL_20201025_010000000.jpg", "2020:10:25 02:00:00.000 +01:00"},
      {"FB_IMG_1577876400000.jpg", "2020:01:01 12:00:00.000 +01:00"},
      {"mmexport1593561600250.jpg", "2020:07:01 02:00:00.250 +02:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(*platform_, all, c.name), c.shown) << c.name;

  // A fixed offset is the clock the moment is turned into.
  EXPECT_EQ(Shown(*platform_, all, "PXL_20200101_230000500.jpg", *ParseOffsetRule("+05:30")),
            "2020:01:02 04:30:00.500 +05:30");
  // The other direction: 01:00 UTC less 9 hours 30 minutes is 15:30 on the day before, which here
  // also changes the year.
  EXPECT_EQ(Shown(*platform_, all, "PXL_20200101_010000000.jpg", *ParseOffsetRule("-09:30")),
            "2019:12:31 15:30:00.000 -09:30");
  // A local clock with milliseconds writes them, and the offset only as asked.
  EXPECT_EQ(Shown(*platform_, all, "signal-2020-07-01-12-00-00-123.jpg"), "2020:07:01 12:00:00.123");
  // The rule "local" adds the offset that holds in July but does not move the time, since the
  // name's clock is local already.
  EXPECT_EQ(Shown(*platform_, all, "signal-2020-07-01-12-00-00-123.jpg", *ParseOffsetRule("local")),
            "2020:07:01 12:00:00.123 +02:00");
  // The reader was made without a time for such names, so no write is possible and the reason is
  // shown.
  EXPECT_EQ(Shown(*platform_, all, "IMG-20200101-WA0001.jpg"), "its name gives the date only");
}

TEST_F(UtcClockTest, AUtcWriteSetsDatesOffsetsAndSubSecondsTogether) {
  std::string problem;
  const std::optional<DateWrite> write =
      WriteForName(*platform_, *ReaderOf({"pixel"}).Read("PXL_20200701_100000042.jpg"), {}, problem);
  ASSERT_TRUE(write);
  // Three pairs: the dates, their offsets and their sub-seconds, each for the original and the
  // digitized tag. 10:00 UTC in July is 12:00 at +02:00, and "042" keeps its zero.
  const DateValues expected{"2020:07:01 12:00:00", "2020:07:01 12:00:00", "+02:00", "+02:00", "042", "042"};
  // Starts from a photo without any of these values, so all six must come from the write.
  EXPECT_EQ(Applied({}, *write), expected);
  // Compares the photo's values with those the write would leave, so a second run over the same
  // photo finds nothing to do.
  EXPECT_TRUE(AlreadyWritten(expected, *write));
  DateValues other_milliseconds = expected;
  // Changes a single one of the six values by a millisecond. That is enough for the photo to count
  // as not yet written.
  other_milliseconds[static_cast<std::size_t>(DateTag::kSubSecDigitized)] = "043";
  EXPECT_FALSE(AlreadyWritten(other_milliseconds, *write));
}

}  // namespace
}  // namespace mirelta
