// The safe write on Windows, end to end through mirelta-cli.exe with the
// fake tool, which stamps with the real exiv2.exe and can damage a photo:
// every photo ends either exactly as it was or exactly as it should be, and
// the backup beside it is hidden while it exists.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/write/photo_backup.h"
#include "support/child_process_win32.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/cli_copy.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::CliCopy;
using testing::ProgramResult;
using testing::NamesIn;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";
/// The exit code the fake tool gives a process it ends at once.
constexpr std::uint32_t kKilled = 137;

/// What a rewrite in place must keep of a file: its identity, its number of
/// links and its last write time.
struct Kept {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD links = 0;
  std::int64_t written = 0;

  static Kept Of(const fs::path& file) {
    Kept kept;
    const HANDLE opened = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const std::unique_ptr<void, decltype(&CloseHandle)> handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened,
                                                               &CloseHandle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle && GetFileInformationByHandle(handle.get(), &information)) {
      kept = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
              information.nNumberOfLinks,
              static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                        information.ftLastWriteTime.dwLowDateTime)};
    }
    return kept;
  }
  bool operator==(const Kept& o) const {
    return volume == o.volume && index == o.index && links == o.links && written == o.written;
  }
};

class SafeWriteWin32Test : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments) { return RunProgram(cli_.Command(arguments)); }

  /// The photo's date as the real exiv2.exe reads it.
  static std::string DateTimeOriginal(const fs::path& photo) { return Tag(photo, "Exif.Photo.DateTimeOriginal"); }

  /// A tag of the photo as the real exiv2.exe reads it; empty where it has none.
  static std::string Tag(const fs::path& photo, const std::string& key) {
    const ProgramResult read = RunProgram({MIRELTA_EXIV2_EXE, "-K", key, "-Pv", photo.u8string()});
    std::string value = read.standard_output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

  std::string Album() const { return (tree_.Path() / "p").u8string(); }

  CliCopy cli_;
  ScopedTempDir tree_;
  ScopedTempDir outside_;
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", cli_.ToolLog().u8string()};
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(SafeWriteWin32Test, AStampedPhotoKeepsItsIdentityAndLeavesNothingBehind) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const Kept before = Kept::Of(photo);
  const ProgramResult result = Run({Album()});
  EXPECT_EQ(result.exit_status, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_output, Album() + "\\\r\n\t" + kPhoto + "\r\n") << "the backup is no photo";
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed"));
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  Kept after = Kept::Of(photo);
  EXPECT_EQ(after.written / 10000000, before.written / 10000000) << "the tool keeps whole seconds";
  after.written = before.written;
  EXPECT_TRUE(after == before);
  EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(kPhoto));
}

TEST_F(SafeWriteWin32Test, APhotoThatTheToolDamagesIsPutBackInPlace) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const fs::path other_name = outside_.Path() / "other-name.jpg";
  fs::create_hard_link(photo, other_name);
  const std::string original = ReadFile(photo);
  const Kept before = Kept::Of(photo);
  ASSERT_EQ(before.links, 2u);

  const struct {
    const char* variable;
    const char* value;
    const char* note;
  } faults[] = {
      // Cut short and ended in the middle of its write.
      {"MIRELTA_FAKE_DIE", "1", "\t - Error #137, put back as it was\r\n"},
      // A full disk: cut short, and yet it says it succeeded.
      {"MIRELTA_FAKE_EXIT", "0", "\t - put back as it was: "},
  };
  for (const auto& fault : faults) {
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment how(fault.variable, fault.value);
    const ProgramResult result = Run({Album()});
    EXPECT_EQ(result.exit_status, 1u) << fault.note;
    EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto + fault.note));
    EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
    EXPECT_EQ(ReadFile(photo), original) << fault.note;
    EXPECT_EQ(ReadFile(other_name), original) << "the second link sees the same bytes";
    EXPECT_TRUE(Kept::Of(photo) == before) << "the same file, with its time: " << fault.note;
    EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(kPhoto)) << "its backup went";
  }
}

TEST_F(SafeWriteWin32Test, ABackupLeftByAKilledRunIsHiddenAndPutsThePhotoBackOnTheNextRun) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string original = ReadFile(photo);
  {
    // mirelta-cli is ended with its tool, in the middle of the photo's write.
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
    const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
    EXPECT_EQ(Run({Album()}).exit_status, kKilled);
  }
  ASSERT_NE(ReadFile(photo), original) << "the photo was left damaged";
  const std::vector<std::string> left = NamesIn(tree_.Path() / "p");
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(left[0], kPhoto);
  ASSERT_EQ(left[1].rfind(".mirelta-backup-", 0), 0u);
  const fs::path backup = tree_.Path() / "p" / left[1];
  EXPECT_EQ(ReadFile(backup), original);
  const DWORD attributes = GetFileAttributesW(backup.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the backup is hidden";

  const ProgramResult next = Run({Album()});
  EXPECT_EQ(next.exit_status, 0u) << next.standard_output;
  const std::string& out = next.standard_output;
  const std::size_t recovered = out.find(std::string("\t") + kPhoto + "\t - damaged by an interrupted run (");
  const std::size_t stamped = out.find(std::string("\r\n\t") + kPhoto + "\r\n");
  EXPECT_NE(recovered, std::string::npos) << out;
  EXPECT_THAT(out, HasSubstr("), put back from its backup\r\n"));
  EXPECT_NE(stamped, std::string::npos) << out;
  EXPECT_LT(recovered, stamped) << "put back before it is stamped";
  EXPECT_THAT(next.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed"));
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(kPhoto));
}

TEST_F(SafeWriteWin32Test, ABackupInUseOrWithASecondNameIsNeverTakenNorWritten) {
  // A killed run leaves the photo cut short and its backup; then the backup
  // is held open without delete sharing (as a live run holds its own), or
  // has a second name (a hard link from outside the tree).
  const struct {
    const char* what;
    bool held;
    const char* line;
  } cases[] = {
      {"held by another process", true, "\t - left to another run, which is writing it now\r\n"},
      {"with a second name", false,
       "\t - has the name of a backup, but no run of this user made it (it has another name as well): left alone\r\n"},
  };
  for (const auto& left : cases) {
    SCOPED_TRACE(left.what);
    fs::remove_all(tree_.Path() / "p");
    const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
    {
      const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
      const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
      const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
      ASSERT_EQ(Run({Album()}).exit_status, kKilled);
    }
    const std::string damaged = ReadFile(photo);
    std::vector<std::string> names = NamesIn(tree_.Path() / "p");
    ASSERT_EQ(names.size(), 2u);
    const fs::path backup = tree_.Path() / "p" / names[1];
    HANDLE holder = INVALID_HANDLE_VALUE;
    const fs::path second_name = outside_.Path() / "second name";
    if (left.held) {
      holder = CreateFileW(backup.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    } else {
      ASSERT_TRUE(CreateHardLinkW(second_name.c_str(), backup.c_str(), nullptr));
    }
    const ProgramResult result = Run({Album()});
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    if (left.held) {
      EXPECT_EQ(result.exit_status, 1u) << result.standard_output;
    }
    EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + (left.held ? kPhoto : names[1]) + left.line));
    EXPECT_TRUE(fs::exists(backup)) << "left where it was";
    if (left.held) {
      EXPECT_EQ(ReadFile(photo), damaged) << "left to the run that holds it";
    }
  }
}

TEST_F(SafeWriteWin32Test, ADatedPhotoIsLeftAloneAndItsJournalUndoesTheRun) {
  const fs::path album = tree_.Path() / "p" / fs::u8path("\xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac");  // Žltý 日本
  const fs::path photo = tree_.WritePhoto("p/\xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac/" + std::string(kPhoto));
  const std::string journal = (outside_.Path() / "journal.csv").u8string();
  const ProgramResult stamped = Run({"--journal", journal, "--offset", "+02:00", Album()});
  ASSERT_EQ(stamped.exit_status, 0u) << stamped.standard_error;
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  EXPECT_EQ(Tag(photo, "Exif.Photo.OffsetTimeDigitized"), "+02:00");
  EXPECT_THAT(ReadFile(outside_.Path() / "journal.csv"),
              HasSubstr("\r\n\"" + (album / kPhoto).u8string() + "\","));

  const Kept dated = Kept::Of(photo);
  const ProgramResult again = Run({"--offset", "+02:00", Album()});
  EXPECT_EQ(again.standard_output, stamped.standard_output);
  EXPECT_THAT(again.standard_error, HasSubstr("0 photos stamped, 1 already dated, 0 failed"));
  EXPECT_TRUE(Kept::Of(photo) == dated) << "not written at all";

  const ProgramResult undo = Run({"--undo", journal});
  EXPECT_EQ(undo.exit_status, 0u) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_error, HasSubstr("1 photo put back as the journal had them"));
  EXPECT_EQ(DateTimeOriginal(photo), "2001:01:01 00:00:00");
  EXPECT_EQ(Tag(photo, "Exif.Photo.OffsetTimeDigitized"), "");
  EXPECT_THAT(NamesIn(album), ElementsAre(kPhoto));
}

TEST_F(SafeWriteWin32Test, UndoLeavesAnotherFilePutAtTheRecordedPathAlone) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string journal = (outside_.Path() / "journal.csv").u8string();
  ASSERT_EQ(Run({"--journal", journal, Album()}).exit_status, 0u);
  fs::rename(photo, outside_.Path() / "moved.jpg");
  tree_.WritePhoto(std::string("p/") + kPhoto);
  ASSERT_EQ(Run({Album()}).exit_status, 0u);

  const ProgramResult undo = Run({"--undo", journal});
  EXPECT_EQ(undo.exit_status, 1u) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_output,
              HasSubstr(std::string("\t") + kPhoto + "\t - left as it is: it is not the file that the journal was written for\r\n"));
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  EXPECT_EQ(DateTimeOriginal(outside_.Path() / "moved.jpg"), kStamp);
}

}  // namespace
}  // namespace mirelta
