// The window's journals of its runs: their directory and files for their
// owner alone, the run that Undo offers, the files it will not read, a run
// still going in another window, a run cut off, the claim before an undo and
// the pruning of the oldest.

#include "ui/core/run_journals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/journal/journal.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/journal_location.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;
using ui::RunJournal;
using ui::RunJournalInfo;
using ui::RunJournals;

// Tests the store of run journals by its own calls, with plain appends standing in for the records
// that a run writes. Begin opens a journal with a .run file beside it, End notes how many photos
// were written, Last tells which run can be undone and Take claims that run and reads its records.
// The store's state lies in the files of one directory, so most tests make runs, change files or
// permissions from outside and then ask Last, Take or Begin again. The last test is apart and
// checks where that directory lies for given environment variables.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

/// One record of a photo stamped where it had no dates.
std::string Record(const std::string& photo) {
  JournalRecord record;
  record.photo = photo;
  // The values before stay unset, and so do the other values after.
  record.after[0] = "2010:03:27 14:05:09";
  return FormatJournalRecord(record);
}

// Opens the file by name in append mode, beside the handle that a live RunJournal may hold. The
// stream is a temporary and is closed at the end of the statement, so the text is there for
// whatever reads next.
void Append(const std::string& file, const std::string& text) {
  std::ofstream(fs::u8path(file), std::ios::binary | std::ios::app) << text;
}

/// The names of the files in `directory`.
std::set<std::string> Files(const fs::path& directory) {
  // A set, because directory_iterator promises no order; two listings can then be compared as
  // wholes.
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

class RunJournalsTest : public ::testing::Test {
 protected:
  /// A run of `run_directory` that wrote `photos` photos, each with a record.
  std::string Run(const std::string& run_directory, int photos) {
    std::string error;
    const std::unique_ptr<RunJournal> journal = journals_.Begin(run_directory, error);
    EXPECT_NE(journal, nullptr) << error;
    // EXPECT_NE does not stop the function, and an ASSERT cannot be used in one that returns a
    // string, so the null journal is caught by hand.
    if (!journal) return {};
    for (int i = 0; i < photos; ++i) Append(journal->Path(), Record(run_directory + "/p" + std::to_string(i) + ".jpg"));
    // Ends the run in good order. The journal object itself goes when the function returns, after
    // the path has been copied for the caller.
    journal->End(static_cast<std::uint64_t>(photos));
    return journal->Path();
  }

  // Has to be declared first: the two members below are initialised from it in this order. The
  // directories beneath it do not exist until a run begins.
  ScopedTempDir data_;
  fs::path directory_ = data_.Path() / "mirelta" / "journals";
  RunJournals journals_{directory_};
};

TEST_F(RunJournalsTest, ARunKeepsItsJournalForItsOwnerAloneAndIsOfferedWithItsDirectoryAndCount) {
  EXPECT_FALSE(journals_.Last()) << "no directory yet";
  EXPECT_FALSE(fs::exists(data_.Path() / "mirelta")) << "looking makes nothing";
  const std::string path = Run("/photos/2010 Beach", 3);
  EXPECT_EQ(Mode(data_.Path() / "mirelta"), 0700u);
  EXPECT_EQ(Mode(directory_), 0700u);
  EXPECT_EQ(Mode(path), 0600u);
  const fs::path run_file = fs::path(path).replace_extension(".run");
  EXPECT_EQ(Mode(run_file), 0600u);
  std::ifstream journal(path, std::ios::binary);
  // The file must start with exactly the header that the command-line program expects, so a
  // journal made here can be undone there too.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(journal), {}).substr(0, JournalHeader().size()),
            JournalHeader())
      << "a journal that mirelta-cli --undo reads";

  const std::optional<RunJournalInfo> last = journals_.Last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->directory, "/photos/2010 Beach");
  EXPECT_EQ(last->photos, 3u);
  EXPECT_TRUE(last->ended);
  EXPECT_EQ(directory_ / (last->stem + ".csv"), fs::path(path));
  const std::int64_t now = std::time(nullptr);
  // The clock is read after the run, so the run cannot have begun later than this; the lower bound
  // is a wide one.
  EXPECT_LE(last->began, now);
  EXPECT_GE(last->began, now - 24 * 3600) << "the stem's moment, on the UTC clock";
}

TEST_F(RunJournalsTest, ARunThatWroteNothingLeavesNoFileAndTheRunBeforeItStaysOffered) {
  Run("/photos/a", 1);
  const std::set<std::string> before = Files(directory_);
  Run("/photos/b", 0);
  // The same set as before means that neither the journal nor its .run file stayed behind.
  EXPECT_EQ(Files(directory_), before);
  ASSERT_TRUE(journals_.Last());
  EXPECT_EQ(journals_.Last()->directory, "/photos/a");
}

TEST_F(RunJournalsTest, TakingAJournalUsesItUpSoThatItIsNeverUndoneTwice) {
  Run("/photos/older", 1);
  Run("/photos/newer", 2);
  // A copy, so that the second Take below works from the same outdated offer that another window
  // would hold.
  const RunJournalInfo newer = *journals_.Last();
  std::vector<JournalRecord> records;
  std::string error;
  ASSERT_TRUE(journals_.Take(newer, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].photo, "/photos/newer/p1.jpg");
  // The claim is a change of the file's name: the records are kept, but not under a name that is
  // offered again.
  EXPECT_TRUE(fs::exists(directory_ / (newer.stem + ".undone.csv")));

  EXPECT_FALSE(journals_.Take(newer, records, error)) << "another window that offered it finds it gone";
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(journals_.Last());
  EXPECT_EQ(journals_.Last()->directory, "/photos/older") << "the run before it is offered next";
  ASSERT_TRUE(journals_.Take(*journals_.Last(), records, error)) << error;
  EXPECT_FALSE(journals_.Last()) << "nothing left to undo";
}

TEST_F(RunJournalsTest, ARunStillGoingIsNotOfferedAndOneCutOffIsOfferedForWhatItRecorded) {
  Run("/photos/ended", 1);
  std::string error;
  std::unique_ptr<RunJournal> going = journals_.Begin("/photos/going", error);
  ASSERT_NE(going, nullptr) << error;
  // Two records are in the journal already, so it is the live run and not a lack of photos that
  // keeps it from being offered.
  Append(going->Path(), Record("/photos/going/a.jpg") + Record("/photos/going/b.jpg"));
  ASSERT_TRUE(journals_.Last());
  EXPECT_EQ(journals_.Last()->directory, "/photos/ended") << "the journal of a live run is held";

  // Cut off: the window is gone without ending its journal.
  going.reset();
  const std::optional<RunJournalInfo> cut_off = journals_.Last();
  ASSERT_TRUE(cut_off);
  EXPECT_EQ(cut_off->directory, "/photos/going");
  EXPECT_FALSE(cut_off->ended);
  // End never gave a number, so the count comes from the two records themselves.
  EXPECT_EQ(cut_off->photos, 2u) << "the photos its journal noted";
}

TEST_F(RunJournalsTest, AFileThatCanBeAnotherUsersOrAnyoneElsesIsNotRead) {
  const struct {
    const char* what;
    std::function<void(const fs::path& journal, const fs::path& run_file)> spoil;
  } cases[] = {
      {"a journal open to others",
       [](const fs::path& journal, const fs::path&) { fs::permissions(journal, fs::perms(0644)); }},
      {"a journal writable by others",
       [](const fs::path& journal, const fs::path&) { fs::permissions(journal, fs::perms(0622)); }},
      {"a run file open to others",
       [](const fs::path&, const fs::path& run_file) { fs::permissions(run_file, fs::perms(0666)); }},
      {"a journal that is a symbolic link",
       [this](const fs::path& journal, const fs::path&) {
         // The target keeps its content and permissions, so being a link is the one thing that can
         // have it refused.
         const fs::path elsewhere = data_.Path() / "elsewhere.csv";
         fs::rename(journal, elsewhere);
         fs::create_symlink(elsewhere, journal);
       }},
      {"a journal with a second name",
       [this](const fs::path& journal, const fs::path&) { fs::create_hard_link(journal, data_.Path() / "second"); }},
      {"a journal that is a directory",
       [](const fs::path& journal, const fs::path&) {
         fs::remove(journal);
         fs::create_directory(journal);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory. A sound journal left by an earlier case could be
    // offered in place of the spoiled one and hide the result.
    fs::remove_all(data_.Path());
    fs::create_directory(data_.Path());
    const fs::path journal = Run("/photos/x", 1);
    // Shows that the run is offered before it is spoiled, so the change alone explains why it is
    // not offered afterwards.
    ASSERT_TRUE(journals_.Last());
    c.spoil(journal, fs::path(journal).replace_extension(".run"));
    EXPECT_FALSE(journals_.Last());
  }
}

TEST_F(RunJournalsTest, ADirectoryThatOthersMayWriteIntoKeepsNoJournal) {
  Run("/photos/x", 1);
  fs::permissions(directory_, fs::perms(0777));
  EXPECT_FALSE(journals_.Last());
  std::string error;
  EXPECT_EQ(journals_.Begin("/photos/y", error), nullptr);
  EXPECT_EQ(error, "others may write into " + directory_.string());

  // The permissions are put right first, so that the link is the only thing wrong in the second
  // half.
  fs::permissions(directory_, fs::perms(0700));
  fs::rename(directory_, data_.Path() / "real");
  fs::create_directory_symlink(data_.Path() / "real", directory_);
  EXPECT_FALSE(journals_.Last());
  EXPECT_EQ(journals_.Begin("/photos/y", error), nullptr);
  EXPECT_EQ(error, directory_.string() + " is a symbolic link");
}

TEST_F(RunJournalsTest, ItsErrorsComeInTheTextsItWasGiven) {
  // A second store over the same directory. It sees the run made through journals_, as the two
  // share nothing but the files.
  RunJournals slovak(directory_, SlovakLogMessages());
  std::vector<JournalRecord> records;
  std::string error;

  const std::string path = Run("/photos/damaged", 1);
  // Has to be asked before the damage is done, to stand for an offer that was still good when it
  // was made.
  const RunJournalInfo damaged = *slovak.Last();
  // Damaged after it was offered: a record with a tag value outside quotes.
  Append(path, "\"/p.jpg\",x,,,,,,,,,,,,\r\n");
  EXPECT_FALSE(slovak.Take(damaged, records, error));
  EXPECT_EQ(error, u8"jeho \u017Eurn\u00E1l je po\u0161koden\u00FD: riadok 3: hodnota zna\u010Dky je v "
                   u8"\u00FAvodzovk\u00E1ch, alebo pr\u00E1zdna tam, kde zna\u010Dka ch\u00FDbala");
  // The journal was claimed before its records were read, so the failed Take has used it up as
  // well.
  EXPECT_FALSE(slovak.Take(damaged, records, error)) << "taken already";
  // rfind from position 0 tests for a prefix; the text in the brackets is left open.
  EXPECT_EQ(error.rfind(u8"jeho \u017Eurn\u00E1l u\u017E nie je k dispoz\u00EDcii na vr\u00E1tenie (", 0), 0u)
      << error;

  fs::permissions(directory_, fs::perms(0777));
  EXPECT_EQ(slovak.Begin("/photos/y", error), nullptr);
  EXPECT_EQ(error, u8"do " + directory_.string() + u8" m\u00F4\u017Eu zapisova\u0165 aj in\u00ED");
}

TEST_F(RunJournalsTest, OnlyTheNewestRunsAreKept) {
  std::vector<std::string> journals;
  // Three runs more than are kept, so pruning has begun before the last run below adds one more.
  const std::size_t runs = ui::kKeptRunJournals + 3;
  for (std::size_t i = 0; i < runs; ++i) journals.push_back(Run("/photos/" + std::to_string(i), 1));
  // An undone run counts as one, and goes in its turn.
  std::vector<JournalRecord> records;
  std::string error;
  ASSERT_TRUE(journals_.Take(*journals_.Last(), records, error)) << error;
  ASSERT_TRUE(journals_.Last());
  // Runs are numbered from 0, so the newest was runs - 1; with that one undone, the run before it
  // is offered.
  EXPECT_EQ(journals_.Last()->directory, "/photos/" + std::to_string(runs - 2));
  fs::create_directory(directory_ / "not a run");
  std::ofstream(directory_ / "notes.txt") << "the user's own";

  Run("/photos/last", 1);
  std::set<std::string> stems;
  // Cut at the first dot, a run's .csv, .run and .undone.csv files count as one stem. A name
  // without a dot stays whole, as substr then gets npos as its length.
  for (const std::string& name : Files(directory_)) stems.insert(name.substr(0, name.find('.')));
  EXPECT_EQ(stems.size(), ui::kKeptRunJournals + 2) << "the runs kept, and the user's own two";
  EXPECT_TRUE(fs::exists(directory_ / "notes.txt"));
  for (std::size_t i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    // Of runs + 1, the oldest four go.
    EXPECT_EQ(fs::exists(journals[i]), i >= 4 && i != runs - 1);
    // The undone run still has its .run file, although its journal no longer has the name checked
    // above.
    EXPECT_EQ(fs::exists(fs::path(journals[i]).replace_extension(".run")), i >= 4);
  }
}

TEST(JournalLocation, TheDataHomeOrTheHomesLocalShare) {
  const char* const saved_data = std::getenv("XDG_DATA_HOME");
  const char* const saved_home = std::getenv("HOME");
  // Copied right away, because the pointer from getenv may no longer hold once setenv has changed
  // the variable.
  const std::string data = saved_data ? saved_data : "";
  const std::string home = saved_home ? saved_home : "";
  // An empty or relative data home counts as unset, as the XDG rules have it; a slash at the end
  // of the home directory is not doubled. With neither variable of use the path is empty.
  const struct {
    const char* data_home;  // null: unset
    const char* home;
    const char* expected;
  } cases[] = {{"/d", "/h", "/d/mirelta/journals"},
               {"", "/h", "/h/.local/share/mirelta/journals"},
               {"relative", "/h/", "/h/.local/share/mirelta/journals"},
               {nullptr, "/h", "/h/.local/share/mirelta/journals"},
               {nullptr, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_home ? c.data_home : "(unset)");
    if (c.data_home) {
      setenv("XDG_DATA_HOME", c.data_home, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    setenv("HOME", c.home, 1);
    EXPECT_EQ(JournalsDirectoryPath().string(), c.expected);
  }
  // The environment belongs to the whole test process, so the variable is put back, or removed
  // again if it was not set before.
  saved_data ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace mirelta
