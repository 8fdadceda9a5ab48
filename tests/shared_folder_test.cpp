// Folders shared with another user: a run follows no link of another user's,
// writes no photo of another user's, and takes only its own folders for
// leftovers of its runs; nothing else is read. Through mirelta-cli, run as
// kRunner where the tests run as root, which plants what kCoUser would.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/fifo_trap.h"
#include "support/fake_tool_log.h"
#include "support/file_state.h"
#include "support/held_tool_runs.h"
#include "support/scoped_temp_dir.h"
#include "support/unprivileged.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FifoTrap;
using testing::ExtendedAttributes;
using testing::FileState;
using testing::HeldToolRuns;
using testing::kCoUser;
using testing::kRunner;
using testing::NamesIn;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::Unprivileged;
using testing::Untouched;
using testing::WaitForToolRuns;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";
constexpr const char* kLinkOfOtherUser = "it is a link of another user, which is not followed";

std::string Fixture(const char* name) { return ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / name); }


/// Gives `path` (a link itself, not its target) these access and
/// modification times, the access time the older one, so that the kernel
/// would bring it up to date on a read.
void SetTimes(const fs::path& path) {
  const timespec times[2] = {{1262304000, 123456789}, {1269698709, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
}

/// A tree beside which two users work: home/, kRunner's alone, and shared/,
/// kCoUser's, which kRunner's group may write as well (not sticky: either
/// user may rename or remove what the other put there).
class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as one user among the files of another";
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    home_ = Folder("home", kRunner, 0700);
    shared_ = Folder("shared", kCoUser, 0775);
    ASSERT_EQ(chown(shared_.c_str(), kCoUser, kRunner), 0);
  }

  /// The folder `relative`, of `owner`'s.
  fs::path Folder(const std::string& relative, uid_t owner, mode_t mode) const {
    const fs::path folder = root_.MakeDirectory(relative);
    EXPECT_EQ(chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
  }

  /// A photo of `owner`'s at `path` (its folders made), with times that a
  /// read would change.
  fs::path Photo(const fs::path& path, uid_t owner, mode_t mode) const {
    fs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary) << Fixture("with_exif.jpg"); }
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    SetTimes(path);
    return path;
  }

  /// A symbolic link of `owner`'s at `path` to `target`.
  static fs::path Link(const fs::path& target, const fs::path& path, uid_t owner) {
    fs::create_symlink(target, path);
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    return path;
  }

  /// Runs mirelta-cli with the real tool over `folder` as kRunner. A run
  /// that read a trap would block: the guard ends it, so that the test
  /// fails rather than hangs.
  static ProgramResult RunAsRunner(const fs::path& folder) {
    std::vector<std::string> command{"/usr/bin/timeout", "600"};
    for (std::string& argument : Unprivileged({MIRELTA_CLI, folder.string()})) command.push_back(argument);
    return RunProgram(command);
  }

  ScopedTempDir root_;
  fs::path home_;
  fs::path shared_;
};

TEST_F(SharedFolderTest, ALinkIsFollowedOnlyWhereItIsTheRunnersOrRoots) {
  // Each link of shared/ leads to a photo of the runner's of its own, or to
  // a folder with one, in home/: straight, or through another user's link
  // to the photo or to its folder.
  enum class Way { kStraight, kThroughTheirLink, kThroughTheirFolderLink };
  const struct {
    const char* what;
    std::string name;  ///< the link's, in shared/
    uid_t owner;       ///< the link's
    bool to_folder;
    Way way;
    bool followed;
  } cases[] = {
      {"another user's link to a private photo of the runner's", "'10-03-27 14.05.10 Theirs.jpg", kCoUser, false,
       Way::kStraight, false},
      {"the runner's link to another user's link to such a photo", "'10-03-27 14.05.11 Chain.jpg", kRunner, false,
       Way::kThroughTheirLink, false},
      {"the runner's own link to a photo in another folder", "'10-03-27 14.05.12 Mine.jpg", kRunner, false,
       Way::kStraight, true},
      {"root's link to a photo in another folder", "'10-03-27 14.05.13 Roots.jpg", 0, false, Way::kStraight, true},
      {"another user's link to a folder of the runner's", "album of theirs", kCoUser, true, Way::kStraight, false},
      {"the runner's own link to a folder", "album of mine", kRunner, true, Way::kStraight, true},
      {"the runner's link to a photo through another user's link to its folder", "'10-03-27 14.05.14 Through.jpg",
       kRunner, false, Way::kThroughTheirFolderLink, false},
  };
  struct Planted {
    fs::path folder;  ///< where the target lies, in home/
    fs::path target;  ///< the photo the link leads to, in the end
    Untouched before;
  };
  std::vector<Planted> planted;
  // Where the other user's links on the way lie, out of the walk's way.
  const fs::path theirs = Folder("theirs", kCoUser, 0755);
  int number = 0;
  for (const auto& c : cases) {
    const fs::path folder = Folder("home/" + std::to_string(++number), kRunner, 0700);
    const fs::path target = Photo(folder / (c.to_folder ? kPhoto : "target.jpg"), kRunner, 0600);
    fs::path leads_to = c.to_folder ? folder : target;
    if (c.way == Way::kThroughTheirLink) {
      leads_to = Link(leads_to, theirs / ("link " + std::to_string(number)), kCoUser);
    } else if (c.way == Way::kThroughTheirFolderLink) {
      leads_to = Link(folder, theirs / ("folder " + std::to_string(number)), kCoUser) / target.filename();
    }
    Link(leads_to, shared_ / c.name, c.owner);
    planted.push_back({folder, target, Untouched::Of(target)});
  }

  const ProgramResult result = RunAsRunner(shared_);
  EXPECT_EQ(result.exit_status, 1) << result.standard_output << result.standard_error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Planted& p = planted[i];
    SCOPED_TRACE(c.what);
    const fs::path link = shared_ / c.name;
    if (c.to_folder && c.followed) {
      // The walk names a folder by where it is.
      EXPECT_THAT(result.standard_output, HasSubstr(p.folder.string() + "/\n\t" + kPhoto + "\n"));
    } else if (c.to_folder) {
      EXPECT_THAT(result.standard_output,
                  HasSubstr(link.string() + "/\t - Cannot enter: " + kLinkOfOtherUser + "\n"));
    } else {
      EXPECT_THAT(result.standard_output,
                  HasSubstr("\n\t" + c.name +
                            (c.followed ? "\n" : std::string("\t - not stamped, as ") + kLinkOfOtherUser + "\n")));
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    if (c.followed) {
      EXPECT_EQ(ReadTagWithExiftool(p.target, "EXIF:DateTimeOriginal"),
                c.to_folder ? std::string(kStamp) : "2010:03:27 14:05:" + c.name.substr(16, 2));
      EXPECT_EQ(FileState::Of(p.target).owner, kRunner);
      EXPECT_EQ(FileState::Of(p.target).mode & 07777, 0600u);
    } else {
      EXPECT_EQ(Untouched::Of(p.target), p.before);
    }
    EXPECT_THAT(NamesIn(p.folder), ElementsAre(p.target.filename().string())) << "nothing of the run is left";
  }
  EXPECT_THAT(result.standard_error, HasSubstr("3 photos stamped, 0 already dated, 3 failed, 1 directory skipped"));
}

TEST_F(SharedFolderTest, AnotherUsersPhotoThatTheRunnerMayWriteIsLeftAsItIs) {
  const fs::path theirs = Photo(shared_ / "'10-03-27 14.05.10 Theirs.jpg", kCoUser, 0664);
  ASSERT_EQ(chown(theirs.c_str(), kCoUser, kRunner), 0);
  SetTimes(theirs);
  const fs::path mine = Photo(shared_ / kPhoto, kRunner, 0644);
  const Untouched before = Untouched::Of(theirs);

  const ProgramResult result = RunAsRunner(shared_);
  const Untouched after = Untouched::Of(theirs);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output,
              HasSubstr("\n\t'10-03-27 14.05.10 Theirs.jpg\t - not stamped, as it belongs to another user, and the "
                        "stamped photo would be this user's: its owner (or root) can stamp it\n"));
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\n\t") + kPhoto + "\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 1 failed"));
  EXPECT_EQ(after, before) << "its times as well: the access time too";
  EXPECT_EQ(ReadTagWithExiftool(mine, "EXIF:DateTimeOriginal"), kStamp);
  EXPECT_THAT(NamesIn(shared_), ElementsAre(kPhoto, "'10-03-27 14.05.10 Theirs.jpg"));
}

TEST_F(SharedFolderTest, OnlyTheRunnersOwnLeftFoldersAreRemovedAndNothingInAnyIsRead) {
  // Beside a photo of the runner's, what a run of the runner's left, and
  // what looks like it. A trap in each folder tells whether it was read.
  const fs::path private_photo = Photo(home_ / "private.jpg", kRunner, 0600);
  const Untouched private_before = Untouched::Of(private_photo);
  const fs::path keep = Folder("home/keep", kRunner, 0700);
  const fs::path kept_file = Photo(keep / "kept.jpg", kRunner, 0600);
  int locked = -1;
  const struct {
    const char* what;
    std::string name;
    bool removed;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a folder that a killed run of the runner's left", ".mirelta-0123456789abcdef", true,
       [&](const fs::path& path) {
         Folder(path.lexically_relative(root_.Path()).string(), kRunner, 0700);
         Photo(path / "photo.jpg", kRunner, 0600);
         Link(private_photo, path / "link.jpg", kRunner);
       }},
      {"another user's folder", ".mirelta-1111111111111111", false,
       [&](const fs::path& path) { Folder(path.lexically_relative(root_.Path()).string(), kCoUser, 0755); }},
      {"another user's folder for no one else", ".mirelta-2222222222222222", false,
       [&](const fs::path& path) { Folder(path.lexically_relative(root_.Path()).string(), kCoUser, 0700); }},
      // A folder of the runner's is taken back for its owner and removed
      // whatever its mode: file systems that keep no modes (exFAT and NTFS
      // through FUSE) show every folder open to all.
      {"a folder of the runner's that anyone may write", ".mirelta-3333333333333333", true,
       [&](const fs::path& path) { Folder(path.lexically_relative(root_.Path()).string(), kRunner, 0777); }},
      {"a folder of the runner's that its group may read", ".mirelta-4444444444444444", true,
       [&](const fs::path& path) { Folder(path.lexically_relative(root_.Path()).string(), kRunner, 0750); }},
      {"a folder of the runner's that a live run holds", ".mirelta-5555555555555555", false,
       [&](const fs::path& path) {
         Folder(path.lexically_relative(root_.Path()).string(), kRunner, 0700);
         locked = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
       }},
      {"another user's link to a folder of the runner's", ".mirelta-6666666666666666", false,
       [&](const fs::path& path) { Link(keep, path, kCoUser); }},
      {"the runner's own link to a folder of the runner's", ".mirelta-7777777777777777", false,
       [&](const fs::path& path) { Link(keep, path, kRunner); }},
      {"a FIFO", ".mirelta-8888888888888888", false, nullptr},
      {"a file under the name of a backup of old", ".mirelta-backup-0123456789abcdef-0123456789abcdef", false,
       [&](const fs::path& path) { Photo(path, kRunner, 0600); }},
  };
  const fs::path photo = Photo(shared_ / kPhoto, kRunner, 0644);
  std::vector<std::unique_ptr<FifoTrap>> traps;
  std::vector<FileState> before;
  for (const auto& c : cases) {
    const fs::path path = shared_ / c.name;
    if (c.plant) {
      c.plant(path);
      if (fs::is_directory(fs::symlink_status(path))) traps.push_back(std::make_unique<FifoTrap>(path / "trap"));
    } else {
      traps.push_back(std::make_unique<FifoTrap>(path));
    }
    before.push_back(FileState::Of(path));
  }
  const std::vector<std::string> in_keep = NamesIn(keep);
  const Untouched kept_before = Untouched::Of(kept_file);

  const ProgramResult result = RunAsRunner(shared_);
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_EQ(result.standard_output, shared_.string() + "/\n\t" + kPhoto + "\n");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path path = shared_ / c.name;
    if (c.removed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    } else {
      EXPECT_EQ(FileState::Of(path), before[i]) << "left as it is";
    }
  }
  for (const auto& trap : traps) EXPECT_TRUE(trap->Unread());
  EXPECT_EQ(Untouched::Of(private_photo), private_before);
  EXPECT_EQ(NamesIn(keep), in_keep);
  EXPECT_EQ(Untouched::Of(kept_file), kept_before);

  // For root, which may enter and write them all, every one of them is
  // another user's.
  for (std::size_t i = 0; i < std::size(cases); ++i) before[i] = FileState::Of(shared_ / cases[i].name);
  const ProgramResult by_root = RunProgram({"/usr/bin/timeout", "600", MIRELTA_CLI, shared_.string()});
  EXPECT_EQ(by_root.exit_status, 0) << by_root.standard_output << by_root.standard_error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (!cases[i].removed) {
      EXPECT_EQ(FileState::Of(shared_ / cases[i].name), before[i]) << "left as it is";
    }
  }
  for (const auto& trap : traps) EXPECT_TRUE(trap->Unread());
  EXPECT_EQ(Untouched::Of(kept_file), kept_before);
  close(locked);
}

class PlantedFileTest : public testing::CliFixture {
 protected:
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

/// An access list that gives kCoUser all rights besides the owner's, in the
/// binary form of the extended attributes that hold a folder's lists.
std::string ListForCoUser() {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 7, 0xFFFFFFFF}, {0x02, 7, kCoUser}, {0x04, 5, 0xFFFFFFFF},
                           {0x10, 7, 0xFFFFFFFF}, {0x20, 5, 0xFFFFFFFF}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

TEST_F(PlantedFileTest, AFolderWhoseListsLetAnotherUserInGivesThemNothingOfTheRun) {
  // p/ lets kCoUser in, and gives what is made in it a list that does; one
  // photo was there before it did, one came after and has that list.
  const fs::path folder = tree_.MakeDirectory("p");
  const fs::path before_list = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string list = ListForCoUser();
  for (const char* kind : {"system.posix_acl_access", "system.posix_acl_default"}) {
    ASSERT_EQ(setxattr(folder.c_str(), kind, list.data(), list.size(), 0), 0) << std::strerror(errno);
  }
  const fs::path after_list = tree_.WritePhoto("p/'10-03-27 14.05.10 Beach.jpg");
  const std::vector<std::pair<fs::path, std::map<std::string, std::string>>> photos{
      {before_list, ExtendedAttributes(before_list)}, {after_list, ExtendedAttributes(after_list)}};
  ASSERT_TRUE(photos[0].second.empty());
  ASSERT_EQ(photos[1].second.count("system.posix_acl_access"), 1u);
  const mode_t mode_before = FileState::Of(before_list).mode;
  const mode_t mode_after = FileState::Of(after_list).mode;

  const HeldToolRuns held;
  testing::ChildProcess cli({cli_.string(), "-j2", folder.string()});
  ASSERT_TRUE(WaitForToolRuns(log_, 2));
  // While the tools run on the copies: no one else may enter their folders
  // nor read the copies.
  int folders = 0;
  for (const std::string& name : NamesIn(folder)) {
    if (name.rfind(".mirelta-", 0) != 0) continue;
    ++folders;
    SCOPED_TRACE(name);
    EXPECT_EQ(FileState::Of(folder / name).mode & 07777, 0700u);
    EXPECT_TRUE(ExtendedAttributes(folder / name).empty());
    for (const std::string& copy : NamesIn(folder / name)) {
      EXPECT_EQ(FileState::Of(folder / name / copy).mode & 077, 0u) << copy;
      EXPECT_TRUE(ExtendedAttributes(folder / name / copy).empty()) << copy;
    }
  }
  EXPECT_EQ(folders, 2);
  held.Release();
  const ProgramResult result = cli.Wait();

  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_THAT(result.standard_error, HasSubstr("2 photos stamped, 0 already dated, 0 failed"));
  for (const auto& [photo, attributes] : photos) {
    SCOPED_TRACE(photo);
    EXPECT_THAT(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), ::testing::StartsWith("2010:03:27 14:05:"));
    EXPECT_EQ(ExtendedAttributes(photo), attributes) << "the photo's own lists, not the folder's";
  }
  EXPECT_EQ(FileState::Of(before_list).mode, mode_before);
  EXPECT_EQ(FileState::Of(after_list).mode, mode_after);
  EXPECT_THAT(NamesIn(folder), ElementsAre(kPhoto, "'10-03-27 14.05.10 Beach.jpg"));
}

TEST_F(PlantedFileTest, AFifoOrADeviceUnderAPhotosNameFailsWithItsReasonAndBlocksNothing) {
  const fs::path folder = tree_.Path() / "p";
  const std::string fifo = "'10-03-27 14.05.10 Fifo.jpg";
  const std::string zero = "'10-03-27 14.05.11 Zero.jpg";
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  ASSERT_EQ(mkfifo((folder / fifo).c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folder / zero);
  const std::string fifo_reason = "it is a FIFO, not a regular file";
  const std::string zero_reason = "it is a character device, not a regular file";

  for (const std::vector<std::string>& options : {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(options.empty() ? "a real run" : "a dry run");
    std::vector<std::string> arguments = options;
    arguments.push_back(folder.string());
    const ProgramResult result = Run(arguments);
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
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp) << "the photo beside them";
}

}  // namespace
}  // namespace mirelta
