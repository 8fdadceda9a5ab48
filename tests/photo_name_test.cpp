/*
 * Checks the photo name functions against tables of names and texts. The first suite asks the
 * pattern match and the parser separately, because a name can have the right shape and still hold
 * a field that is no number or out of range. The second suite takes the limits of the fields
 * through the parser alone. The integer suite fixes which spellings count as numbers, and this
 * explains accepted fields such as xA or -0 in the other tables. The last two tests cover names
 * too short for the pattern and the wildcard rules.
 */
#include "engine/names/photo_name.h"

#include "support/spelled_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace mirelta {
namespace {

// One name with both expected answers. A row with matches true and no stamp is a name of the right
// shape whose fields the parser refuses.
struct NameCase {
  const char* label;  // the case's test name
  std::string name;
  bool matches;                      // the photo name pattern
  // Compared only where matches is true; in the other rows nullopt is just a filler that no check
  // reads.
  std::optional<std::string> stamp;  // nullopt: not a valid photo name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '[' << c.name << ']'; }

class PhotoNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PhotoNameTest, MatchesAndParsesAsTheNameScheme) {
  const NameCase& c = GetParam();
  EXPECT_EQ(MatchesPhotoNamePattern(c.name), c.matches) << c.name;
  // The condition is the expected answer, not the returned one, so a wrong pattern match doesn't
  // also hide the stamp check.
  if (c.matches) {
    EXPECT_EQ(ParsePhotoName(c.name), c.stamp) << c.name;
  }
}

// A stamp takes the characters of the name, not the numbers read from them: month xA reads as 10,
// lies within 1 to 12, and is copied as xA, while year -0 reads as 0 and gives 20-0. The pattern
// counts bytes, so the two UTF-8 bytes of one accented letter fill both places of the second, and
// only the parser refuses them. Labels become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    NameScheme, PhotoNameTest,
    ::testing::Values(
        NameCase{"Plain", "'10-03-27 14.05.09.jpg", true, "2010:03:27 14:05:09"},
        NameCase{"TextAfterTheTimeAndCapitalExtension", "'10-03-27 14.05.09 Beach, day 2.JPG", true,
                 "2010:03:27 14:05:09"},
        NameCase{"BlankBeforeOneDigitHour", "'10-03-27  9.05.09.jpg", true, "2010:03:27  9:05:09"},
        NameCase{"BlankAfterOneDigitHour", "'10-03-27 9 .05.09.jpg", true, std::nullopt},
        NameCase{"OneDigitHourWithoutBlank", "'10-03-27 9.05.09.jpg", false, std::nullopt},
        NameCase{"LettersForTheYear", "'ab-03-27 14.05.09.jpg", true, std::nullopt},
        NameCase{"HexDigitWithoutMarkInTheMonth", "'10-0A-27 14.05.09.jpg", true, std::nullopt},
        NameCase{"HexMonthCopiedAsSpelled", "'10-xA-27 14.05.09.jpg", true, "2010:xA:27 14:05:09"},
        NameCase{"NegativeYear", "'-1-03-27 14.05.09.jpg", true, std::nullopt},
        NameCase{"MinusZeroYearCopiedAsSpelled", "'-0-03-27 14.05.09.jpg", true, "20-0:03:27 14:05:09"},
        NameCase{"DayNotCheckedAgainstTheMonth", "'10-02-31 12.00.00.jpg", true, "2010:02:31 12:00:00"},
        NameCase{"HighEndOfEveryField", "'99-12-31 23.59.59.jpg", true, "2099:12:31 23:59:59"},
        NameCase{"LowEndOfEveryField", "'00-01-01 00.00.00.jpg", true, "2000:01:01 00:00:00"},
        NameCase{"JpegExtension", "'10-03-27 14.05.09.jpeg", false, std::nullopt},
        NameCase{"ExtensionNotAtTheEnd", "'10-03-27 14.05.09.jpg.bak", false, std::nullopt},
        NameCase{"MixedCaseExtension", "'10-03-27 14.05.09.jPg", true, "2010:03:27 14:05:09"},
        NameCase{"NoDotBeforeJpg", "'10-03-27 14.05.09xjpg", false, std::nullopt},
        NameCase{"NoApostrophe", "10-03-27 14.05.09.jpg", false, std::nullopt},
        NameCase{"OneDigitSecond", "'10-03-27 14.05.0.jpg", false, std::nullopt},
        NameCase{"UnderscoreForTheBlank", "'10-03-27_14.05.09.jpg", false, std::nullopt},
        NameCase{"DashesInTheTime", "'10-03-27 14-05-09.jpg", false, std::nullopt},
        NameCase{"DoubledExtension", "'10-03-27 14.05.09.jpg.jpg", true, "2010:03:27 14:05:09"},
        NameCase{"Utf8TextAfterTheTime", "'10-03-27 14.05.09 caf\xc3\xa9.jpg", true, "2010:03:27 14:05:09"},
        NameCase{"Utf8LetterForTheSecond", "'10-03-27 14.05.\xc3\xa9.jpg", true, std::nullopt},
        NameCase{"Empty", "", false, std::nullopt}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

struct RangeCase {
  const char* label;  // the case's test name
  std::string name;
  bool valid;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << '[' << c.name << ']'; }

class FieldRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Looks only at whether a stamp came back; the text of stamps is compared in the suite above.
TEST_P(FieldRangeTest, BothEndsOfEachRangeAreIncluded) {
  EXPECT_EQ(ParsePhotoName(GetParam().name).has_value(), GetParam().valid) << GetParam().name;
}

// Limits apply to the number read, however it is spelled: $C is 12 and passes as a month, $D is 13
// and fails. Likewise +9 is a valid second, -9 is below 0, and -0 is hour 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FieldRangeTest,
    ::testing::Values(RangeCase{"Month0", "'10-00-27 14.05.09.jpg", false},
                      RangeCase{"Month13", "'10-13-27 14.05.09.jpg", false},
                      RangeCase{"Month12", "'10-12-27 14.05.09.jpg", true},
                      RangeCase{"Month1", "'10-01-27 14.05.09.jpg", true},
                      RangeCase{"Day0", "'10-03-00 14.05.09.jpg", false},
                      RangeCase{"Day32", "'10-03-32 14.05.09.jpg", false},
                      RangeCase{"Day31", "'10-03-31 14.05.09.jpg", true},
                      RangeCase{"Hour24", "'10-03-27 24.05.09.jpg", false},
                      RangeCase{"Hour23", "'10-03-27 23.05.09.jpg", true},
                      RangeCase{"Minute60", "'10-03-27 14.60.09.jpg", false},
                      RangeCase{"Minute59", "'10-03-27 14.59.09.jpg", true},
                      RangeCase{"Second60", "'10-03-27 14.05.60.jpg", false},
                      RangeCase{"Second59", "'10-03-27 14.05.59.jpg", true},
                      RangeCase{"Month12InHex", "'10-$C-27 14.05.09.jpg", true},
                      RangeCase{"Month13InHex", "'10-$D-27 14.05.09.jpg", false},
                      RangeCase{"SecondPlus9", "'10-03-27 14.05.+9.jpg", true},
                      RangeCase{"SecondMinus9", "'10-03-27 14.05.-9.jpg", false},
                      RangeCase{"HourMinus0", "'10-03-27 -0.05.09.jpg", true}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.label); });

// Has no label: the test name is made from the text itself, so the same text must not be listed
// twice.
struct IntegerCase {
  std::string text;
  std::optional<int> value;
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << '[' << c.text << ']'; }

class IntegerTextTest : public ::testing::TestWithParam<IntegerCase> {};

// The brackets in the message make blank and empty texts visible.
TEST_P(IntegerTextTest, ReadsOnlyWholeIntegerTexts) {
  EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().value) << "[" << GetParam().text << "]";
}

// One leading blank or a sign may precede decimal digits, but nothing may follow them. Hex needs a
// marker ($, x or 0x, in either case) and takes no sign, so 0A and -$1 are refused while 0XFF
// gives 15 * 16 + 15 = 255. A number too large for int gives nullopt instead of a wrapped value.
INSTANTIATE_TEST_SUITE_P(
    Forms, IntegerTextTest,
    ::testing::Values(IntegerCase{"07", 7}, IntegerCase{"99", 99}, IntegerCase{" 9", 9},
                      IntegerCase{"+5", 5}, IntegerCase{"-5", -5}, IntegerCase{"-0", 0},
                      IntegerCase{"$A", 10}, IntegerCase{"$f", 15}, IntegerCase{"xc", 12},
                      IntegerCase{"XF", 15}, IntegerCase{"0x", std::nullopt},
                      IntegerCase{"0xA", 10}, IntegerCase{"0XFF", 255},
                      IntegerCase{"9 ", std::nullopt}, IntegerCase{"  ", std::nullopt},
                      IntegerCase{"", std::nullopt}, IntegerCase{"+", std::nullopt},
                      IntegerCase{"$", std::nullopt}, IntegerCase{"x", std::nullopt},
                      IntegerCase{"0A", std::nullopt}, IntegerCase{"ab", std::nullopt},
                      IntegerCase{"1.", std::nullopt}, IntegerCase{"--", std::nullopt},
                      IntegerCase{"-$1", std::nullopt}, IntegerCase{"+x1", std::nullopt},
                      IntegerCase{"\t5", std::nullopt}, IntegerCase{"$g", std::nullopt},
                      IntegerCase{"99999999999", std::nullopt}),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return testing::SpelledName(info.param.text); });

// Calls the parser without the pattern match before it, so the parser itself has to cope with
// missing fields. The longest refused name ends right after the last dot, which leaves an empty
// second.
TEST(ShortPhotoNameTest, NamesGiveAnAnswerWithoutReadingPastTheirEnd) {
  for (const std::string name : {"", "'", "'1", "'10-03-27 14.05", "'10-03-27 14.05."}) {
    EXPECT_FALSE(ParsePhotoName(name).has_value()) << name;
  }
  // A name cut inside the last field yields a stamp of the characters there are.
  EXPECT_EQ(ParsePhotoName("'10-03-27 14.05.9"), "2010:03:27 14:05:9");
}

TEST(WildcardTest, StarAndQuestionMarkFollowTheirMeanings) {
  EXPECT_TRUE(MatchesWildcard("*", ""));
  EXPECT_TRUE(MatchesWildcard("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(MatchesWildcard("a*c", "ac"));
  EXPECT_FALSE(MatchesWildcard("a?c", "ac"));
  EXPECT_TRUE(MatchesWildcard("A?C", "abc"));
  EXPECT_FALSE(MatchesWildcard("a*c", "acb"));
  // The star has to take "x.jpg" here; a matcher that settled for the first ".jpg" would be left
  // with text over and fail.
  EXPECT_TRUE(MatchesWildcard("*.jpg", "x.jpg.jpg"));
  // The same letter in small and capital form, which differ in their second UTF-8 byte.
  EXPECT_FALSE(MatchesWildcard("\xc3\xa9", "\xc3\x89"));  // only ASCII letters fold
}

}  // namespace
}  // namespace mirelta
