// Runs over photos that a run dated before, through mirelta-cli with the
// real exiv2 behind the fake tool: what is dated already is left alone, a
// journal records each write and undoes it, and offsets are written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/journal/journal.h"
#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ChildProcess;
using testing::HeldToolRuns;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::NamesIn;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::WaitForToolRuns;

// Runs the command-line program over photos in a temporary tree and judges each run by its exit
// status, its two output streams, the tags that exiftool or exiv2 shows and the bytes left on
// disk. A test usually writes photos whose names hold a date, runs once to reach a known state,
// changes one thing and then runs again or undoes. State passes from run to run through the
// photos, the journal and the fake tool's log, so the order of the runs within a test matters.
// Snapshots are therefore taken right before the run that they are compared against.
constexpr const char* kBeach = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kSummer = "'10-07-01 08.00.00 Summer.jpg";
/// What with_exif.jpg holds: DateTimeOriginal, and no DateTimeDigitized.
constexpr const char* kFixtureDate = "2001:01:01 00:00:00";

/// What shows that a file was not written at all: its bytes and its
/// modification and change times.
struct Untouched {
  std::string bytes;
  std::int64_t modified_ns;
  // The change time is set by the kernel and cannot be put back by a program that restores the
  // modification time, so it gives away a rewrite with equal bytes.
  std::int64_t changed_ns;

  static Untouched Of(const fs::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    // Seconds and nanoseconds are joined into one number, so that two writes within the same
    // second still differ: 5 s and 7 ns become 5000000007.
    return {ReadFile(file), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
  }
  bool operator==(const Untouched& o) const {
    return bytes == o.bytes && modified_ns == o.modified_ns && changed_ns == o.changed_ns;
  }
};

// Returns void because ASSERT_EQ leaves the function with a plain return; a failure is recorded
// but does not stop the test that called this. The command is one element of the argument list,
// with its blanks and quotes, and exiv2 parses it itself. With -k exiv2 keeps the file's
// timestamps.
void RunExiv2(const std::string& command, const fs::path& photo) {
  ASSERT_EQ(RunProgram({"/usr/bin/exiv2", "-k", command, photo.string()}).exit_status, 0) << command;
}

// The members are built from the base class's directories, which exist by then. The journal lies
// outside dir_, so the listings of dir_ that the tests compare hold photos and whatever a run left
// beside them, but not the journal.
class RerunTest : public testing::CliFixture {
 protected:
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
  fs::path dir_ = tree_.Path() / "p";
  fs::path journal_ = install_.Path() / "journal.csv";
};

TEST_F(RerunTest, PhotosAlreadyDatedAreNotWrittenAtAllAndAreCountedApart) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const fs::path summer = tree_.WritePhoto(std::string("p/") + kSummer);
  const ProgramResult first = Run({dir_.string()});
  ASSERT_EQ(first.exit_status, 0) << first.standard_error;
  // Taken after the first run, since that run is meant to write; what counts is that the second
  // one does not.
  const Untouched beach_dated = Untouched::Of(beach);
  const Untouched summer_dated = Untouched::Of(summer);
  // Without this the first run's entries would still be in the log, and the check that no tool ran
  // would fail. It also starts the count of tool runs that is checked at the end.
  fs::remove(log_);

  const ProgramResult second = Run({dir_.string()});
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.standard_output, first.standard_output) << "the log reads the same";
  EXPECT_THAT(second.standard_error, HasSubstr("0 photos stamped, 2 already dated, 0 failed, in 1 directory"));
  EXPECT_TRUE(ReadFakeToolLog(log_).empty()) << "no tool ran";
  EXPECT_TRUE(Untouched::Of(beach) == beach_dated);
  EXPECT_TRUE(Untouched::Of(summer) == summer_dated);
  EXPECT_THAT(NamesIn(dir_), ElementsAre(kBeach, kSummer)) << "no backup was made";

  // One date right and the other wrong: that photo is stamped again.
  RunExiv2("-Mset Exif.Photo.DateTimeDigitized 2010:03:27 14:05:10", beach);
  const ProgramResult dry = Run({"--dry-run", dir_.string()});
  // The newline is part of the match: the line must end right after the date, so a photo marked
  // "already dated" would not pass.
  EXPECT_THAT(dry.standard_output, HasSubstr(std::string("\t") + kBeach + "\t2010:03:27 14:05:09\n"));
  EXPECT_THAT(dry.standard_output, HasSubstr(std::string("\t") + kSummer + "\t2010:07:01 08:00:00\talready dated\n"));
  EXPECT_THAT(dry.standard_error, HasSubstr("1 photo to stamp, 1 already dated, in 1 directory"));
  const ProgramResult third = Run({dir_.string()});
  EXPECT_THAT(third.standard_error, HasSubstr("1 photo stamped, 1 already dated, 0 failed"));
  // CreateDate is exiftool's name for the tag that exiv2 calls DateTimeDigitized, so this reads
  // back the very date that was set one second wrong above.
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:CreateDate"), "2010:03:27 14:05:09");

  // --rewrite has the tool write every photo.
  const ProgramResult rewrite = Run({"--rewrite", dir_.string()});
  EXPECT_THAT(rewrite.standard_error, HasSubstr("2 photos stamped, 0 already dated, 0 failed"));
  // Counted since the log was removed: one tool run for the beach photo in the third run and two
  // for --rewrite. The second run and the dry run added none.
  EXPECT_EQ(ReadFakeToolLog(log_).size(), 3u);
  // The dates were right already, so the bytes may well come out equal; the times in the snapshot
  // show the write even then.
  EXPECT_FALSE(Untouched::Of(summer) == summer_dated);
}

TEST_F(RerunTest, DatesStoredWithAnotherTypeThanTextAreStampedAnew) {
  // The stamp's bytes, with the terminating null, as UNDEFINED: no reader
  // shows a date there.
  std::string bytes;
  // Each character becomes its decimal code, the form in which exiv2 takes bytes: "2010" gives "50
  // 48 49 48 ". The 19 characters and the closing 0 make 20 bytes.
  for (const char c : std::string("2010:03:27 14:05:09")) bytes += std::to_string(static_cast<int>(c)) + " ";
  bytes += "0";
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  RunExiv2("-Mset Exif.Photo.DateTimeOriginal Undefined " + bytes, beach);
  RunExiv2("-Mset Exif.Photo.DateTimeDigitized Undefined " + bytes, beach);
  // exiftool shows the right date whatever the stored type. This and the next check make sure that
  // the type alone is wrong, so that a photo counted as "to stamp" below can have no other cause.
  ASSERT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  ASSERT_THAT(RunProgram({"/usr/bin/exiv2", "-pv", "-g", "Exif.Photo.DateTime", beach.string()}).standard_output,
              HasSubstr("Undefined"));

  const ProgramResult dry = Run({"--dry-run", dir_.string()});
  EXPECT_THAT(dry.standard_error, HasSubstr("1 photo to stamp, 0 already dated"));
  // The order matters. The plain run has to find the wrong type by itself and mend it; by the
  // second pass the dates are right, so a plain run would count the photo as already dated, and
  // --rewrite is what gets it stamped.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{dir_.string()}, std::vector<std::string>{"--rewrite", dir_.string()}}) {
    const ProgramResult run = Run(arguments);
    EXPECT_EQ(run.exit_status, 0) << arguments[0] << run.standard_output << run.standard_error;
    EXPECT_THAT(run.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed")) << arguments[0];
    const std::string shown =
        RunProgram({"/usr/bin/exiv2", "-pv", "-g", "Exif.Photo.DateTime", beach.string()}).standard_output;
    // The pattern given to -g matches both DateTimeOriginal and DateTimeDigitized, so neither of
    // them may still have the old type.
    EXPECT_THAT(shown, ::testing::Not(HasSubstr("Undefined"))) << shown;
    // The 20 is the value's length: 19 characters and the terminating null.
    EXPECT_THAT(shown, HasSubstr("Ascii      20  2010:03:27 14:05:09")) << shown;
  }
  // Closes the circle: what the tool wrote is what the program accepts as dated, so a further run
  // finds nothing to do.
  EXPECT_THAT(Run({dir_.string()}).standard_error, HasSubstr("0 photos stamped, 1 already dated"));
}

// One photo goes through the cases in turn. From the second case on its dates are already right
// and just the offset differs from the one asked for, so being stamped again shows that the
// offsets are compared too.
TEST_F(RerunTest, OffsetsAreWrittenWithTheDatesAndCountForAlreadyDated) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const struct {
    std::string option;
    std::string offset;
  } cases[] = {{"+02:00", "+02:00"}, {"-09:30", "-09:30"}, {"+14:00", "+14:00"}, {"-12:00", "-12:00"}};
  for (const auto& c : cases) {
    // The offset is an argument of its own here, so a value that begins with "-" must be taken as
    // the value and not as another option.
    const ProgramResult result = Run({"--offset", c.option, dir_.string()});
    EXPECT_EQ(result.exit_status, 0) << c.option << result.standard_error;
    EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated")) << c.option;
    EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:OffsetTimeOriginal"), c.offset);
    EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:OffsetTimeDigitized"), c.offset);
    // The offset is stored beside the date and does not shift it: the clock time stays that of the
    // photo's name.
    EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  }
  // Relies on -12:00 being the last case of the loop, as the photo still holds that offset. It
  // also covers the spelling with "=".
  EXPECT_THAT(Run({"--offset=-12:00", dir_.string()}).standard_error, HasSubstr("0 photos stamped, 1 already dated"));
  // Without --offset the offsets are not looked at.
  EXPECT_THAT(Run({dir_.string()}).standard_error, HasSubstr("0 photos stamped, 1 already dated"));
}

TEST_F(RerunTest, TheLocalOffsetIsTheTimeZonesAtEachPhotosOwnMoment) {
  // Without the zone's data the C library would fall back to UTC, and the offsets expected below
  // could not come out.
  if (!fs::exists("/usr/share/zoneinfo/Europe/Bratislava")) GTEST_SKIP() << "no time zone data (tzdata)";
  const fs::path winter = tree_.WritePhoto(std::string("p/") + kBeach);  // a day before summer time began
  const fs::path summer = tree_.WritePhoto(std::string("p/") + kSummer);
  const ScopedEnvironment zone("TZ", "Europe/Bratislava");
  const ProgramResult dry = Run({"-n", "--offset", "local", dir_.string()});
  // A dry run shows the offset it would write after the date, so that the user can check it before
  // any photo changes.
  EXPECT_THAT(dry.standard_output, HasSubstr(std::string("\t") + kBeach + "\t2010:03:27 14:05:09 +01:00\n"));
  const ProgramResult result = Run({"--offset", "local", dir_.string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // Central European summer time began on 28 March 2010. The photo of 27 March gets +01:00 and the
  // one of 1 July +02:00 from the same run, so one offset for the whole run, such as today's,
  // would fail one of the checks.
  EXPECT_EQ(ReadTagWithExiftool(winter, "EXIF:OffsetTimeOriginal"), "+01:00");
  EXPECT_EQ(ReadTagWithExiftool(summer, "EXIF:OffsetTimeOriginal"), "+02:00");
  EXPECT_EQ(ReadTagWithExiftool(summer, "EXIF:OffsetTimeDigitized"), "+02:00");
}

// The program has to work out each photo's moment from fields spelled in unusual ways. The two
// months used lie on either side of the clock change, so a month read wrongly can show as a wrong
// offset.
TEST_F(RerunTest, TheLocalOffsetTakesEachFieldsNumberWhateverItsSpelling) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Bratislava")) GTEST_SKIP() << "no time zone data (tzdata)";
  const struct {
    std::string name;
    std::string offset;
  } cases[] = {
      {"'10-03-27  9.05.09.jpg", "+01:00"},   // a blank before a one-digit hour
      {"'10-03-27 +9.05.09.jpg", "+01:00"},   // a sign
      {"'10-03-27 x9.05.09.jpg", "+01:00"},   // hexadecimal
      {"'10-03-27 14.05. 9.jpg", "+01:00"},   // a blank-padded second
      {"'10-07-01 $8.00.00.jpg", "+02:00"},
      {"'10- 7-01 08.00.00.jpg", "+02:00"},
      {"'+9-07-01 08.00.00.jpg", "+02:00"},
  };
  // The photos are written before the first run, so one run meets every spelling and the count of
  // 7 covers the table.
  for (const auto& c : cases) tree_.WritePhoto("p/" + c.name);
  const ScopedEnvironment zone("TZ", "Europe/Bratislava");
  const ProgramResult dry = Run({"-n", "--offset", "local", dir_.string()});
  EXPECT_THAT(dry.standard_error, HasSubstr("7 photos to stamp, 0 already dated"));
  // No photo may be listed with a message that its offset cannot be told, which a count of photos
  // to stamp would not rule out.
  EXPECT_THAT(dry.standard_output, ::testing::Not(HasSubstr("cannot tell")));
  const ProgramResult result = Run({"--offset", "local", dir_.string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_THAT(result.standard_error, HasSubstr("7 photos stamped, 0 already dated, 0 failed"));
  for (const auto& c : cases) {
    // The counts above would not show an offset swapped between photos, so each file is read back
    // by its own name.
    EXPECT_EQ(ReadTagWithExiftool(dir_ / c.name, "EXIF:OffsetTimeOriginal"), c.offset) << c.name;
  }
}

TEST_F(RerunTest, WrongUseOfTheNewOptionsIsAUsageError) {
  // A file the user could name by mistake: a CSV with another header, and with a line that a run
  // must not add to.
  tree_.WriteFile("not-a-journal.csv", "name,date\r\n");
  const std::string not_a_journal = (tree_.Path() / "not-a-journal.csv").string();
  // The first case checks the whole wording; the others on the offset check just the end that
  // quotes the refused value. +14:01 and -12:30 lie just outside the range, +02:60 has too many
  // minutes, and the rest are malformed.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--offset", "+14:01", "."}, "the offset must be +HH:MM or -HH:MM, from -12:00 to +14:00, or local, not '+14:01'"},
      {{"--offset", "-12:30", "."}, "not '-12:30'"},
      {{"--offset", "+2:00", "."}, "not '+2:00'"},
      {{"--offset", "02:00", "."}, "not '02:00'"},
      {{"--offset", "+02:60", "."}, "not '+02:60'"},
      {{"--offset=UTC", "."}, "not 'UTC'"},
      {{"--offset"}, "option '--offset' needs a value"},
      {{"--journal"}, "option '--journal' needs a FILE"},
      {{"-n", "--journal", journal_.string(), "."}, "a dry run writes no photo"},
      {{"--undo", journal_.string(), "."}, "--undo takes no DIRECTORY"},
      {{"--undo", journal_.string(), "--rewrite"}, "--undo goes with --jobs and --journal only"},
      {{"--undo", not_a_journal}, "is not a journal of mirelta-cli: line 1:"},
      {{"--journal", not_a_journal, "."}, "is not a journal of mirelta-cli: line 1:"},
      {{"--undo", (tree_.Path() / "none.csv").string()}, "cannot read the journal"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_THAT(result.standard_error, HasSubstr(c.message));
    // The listing of directories and photos goes to standard output. Its being empty shows that
    // the wrong use was found before any photo was listed.
    EXPECT_EQ(result.standard_output, "");
  }
  // The file was named once as the journal to undo and once as the journal to write to; neither
  // may change it.
  EXPECT_EQ(ReadFile(not_a_journal), "name,date\r\n");
}

// Three stages share one journal: a complete run over two photos, a run over three that is killed
// during a write, and an undo. The undo has to bring back the state before the first stage from
// the records that survived the second.
TEST_F(RerunTest, AJournalOfARunKilledMidWriteIsCompleteAndUndoesEveryRun) {
  // Any byte of a name survives the journal; a value the tool's plain "set"
  // would trim is put back exactly.
  const std::string odd = "'10-03-27 14.05.09 a,\"b\"\r\nc.jpg";
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const fs::path odd_photo = tree_.WritePhoto("p/" + odd);
  // The outer quotes are for exiv2's command parser and keep the blanks at both ends. The
  // backslashes stay in the value, as the record compared below shows.
  RunExiv2("-Mset Exif.Photo.DateTimeDigitized Ascii \"  Short \\\"x\\\" \"", odd_photo);
  // Read before the first run overwrites it; this is the value that the undo must bring back.
  const std::string odd_digitized = ReadTagWithExiftool(odd_photo, "EXIF:CreateDate");
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  EXPECT_EQ(ReadTagWithExiftool(odd_photo, "EXIF:CreateDate"), "2010:03:27 14:05:09");

  // A new photo; the run that stamps it, with offsets, is killed with its
  // tool in the middle of the photo's write.
  const fs::path summer = tree_.WritePhoto(std::string("p/") + kSummer);
  const std::vector<fs::path> all = {odd_photo, beach, summer};
  std::vector<std::string> before_kill;
  // The bytes after the first run and before the killed one. Comparing whole files rather than
  // tags also finds a write that stopped halfway.
  for (const fs::path& photo : all) before_kill.push_back(ReadFile(photo));
  {
    // The three settings last until the end of this block, since the undo further down needs a
    // tool that finishes its writes. The status expected of the run, 128 + 9 = 137, stands for a
    // process ended by SIGKILL, which gets no chance to clean up.
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
    const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
    // One tool at a time, so that the kill comes while it alone writes.
    EXPECT_EQ(Run({"--jobs", "1", "--journal", journal_.string(), "--rewrite", "--offset", "+02:00", dir_.string()})
                  .exit_status,
              128 + SIGKILL);
  }
  // The tool wrote a copy: every photo is as it was, and no record was
  // written for a copy that never took its photo's place.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(ReadFile(all[i]), before_kill[i]) << all[i];
  const JournalReading journal = ReadJournal(ReadFile(journal_));
  ASSERT_EQ(journal.error, "");
  // The kill left no half-written line at the journal's end.
  EXPECT_FALSE(journal.cut_short);
  // Both records come from the first run. The killed run had three photos to write because of
  // --rewrite, and none of them got as far as a record.
  ASSERT_EQ(journal.records.size(), 2u);
  // The first run's two records, in the order of the walk.
  for (const JournalRecord& record : journal.records) {
    const bool is_odd = fs::u8path(record.photo) == odd_photo;
    EXPECT_TRUE(is_odd || fs::u8path(record.photo) == beach) << record.photo;
    EXPECT_EQ(ValueOf(record.before, DateTag::kOriginal), kFixtureDate);
    // A tag that was absent is read as no value at all, which differs from an empty one: undo
    // removes the first and would have to write the second.
    EXPECT_EQ(ValueOf(record.before, DateTag::kDigitized),
              is_odd ? std::optional<std::string>("  Short \\\"x\\\" ") : std::nullopt);
    EXPECT_EQ(ValueOf(record.after, DateTag::kDigitized), "2010:03:27 14:05:09");
  }

  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_error, HasSubstr("2 photos put back as the journal had them, 0 already so, 0 changed"));
  // The summer photo has no record, yet belongs here: its stamp was cut off, so it must still have
  // the fixture's date and no offset.
  for (const fs::path& photo : {beach, odd_photo, summer}) {
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kFixtureDate) << photo;
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:OffsetTimeOriginal"), "") << photo;
  }
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:CreateDate"), "") << "a date that was absent is removed";
  EXPECT_EQ(ReadTagWithExiftool(odd_photo, "EXIF:CreateDate"), odd_digitized);
  // The order is by bytes, where the "B" of the beach photo comes before the "a" of the odd name.
  EXPECT_THAT(NamesIn(dir_), ElementsAre(kBeach, odd, kSummer)) << "the killed run's folder is gone";
}

TEST_F(RerunTest, UndoTakesTheDatesOutOfAPhotoThatHadNoExif) {
  // The fixture's bytes are kept to compare the whole file after the undo, which shows more than
  // missing tags would.
  const std::string plain = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg");
  const fs::path beach = tree_.WriteFile(std::string("p/") + kBeach, plain);
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  ASSERT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");

  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  EXPECT_EQ(undo.standard_output, Dir("p") + "\n\t" + kBeach + "\n");
  EXPECT_THAT(undo.standard_error, HasSubstr("1 photo put back as the journal had them, 0 already so, 0 changed"));
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), "");
  // The helper gives an empty string for a tag that is not there, so these two checks mean that
  // the dates are gone.
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:CreateDate"), "");
  // With no Exif left, the tool writes the photo without an Exif segment.
  EXPECT_EQ(ReadFile(beach), plain);
  EXPECT_THAT(NamesIn(dir_), ElementsAre(kBeach)) << "no backup is left";
}

// The records have to be undone newest first. The later one leads back to the stamped dates
// without offsets and the earlier one from there to the fixture's date; the other way round the
// photo would end with the stamped dates.
TEST_F(RerunTest, UndoPutsBackTwoRunsOverOnePhotoInTurn) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  // The dates are right by now, so the offset is what makes this run write and add the second
  // record.
  ASSERT_EQ(Run({"--journal", journal_.string(), "--offset", "+02:00", dir_.string()}).exit_status, 0);
  ASSERT_EQ(ReadJournal(ReadFile(journal_)).records.size(), 2u);

  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  // One heading, and the photo's name once for each record undone.
  EXPECT_EQ(undo.standard_output, Dir("p") + "\n\t" + kBeach + "\n\t" + kBeach + "\n");
  EXPECT_THAT(undo.standard_error, HasSubstr("2 photos put back as the journal had them, 0 already so, 0 changed"));
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), kFixtureDate);
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:CreateDate"), "");
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:OffsetTimeOriginal"), "");
  EXPECT_THAT(NamesIn(dir_), ElementsAre(kBeach)) << "no backup is left";
}

TEST_F(RerunTest, UndoLeavesAnotherFilePutAtTheRecordedPathAlone) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  // The photo moves away; another one of the same name takes its place and
  // gets the same stamp from a run without a journal.
  const fs::path moved = tree_.Path() / "moved.jpg";
  // Moved and not deleted: while the old file exists its inode number stays taken, so the new
  // photo cannot get the same one and pass for it.
  fs::rename(beach, moved);
  tree_.WritePhoto(std::string("p/") + kBeach);
  // After this run the new photo's dates are those that the journal recorded, so comparing tags
  // could not tell the two files apart; the file's identity has to.
  ASSERT_EQ(Run({dir_.string()}).exit_status, 0);
  const Untouched other = Untouched::Of(beach);
  const std::string moved_bytes = ReadFile(moved);

  const ProgramResult undo = Run({"--undo", journal_.string()});
  // Status 1 means that the undo ran but left a photo as it was; status 2 is for a journal or
  // arguments that are refused.
  EXPECT_EQ(undo.exit_status, 1) << undo.standard_error;
  EXPECT_EQ(undo.standard_output,
            Dir("p") + "\n\t" + kBeach + "\t - left as it is: it is not the file that the journal was written for\n");
  EXPECT_THAT(undo.standard_error, HasSubstr("0 photos put back as the journal had them, 0 already so, 1 changed"));
  EXPECT_TRUE(Untouched::Of(beach) == other);
  EXPECT_EQ(ReadFile(moved), moved_bytes);
  EXPECT_THAT(NamesIn(dir_), ElementsAre(kBeach));
}

TEST_F(RerunTest, UndoPutsBackAPhotoWhoseDiskCameBackUnderAnotherDeviceNumber) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  // As a removable disk mounted again records it: the same file, its
  // volume's number another.
  struct stat st {};
  ASSERT_EQ(stat(beach.c_str(), &st), 0);
  std::string journal = ReadFile(journal_);
  // In the journal the file's identity begins with a quote, the device number and a colon. For a
  // device 2049 the text looked for is "2049: with its opening quote, and it becomes "2050: below.
  const std::string device = "\"" + std::to_string(st.st_dev) + ":";
  const std::size_t at = journal.find(device);
  ASSERT_NE(at, std::string::npos) << journal;
  // The length replaced is that of the old text, so a number that gains a digit, such as 99
  // turning into 100, does not eat into what follows.
  journal.replace(at, device.size(), "\"" + std::to_string(st.st_dev + 1) + ":");
  // Written into the same file, which keeps the owner and permissions that undo checks. The stream
  // is a temporary, so it is closed before the next run starts.
  std::ofstream(journal_, std::ios::binary | std::ios::trunc) << journal;

  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  EXPECT_EQ(undo.standard_output, Dir("p") + "\n\t" + kBeach + "\n");
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), kFixtureDate);
}

TEST_F(RerunTest, AJournalSwappedForALinkDuringTheRunIsStillWrittenThroughTheFileItOpened) {
  // The first photo's tool is held while the journal's name is made a link
  // to another file of the user's; the second photo's record comes after.
  tree_.WritePhoto(std::string("p/a/") + kBeach);
  tree_.WritePhoto(std::string("p/") + kSummer);
  const fs::path other = install_.Path() / "bashrc";
  { std::ofstream(other) << "alias ls='ls --color'\n"; }
  const fs::path moved = install_.Path() / "moved.csv";
  {
    // Must exist before the program starts, or the first tool could finish before the journal is
    // swapped.
    const HeldToolRuns held;
    ChildProcess cli({cli_.string(), "--journal", journal_.string(), dir_.string()});
    // Once a tool has started, the run is under way and its first photo is still unfinished, which
    // is the moment needed for the swap.
    ASSERT_TRUE(WaitForToolRuns(log_, 1));
    // Renaming does not disturb a file that is open: the program goes on writing to it under its
    // new name, while the old name becomes free for the link.
    fs::rename(journal_, moved);
    fs::create_symlink(other, journal_);
    // Has to come before Wait, which would otherwise wait for a program whose tool is still held.
    held.Release();
    EXPECT_EQ(cli.Wait().exit_status, 0);
  }
  EXPECT_EQ(ReadFile(other), "alias ls='ls --color'\n");
  const JournalReading reading = ReadJournal(ReadFile(moved));
  EXPECT_EQ(reading.error, "");
  // Both records are in the moved file, including the one written after the swap, so the program
  // did not open the journal by name again.
  ASSERT_EQ(reading.records.size(), 2u);
  EXPECT_EQ(reading.records[1].photo, (dir_ / kSummer).string());
}

TEST_F(RerunTest, AJournalThatOthersCouldChangeIsRefusedForWritingAndForUndo) {
  tree_.WritePhoto(std::string("p/") + kBeach);
  const fs::path open = install_.Path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  const fs::path target = install_.Path() / "target.csv";
  { std::ofstream(target) << ""; }
  const struct {
    std::string what;
    // A function and not a path, so that each file is made when its case has its turn and a case
    // that is skipped makes nothing.
    std::function<fs::path()> make;  ///< the journal's path, made as the case has it
    std::string reason;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(target, install_.Path() / "link.csv"); return install_.Path() / "link.csv"; },
       "it is a symbolic link"},
      {"group-writable",
       [&] {
         const fs::path file = install_.Path() / "group.csv";
         std::ofstream(file) << "";
         fs::permissions(file, fs::perms::group_write, fs::perm_options::add);
         return file;
       },
       "others may write it"},
      {"in a folder everyone may write", [&] { return open / "journal.csv"; }, "others may write into " + open.string()},
      {"another user's",
       [&] {
         const fs::path file = install_.Path() / "nobody.csv";
         std::ofstream(file) << "";
         // ADD_FAILURE and not an ASSERT, because this lambda returns a path and an ASSERT needs a
         // function that returns void.
         if (geteuid() == 0 && chown(file.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         return file;
       },
       "it belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == "another user's" && geteuid() != 0) continue;  // a file of another user needs root to make
    const fs::path journal = c.make();
    const ProgramResult run = Run({"--journal", journal.string(), dir_.string()});
    EXPECT_EQ(run.exit_status, 2);
    // The whole text is compared, so a refusal for some other reason does not pass.
    EXPECT_EQ(run.standard_error, "mirelta-cli: cannot write the journal '" + journal.string() + "': " + c.reason + "\n");
    // In the case of the open folder no journal exists at this point, as the run above made none,
    // yet undo must name the folder as the reason and not a missing file.
    const ProgramResult undo = Run({"--undo", journal.string()});
    EXPECT_EQ(undo.exit_status, 2);
    EXPECT_EQ(undo.standard_error, "mirelta-cli: cannot read the journal '" + journal.string() + "': " + c.reason + "\n");
  }
  EXPECT_EQ(ReadFile(target), "") << "the link's target was not written";
  EXPECT_FALSE(fs::exists(open / "journal.csv")) << "nothing was made where others may write";
  // A photo that needed its stamp was waiting in the tree, so a run that went on without its
  // journal would have left an entry here.
  EXPECT_TRUE(ReadFakeToolLog(log_).empty()) << "no photo was written";
}

TEST_F(RerunTest, AJournalOfTheOlderFormatIsUndoneByPathAndNotWrittenTo) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  // Stamped without a journal, so that the photo's dates are those that the record made by hand
  // gives as written.
  ASSERT_EQ(Run({dir_.string()}).exit_status, 0);
  // A record has nine fields: the path, four values before and four after. Before, only the first
  // date was there, so three fields are empty; after, both dates are there and the two offsets are
  // empty. An empty field stands for an absent tag, which is why the undo removes the second date.
  const std::string older =
      OlderJournalHeader() + "\"" + beach.string() + "\",\"" + kFixtureDate +
      "\",,,,\"2010:03:27 14:05:09\",\"2010:03:27 14:05:09\",,\r\n";
  tree_.WriteFile("older.csv", older);
  const std::string older_journal = (tree_.Path() / "older.csv").string();

  const ProgramResult append = Run({"--journal", older_journal, dir_.string()});
  EXPECT_EQ(append.exit_status, 2);
  EXPECT_THAT(append.standard_error, HasSubstr("is of an older mirelta-cli, without the photos' identities"));
  // The refusal comes before anything is appended, so the file does not end up with records of two
  // formats.
  EXPECT_EQ(ReadFile(older_journal), older);

  const ProgramResult undo = Run({"--undo", older_journal});
  EXPECT_EQ(undo.exit_status, 0) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_error, HasSubstr("1 photo put back as the journal had them"));
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), kFixtureDate);
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:CreateDate"), "");
}

TEST_F(RerunTest, UndoLeavesAPhotoWhoseDatesChangedSinceAsItIs) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const fs::path summer = tree_.WritePhoto(std::string("p/") + kSummer);
  ASSERT_EQ(Run({"--journal", journal_.string(), dir_.string()}).exit_status, 0);
  // One tag of the two is changed, which must be enough for undo to leave the photo alone.
  RunExiv2("-Mset Exif.Photo.DateTimeOriginal 2011:11:11 11:11:11", summer);
  // Taken after the edit by hand, since that state is what the undo has to keep.
  const Untouched changed = Untouched::Of(summer);

  const ProgramResult undo = Run({"--undo", journal_.string()});
  // The status reports the photo that was left, although the other one was put back: one refusal
  // does not stop the rest of the undo.
  EXPECT_EQ(undo.exit_status, 1);
  EXPECT_THAT(undo.standard_output,
              HasSubstr(std::string("\t") + kSummer + "\t - left as it is: its tags changed after the journal was written\n"));
  EXPECT_THAT(undo.standard_output, HasSubstr(std::string("\t") + kBeach + "\n"));
  EXPECT_THAT(undo.standard_error, HasSubstr("1 photo put back as the journal had them, 0 already so, 1 changed"));
  EXPECT_TRUE(Untouched::Of(summer) == changed);
  EXPECT_EQ(ReadTagWithExiftool(beach, "EXIF:DateTimeOriginal"), kFixtureDate);
}

// Mirelta's own read of a photo fails: the photo is not written, and its
// line gives libexiv2's reason, escaped as names are.
TEST_F(RerunTest, APhotoWhoseTagsCannotBeReadSaysWhyWithAJournalAndOnUndo) {
  const fs::path beach = tree_.WritePhoto(std::string("p/") + kBeach);
  const fs::path junk = tree_.WriteFile(std::string("p/") + kSummer, "not a photo at all\n");
  const ProgramResult run = Run({"--journal", journal_.string(), dir_.string()});
  // One photo that fails makes the status 1, and the other is still stamped, as the counts below
  // show.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_output, HasSubstr(std::string("\t") + kSummer +
                                             "\t - not stamped, as its tags cannot be read for the journal: "
                                             "Failed to read input data\n"));
  EXPECT_EQ(ReadFile(junk), "not a photo at all\n");
  EXPECT_THAT(run.standard_error, HasSubstr("1 photo stamped, 0 already dated, 1 failed"));

  // The stamped photo's bytes give way to others in the same file: undo
  // finds the file that the journal names, which it cannot read.
  const std::string cut = ReadFile(beach).substr(0, 300);
  { std::ofstream(beach, std::ios::binary | std::ios::trunc) << cut; }
  const ProgramResult undo = Run({"--undo", journal_.string()});
  EXPECT_EQ(undo.exit_status, 1);
  EXPECT_EQ(undo.standard_output,
            Dir("p") + "\n\t" + kBeach + "\t - left as it is, as its tags cannot be read: Failed to read image data\n");
  // The damaged file is left exactly as found, even though its identity matches the journal's
  // record.
  EXPECT_EQ(ReadFile(beach), cut);
}

}  // namespace
}  // namespace mirelta
