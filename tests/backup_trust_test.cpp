// Mirelta's own backups are never turned against its user: a file under a
// backup's name is used only where a run of this user made it for that very
// photo, a live run's backup is never taken, a photo edited since is never
// overwritten, and nothing but regular files is read. Through mirelta-cli,
// as a user meets it; "another user" is another uid where the tests run as
// root.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ChildProcess;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";

std::string Fixture(const char* name) { return ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / name); }

/// Writes `bytes` into the file `path`, in place where it exists.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The arguments run as user 65534 where the tests run as root.
std::vector<std::string> Unprivileged(std::vector<std::string> arguments) {
  if (geteuid() != 0) return arguments;
  arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return arguments;
}

/// The names in `directory` that start like a backup's.
std::vector<std::string> BackupsIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".mirelta-backup-", 0) == 0) names.push_back(name);
  }
  return names;
}

class BackupTrustTest : public testing::CliFixture {
 protected:
  fs::path Folder() const { return tree_.Path() / "p"; }
  fs::path PhotoPath() const { return Folder() / kPhoto; }

  /// A fresh photo alone in p/.
  std::string FreshPhoto() {
    fs::remove_all(Folder());
    tree_.WritePhoto(std::string("p/") + kPhoto);
    return ReadFile(PhotoPath());
  }

  /// Has a run killed with its tool in the middle of the photo's write:
  /// after the stamp, and with `cut_short` with the photo cut short. Returns
  /// the name of the backup it left.
  std::string LeaveBackup(bool cut_short, const std::vector<std::string>& prefix = {}) {
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", cut_short ? "71" : "0");
    const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
    std::vector<std::string> command = prefix;
    command.push_back(cli_.string());
    command.push_back(Folder().string());
    EXPECT_EQ(RunProgram(command).exit_status, 128 + SIGKILL);
    const std::vector<std::string> left = BackupsIn(Folder());
    EXPECT_EQ(left.size(), 1u);
    return left.empty() ? std::string() : left[0];
  }

  ProgramResult RunOnFolder(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(Folder().string());
    return Run(arguments);
  }

  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(BackupTrustTest, AFileUnderABackupsNameThatNoRunOfTheUserMadeIsNeverReadNorWritten) {
  // The planted picture, and a file outside the tree that only its owner may
  // read: neither may reach the photo, and neither may be written.
  const std::string planted = Fixture("camera_metadata.jpg");
  const fs::path secret = install_.WriteFile("secret.jpg", Fixture("plain.jpg"));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;

  const struct {
    const char* what;
    bool needs_root;
    const char* reason;
    std::function<void(const fs::path& backup)> plant;
  } cases[] = {
      {"another user's file", true, "it belongs to another user",
       [&](const fs::path& backup) {
         WriteBytes(backup, planted);
         fs::permissions(backup, private_file);
         ASSERT_EQ(chown(backup.c_str(), 65534, 65534), 0);
       }},
      {"a file that others may read", false, "others may read or write it",
       [&](const fs::path& backup) { WriteBytes(backup, planted); }},
      {"a symbolic link to a private file", false, "it is a symbolic link",
       [&](const fs::path& backup) { fs::create_symlink(secret, backup); }},
      {"a second name of a private file", false, "it has another name as well",
       [&](const fs::path& backup) { fs::create_hard_link(secret, backup); }},
      {"another user's file, with the photo's name a link to a private file", true, "it belongs to another user",
       [&](const fs::path& backup) {
         WriteBytes(backup, planted);
         fs::permissions(backup, private_file);
         ASSERT_EQ(chown(backup.c_str(), 65534, 65534), 0);
         fs::remove(backup.parent_path() / kPhoto);
         fs::create_symlink(secret, backup.parent_path() / kPhoto);
       }},
  };
  for (const auto& planting : cases) {
    SCOPED_TRACE(planting.what);
    if (planting.needs_root && geteuid() != 0) continue;
    FreshPhoto();
    const std::string name = LeaveBackup(/*cut_short=*/true);
    const fs::path backup = Folder() / name;
    fs::remove(backup);
    planting.plant(backup);
    const std::string secret_before = ReadFile(secret);

    const ProgramResult dry = RunOnFolder({"--dry-run"});
    EXPECT_THAT(dry.standard_output, HasSubstr("\t" + name + "\t - has the name of a backup, but no run of this "
                                               "user made it (" + planting.reason + "): a real run leaves it alone"));
    const ProgramResult result = RunOnFolder();
    EXPECT_THAT(result.standard_output, HasSubstr("\t" + name + "\t - has the name of a backup, but no run of this "
                                                  "user made it (" + planting.reason + "): left alone\n"));
    // Neither the planted picture (Make "Canon") nor the private file (no
    // Make) reaches the photo (Make "Mirelta Test", cut short as the killed
    // run left it), and the private file is not written; where the photo's
    // name leads to the private file, that is stamped as any photo is, but
    // never given the planted picture.
    EXPECT_NE(ReadTagWithExiftool(secret, "EXIF:Make"), "Canon");
    if (!fs::is_symlink(PhotoPath())) {
      EXPECT_EQ(ReadTagWithExiftool(PhotoPath(), "EXIF:Make"), "Mirelta Test");
      EXPECT_EQ(ReadFile(secret), secret_before);
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(backup))) << "left where it was";
  }
}

TEST_F(BackupTrustTest, APhotoWhoseNameLeadsElsewhereWhenItIsToBePutBackIsNotWrittenAndItsBackupStays) {
  // While the tool runs, someone puts a link in the photo's place (or
  // points the photo's link elsewhere); the tool fails, and the photo
  // would be put back.
  const fs::path target = install_.WriteFile("elsewhere.jpg", "a file of someone else");
  const fs::path linked = install_.WriteFile("linked.jpg", Fixture("with_exif.jpg"));
  const struct {
    const char* what;
    bool photo_is_link;
  } cases[] = {{"a link in the photo's place", false}, {"the photo's link pointed elsewhere", true}};
  for (const auto& swap : cases) {
    SCOPED_TRACE(swap.what);
    FreshPhoto();
    if (swap.photo_is_link) {
      fs::remove(PhotoPath());
      fs::create_symlink(linked, PhotoPath());
    }
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment fail("MIRELTA_FAKE_EXIT", "1");
    const ScopedEnvironment link("MIRELTA_FAKE_LINK_TO", target.string());
    const ProgramResult result = RunOnFolder();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(ReadFile(target), "a file of someone else");
    EXPECT_THAT(result.standard_output,
                HasSubstr("\t" + std::string(kPhoto) + "\t - DAMAGED (Error #1), could not be put back: "));
    const std::vector<std::string> backups = BackupsIn(Folder());
    ASSERT_EQ(backups.size(), 1u) << "the backup is kept";
    EXPECT_THAT(result.standard_output, HasSubstr("; its backup is " + backups[0] + "\n"));
  }
}

TEST_F(BackupTrustTest, APhotoReplacedOrEditedAfterAnInterruptedRunIsKeptAndSoIsTheBackup) {
  const std::string users = Fixture("camera_metadata.jpg");
  const struct {
    const char* what;
    bool in_place;
  } cases[] = {{"a new picture exported under its name", false}, {"rotated in place by a photo manager", true}};
  for (const auto& change : cases) {
    SCOPED_TRACE(change.what);
    FreshPhoto();
    const std::string backup = LeaveBackup(/*cut_short=*/false);
    if (change.in_place) {
      WriteBytes(PhotoPath(), users);
    } else {
      const fs::path exported = Folder() / "export.tmp";
      WriteBytes(exported, users);
      fs::rename(exported, PhotoPath());
    }
    const ProgramResult result = RunOnFolder();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(ReadFile(PhotoPath()), users) << "the user's photo stays";
    EXPECT_THAT(result.standard_output, HasSubstr("\t" + std::string(kPhoto) + "\t - left as it is: "));
    EXPECT_THAT(result.standard_output, HasSubstr(backup));
    EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
    EXPECT_TRUE(fs::exists(Folder() / backup));
  }
}

TEST_F(BackupTrustTest, ASecondRunLeavesAPhotoToTheRunThatIsWritingIt) {
  FreshPhoto();
  const ScopedTempDir handshake;
  ASSERT_EQ(mkfifo((handshake.Path() / "started").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((handshake.Path() / "release").c_str(), 0600), 0);
  std::unique_ptr<ChildProcess> first;
  {
    const ScopedEnvironment wait("MIRELTA_FAKE_HANDSHAKE", handshake.Path().string());
    first = std::make_unique<ChildProcess>(std::vector<std::string>{cli_.string(), Folder().string()});
  }
  // The first run's tool has started: its backup is made and on disk.
  {
    const int started = open((handshake.Path() / "started").c_str(), O_RDONLY);
    char byte;
    ASSERT_EQ(read(started, &byte, 1), 1);
    close(started);
  }
  const ProgramResult second = RunOnFolder();
  close(open((handshake.Path() / "release").c_str(), O_WRONLY));
  const ProgramResult finished = first->Wait();

  EXPECT_THAT(second.standard_output,
              HasSubstr("\t" + std::string(kPhoto) + "\t - left to another run, which is writing it now\n"));
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(finished.exit_status, 0) << finished.standard_output;
  EXPECT_THAT(finished.standard_output, HasSubstr("\n\t" + std::string(kPhoto) + "\n"));
  EXPECT_EQ(ReadTagWithExiftool(PhotoPath(), "EXIF:DateTimeOriginal"), kStamp);
  EXPECT_TRUE(BackupsIn(Folder()).empty());
}

TEST_F(BackupTrustTest, AFifoOrADeviceUnderAPhotosNameFailsWithItsReasonAndBlocksNothing) {
  const std::string fifo = "'10-03-27 14.05.10 Fifo.jpg";
  const std::string zero = "'10-03-27 14.05.11 Zero.jpg";
  FreshPhoto();
  ASSERT_EQ(mkfifo((Folder() / fifo).c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", Folder() / zero);
  const std::string fifo_reason = "it is a FIFO, not a regular file";
  const std::string zero_reason = "it is a character device, not a regular file";

  for (const std::vector<std::string>& options : {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(options.empty() ? "a real run" : "a dry run");
    const ProgramResult result = RunOnFolder(options);
    if (options.empty()) {
      EXPECT_EQ(result.exit_status, 1) << result.standard_output;
    }
    const std::string note = options.empty() ? "\t - not stamped, as " : "\t - cannot be stamped: ";
    const auto stamp = [&](const char* shown) { return options.empty() ? std::string() : std::string("\t") + shown; };
    EXPECT_THAT(result.standard_output,
                HasSubstr("\t" + fifo + stamp("2010:03:27 14:05:10") + note + fifo_reason + "\n"));
    EXPECT_THAT(result.standard_output,
                HasSubstr("\t" + zero + stamp("2010:03:27 14:05:11") + note + zero_reason + "\n"));
  }
  EXPECT_EQ(ReadTagWithExiftool(PhotoPath(), "EXIF:DateTimeOriginal"), kStamp) << "the photo beside them";
}

TEST_F(BackupTrustTest, ABackupThatCannotBeRemovedIsSaidToStay) {
  // Everyone may use the tree, the program and the photo; p/ and all in it
  // belong to the user who runs (65534 where the tests run as root).
  for (const fs::path& open : {tree_.Path(), install_.Path(), install_.Path() / "bin"}) {
    fs::permissions(open, fs::perms::all);
  }
  const ScopedEnvironment no_log("MIRELTA_FAKE_LOG", "");
  const struct {
    bool cut_short;
    const char* line;
  } cases[] = {
      {true, "\t - damaged by an interrupted run (the photo is cut short), put back from its backup; its backup "},
      {false, "\t - whole after an interrupted run; its backup "}};
  for (const auto& left : cases) {
    SCOPED_TRACE(left.line);
    FreshPhoto();
    if (geteuid() == 0) {
      ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(PhotoPath().c_str(), 65534, 65534), 0);
    }
    const std::string backup = LeaveBackup(left.cut_short, Unprivileged({}));
    // The directory became read-only.
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const ProgramResult result = RunProgram(Unprivileged({cli_.string(), Folder().string()}));
    fs::permissions(Folder(), fs::perms::owner_all);
    EXPECT_THAT(result.standard_output,
                HasSubstr("\t" + std::string(kPhoto) + left.line + backup +
                          " could not be removed: Permission denied\n"));
    EXPECT_TRUE(fs::exists(Folder() / backup));
  }
}

/// A photo's access time, in whole seconds.
std::int64_t AccessTime(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_atim.tv_sec;
}

TEST(AccessTimeTest, APhotoReadOrStampedKeepsItsAccessTime) {
  const ScopedTempDir tree;
  const fs::path photo = tree.WritePhoto(kPhoto);
  struct stat st {};
  ASSERT_EQ(stat(photo.c_str(), &st), 0);
  // Older than its write, as reading a file would bring it up to date.
  const timespec times[2] = {{st.st_mtim.tv_sec - 2 * 24 * 3600, 0}, st.st_mtim};
  const struct {
    const char* what;
    std::vector<std::string> arguments;
  } runs[] = {{"a dry run", {MIRELTA_CLI, "-n", tree.Path().string()}},
              {"a run that stamps it", {MIRELTA_CLI, tree.Path().string()}},
              {"a run that finds it dated", {MIRELTA_CLI, tree.Path().string()}}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    const ProgramResult result = RunProgram(run.arguments);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(AccessTime(photo), times[0].tv_sec);
  }
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
}

}  // namespace
}  // namespace mirelta
