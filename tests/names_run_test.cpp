// Runs of mirelta-cli over names of phones, messengers and screenshot tools,
// with the real exiv2 behind the fake tool and the result read back with
// exiftool: UTC names in the local time of their moment with both offsets and
// the milliseconds, date-only names and files of other kinds counted, and the
// journal and undo covering every tag a write sets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ProgramResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScopedEnvironment;

// 01:00:00.250 UTC is the instant at which the zone's clocks jump from 02:00 to 03:00, so the tags
// must read 03:00:00.250 with +02:00; taking the winter offset would give 02:00:00, a time that no
// local clock showed that night.
constexpr const char* kPixel = "PXL_20200329_010000250.MP.jpg";  // the first second of summer time
constexpr const char* kAndroid = "IMG_20200101_120000(1).jpg";
constexpr const char* kWhatsApp = "IMG-20200101-WA0123.jpg";
constexpr const char* kScreenshot = "Screenshot_20200101-120000.png";
constexpr const char* kBeach = "'10-03-27 14.05.09 Beach.jpg";
/// What with_exif.jpg holds: DateTimeOriginal, and no DateTimeDigitized.
constexpr const char* kFixtureDate = "2001:01:01 00:00:00";

/// The photo's date, offset and sub-second tags as exiftool reads them, by
/// name; a tag the photo lacks is absent.
std::map<std::string, std::string> DateTagsOf(const fs::path& photo) {
  // With -s twice, exiftool prints "Name: value" lines under its own tag names, in which
  // CreateDate stands for DateTimeDigitized. The exit status is not looked at, so a run that
  // prints nothing gives an empty map.
  const ProgramResult result =
      RunProgram({"/usr/bin/exiftool", "-s", "-s", "-EXIF:DateTimeOriginal", "-EXIF:CreateDate", "-EXIF:OffsetTimeOriginal",
                  "-EXIF:OffsetTimeDigitized", "-EXIF:SubSecTimeOriginal", "-EXIF:SubSecTimeDigitized", photo.string()});
  std::map<std::string, std::string> tags;
  std::size_t at = 0;
  const std::string& text = result.standard_output;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Where the text has no final newline, end is npos and the count passed is far too large;
    // substr cuts it at the end of the text, so the last line is still read whole.
    const std::string line = text.substr(at, end - at);
    // The blank after the colon matters: the colons inside "2020:03:29 03:00:00" and "+02:00" have
    // none, so the split falls between name and value.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return tags;
}

using Tags = std::map<std::string, std::string>;

// Runs the CLI with a fixed time zone over photos placed in one folder. The tests write their
// files under "p/" in tree_, which must stay the same folder as dir_.
class NamesRunTest : public testing::CliFixture {
 protected:
  void SetUp() override {
    // Without the zone's file the C library would treat the name in TZ as UTC, and the expected
    // offsets and local times could not come out.
    if (!fs::exists("/usr/share/zoneinfo/Europe/Bratislava")) GTEST_SKIP() << "no time zone data (tzdata)";
  }

  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
  // The expected values rest on this zone: +01:00 in the January examples and +02:00 from the last
  // Sunday of March 2020.
  ScopedEnvironment zone_{"TZ", "Europe/Bratislava"};
  fs::path dir_ = tree_.Path() / "p";
  fs::path journal_ = install_.Path() / "journal.csv";
};

// The steps build on one another: the dry run must find the photos unstamped, the journalled run
// stamps them, the repeat finds them dated, undo restores them, and the last run needs the
// WhatsApp photo still untouched.
TEST_F(NamesRunTest, EverySchemeIsStampedAsItsClockSaysAndTheJournalUndoesEveryTag) {
  const fs::path pixel = tree_.WritePhoto(std::string("p/") + kPixel);
  const fs::path android = tree_.WritePhoto(std::string("p/") + kAndroid);
  const fs::path whatsapp = tree_.WritePhoto(std::string("p/") + kWhatsApp);
  // The name fits a scheme but the content is no JPEG, so the file gets a date in the listing and
  // is counted apart from the photos to stamp.
  const fs::path screenshot = tree_.WriteFile(std::string("p/") + kScreenshot, "not a JPEG");
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const std::string whatsapp_before = ReadFile(whatsapp);

  const ProgramResult dry = Run({"-n", "--names", "all", dir_.string()});
  EXPECT_EQ(dry.exit_status, 0) << dry.standard_error;
  EXPECT_THAT(dry.standard_output, HasSubstr(std::string("\t") + kPixel + "\t2020:03:29 03:00:00.250 +02:00\n"));
  EXPECT_THAT(dry.standard_output, HasSubstr(std::string("\t") + kWhatsApp + "\t2020:01:01\tdate only\n"));
  EXPECT_THAT(dry.standard_output,
              HasSubstr(std::string("\t") + kScreenshot + "\t2020:01:01 12:00:00\tnot written: not a JPEG\n"));
  // The five files split into 3 + 1 + 1. The photos already hold kFixtureDate, yet none counts as
  // already dated, because that date is not the one their names give.
  EXPECT_THAT(dry.standard_error,
              HasSubstr("3 photos to stamp, 0 already dated, 1 date only, 1 not written (not JPEG), in 1 directory"));

  const ProgramResult run = Run({"--names", "all", "--journal", journal_.string(), dir_.string()});
  // Fatal on failure, since the later steps need both the stamped photos and the journal of this
  // run.
  ASSERT_EQ(run.exit_status, 0) << run.standard_output << run.standard_error;
  EXPECT_THAT(run.standard_error, HasSubstr("3 photos stamped, 0 already dated, 0 failed, 1 date only, not stamped, "
                                            "1 not written (not JPEG), in 1 directory"));
  // Whole maps are compared, so a missing tag fails here as much as a wrong value, and so does an
  // extra one in the two comparisons below.
  EXPECT_EQ(DateTagsOf(pixel), (Tags{{"DateTimeOriginal", "2020:03:29 03:00:00"},
                                     {"CreateDate", "2020:03:29 03:00:00"},
                                     {"OffsetTimeOriginal", "+02:00"},
                                     {"OffsetTimeDigitized", "+02:00"},
                                     {"SubSecTimeOriginal", "250"},
                                     {"SubSecTimeDigitized", "250"}}));
  // Twelve o'clock stays twelve o'clock: this name is taken as local time, so no offset or
  // sub-second tag may appear, and the "(1)" of a copy changes nothing.
  EXPECT_EQ(DateTagsOf(android),
            (Tags{{"DateTimeOriginal", "2020:01:01 12:00:00"}, {"CreateDate", "2020:01:01 12:00:00"}}));
  EXPECT_EQ(DateTagsOf(beach), (Tags{{"DateTimeOriginal", "2010:03:27 14:05:09"}, {"CreateDate", "2010:03:27 14:05:09"}}));
  EXPECT_EQ(ReadFile(whatsapp), whatsapp_before) << "a date-only name is not stamped by default";
  EXPECT_EQ(ReadFile(screenshot), "not a JPEG");

  // What a write set is what the next run finds already dated, the
  // milliseconds included.
  const ProgramResult again = Run({"--names", "all", dir_.string()});
  // This run has no --journal, so journal_ still holds just the first run when undo reads it.
  EXPECT_THAT(again.standard_error, HasSubstr("0 photos stamped, 3 already dated, 0 failed"));

  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_error, HasSubstr("3 photos put back as the journal had them"));
  for (const fs::path& photo : {pixel, android, beach}) {
    // Equality with a one-tag map shows that tags the photos lacked before, such as CreateDate and
    // the pixel photo's offsets and milliseconds, are removed and not left behind empty.
    EXPECT_EQ(DateTagsOf(photo), (Tags{{"DateTimeOriginal", kFixtureDate}})) << photo;
  }

  // With a time for them, date-only names are stamped at it plus their counter.
  const ProgramResult dated = Run({"--names", "whatsapp", "--date-only", "09:00:00", dir_.string()});
  EXPECT_THAT(dated.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed, in 1 directory"));
  // The counter WA0123 is added as seconds: 123 s is 2 min 3 s, so 09:00:00 becomes 09:02:03.
  EXPECT_EQ(DateTagsOf(whatsapp),
            (Tags{{"DateTimeOriginal", "2020:01:01 09:02:03"}, {"CreateDate", "2020:01:01 09:02:03"}}));
}

TEST_F(NamesRunTest, AJournalOfTheEarlierLayoutIsUndoneButNotWrittenOn) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  // Stamps the photo without a journal, so that its tags match the "new" columns of the
  // handwritten record below.
  ASSERT_EQ(Run({dir_.string()}).exit_status, 0);
  // The record that a version before the sub-second tags wrote for that run.
  const std::string earlier =
      "photo,DateTimeOriginal,DateTimeDigitized,OffsetTimeOriginal,OffsetTimeDigitized,new DateTimeOriginal,new "
      "DateTimeDigitized,new OffsetTimeOriginal,new OffsetTimeDigitized\r\n\"" +
      beach.string() + "\",\"" + kFixtureDate + "\",,,,\"2010:03:27 14:05:09\",\"2010:03:27 14:05:09\",,\r\n";
  testing::ScopedTempDir journals;
  const fs::path journal = journals.WriteFile("earlier.csv", earlier);

  const ProgramResult append = Run({"--journal", journal.string(), dir_.string()});
  EXPECT_EQ(append.exit_status, 2);
  EXPECT_THAT(append.standard_error, HasSubstr("is of an older mirelta-cli, without the photos' identities and sub-second tags"));
  // The refusal must come before anything is written: the old file keeps its bytes, CRLF line ends
  // included.
  EXPECT_EQ(ReadFile(journal), earlier);

  const ProgramResult undo = Run({"--undo", journal.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  // The record's empty DateTimeDigitized field means the tag was absent, so undo takes it out
  // instead of writing an empty value.
  EXPECT_EQ(DateTagsOf(beach), (Tags{{"DateTimeOriginal", kFixtureDate}}));
}

TEST_F(NamesRunTest, WrongNameOptionsAreUsageErrors) {
  // Where a case is about a missing value, the option stands last without the "."; otherwise the
  // directory would be taken as its value.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--names", "iphone", "."}, "no name scheme is called 'iphone' (--list-names lists them)"},
      {{"--names", "", "."}, "the list of name schemes has an empty entry"},
      {{"--names=pixel,", "."}, "the list of name schemes has an empty entry: 'pixel,'"},
      {{"--names"}, "option '--names' needs a value"},
      {{"--name-pattern", "IMG_%Y%m%d_%H%M", "."}, "the name pattern 'IMG_%Y%m%d_%H%M' is no template"},
      {{"--name-pattern", "%Q", "."}, "'%Q' is no field of a template"},
      {{"--name-pattern"}, "option '--name-pattern' needs a TEMPLATE"},
      {{"--date-only", "9:00", "."}, "the time of date-only names must be HH:MM:SS"},
      {{"--date-only", "24:00:00", "."}, "not '24:00:00'"},
      {{"--date-only"}, "option '--date-only' needs a time"},
      {{"--list-names", "."}, "--list-names takes no DIRECTORY"},
      {{"--undo", "j.csv", "--names", "all"}, "--undo goes with --jobs and --journal only"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_THAT(result.standard_error, HasSubstr(c.message));
    // Usage errors belong on standard error alone, so a script reading the output gets nothing
    // from a refused call.
    EXPECT_EQ(result.standard_output, "");
  }
  const ProgramResult list = Run({"--list-names"});
  EXPECT_EQ(list.exit_status, 0);
  // The name's 11:00 UTC shows as 12:00 at +01:00, so this example depends on zone_; the next one
  // is a local 12-hour time, 9 PM becoming 21, without an offset.
  EXPECT_THAT(list.standard_output, HasSubstr("e.g. PXL_20200101_110000123.MP.jpg  ->  2020:01:01 12:00:00.123 +01:00\n"));
  EXPECT_THAT(list.standard_output, HasSubstr("e.g. Screenshot 2020-01-01 at 9.12.10 PM.jpg  ->  2020:01:01 21:12:10\n"));
}

}  // namespace
}  // namespace mirelta
