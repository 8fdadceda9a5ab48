// The safe write end to end through mirelta-cli: every photo ends either
// exactly as it was or exactly as it should be, and its line says which.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/fake_tool_log.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::ProgramResult;
using testing::NamesIn;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";

/// A file's identity and the things a rewrite in place must keep.
struct Kept {
  ino_t inode;
  nlink_t links;
  uid_t owner;
  mode_t mode;
  std::int64_t modified_ns;
  std::string note;  ///< the extended attribute user.note
  std::string acl;   ///< the access list, as its extended attribute holds it

  static Kept Of(const fs::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return {st.st_ino, st.st_nlink, st.st_uid, st.st_mode,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            Attribute(file, "user.note"), Attribute(file, "system.posix_acl_access")};
  }
  static std::string Attribute(const fs::path& file, const char* name) {
    char value[256];
    const ssize_t size = getxattr(file.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
  }
  bool operator==(const Kept& o) const {
    return inode == o.inode && links == o.links && owner == o.owner && mode == o.mode &&
           modified_ns == o.modified_ns && note == o.note && acl == o.acl;
  }
};

/// An access list that also lets user 65534 read and write: the entries of
/// the owner, that user, the group, the mask and the others.
std::string AccessList() {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 65534}, {0x04, 4, 0xFFFFFFFF},
                           {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

class SafeWriteTest : public testing::CliFixture {
 protected:
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(SafeWriteTest, AStampedPhotoKeepsItsIdentityAndLeavesNothingBehind) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const Kept before = Kept::Of(photo);
  const ProgramResult result = Run({(tree_.Path() / "p").string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, Dir("p") + "\n\t" + kPhoto + "\n");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), kStamp);
  Kept after = Kept::Of(photo);
  EXPECT_EQ(after.modified_ns / 1000000000, before.modified_ns / 1000000000) << "the tool keeps whole seconds";
  after.modified_ns = before.modified_ns;
  EXPECT_TRUE(after == before);
  EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(kPhoto));
}

TEST_F(SafeWriteTest, APhotoThatTheToolDamagesIsPutBackInPlaceWithAllItKeeps) {
  // The photo has a second name outside the tree, belongs to someone else,
  // and carries an extended attribute and an access list.
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const fs::path other_name = install_.Path() / "other-name.jpg";
  fs::create_hard_link(photo, other_name);
  fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(setxattr(photo.c_str(), "user.note", "keep me", 7, 0), 0);
  const std::string acl = AccessList();
  ASSERT_EQ(setxattr(photo.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(photo.c_str(), 65534, 65534), 0);
  }
  const std::string original = ReadFile(photo);
  const Kept before = Kept::Of(photo);

  const struct {
    const char* variable;
    const char* value;
    const char* message;
    const char* note;
  } faults[] = {
      // Cut short and killed in the middle of its write.
      {"MIRELTA_FAKE_DIE", "1", "", "\t - Error #137, put back as it was"},
      // The same, having said why: the reason's own commas stay apart from
      // the note.
      {"MIRELTA_FAKE_DIE", "1", "Warning: slow\nexiv2: no room, giving up\n",
       "\t - Error #137: exiv2: no room, giving up; put back as it was"},
      // Cut short, saying why.
      {"MIRELTA_FAKE_EXIT", "1", "exiv2: No space left on device\n",
       "\t - Error #1: exiv2: No space left on device; put back as it was"},
      // A full disk: cut short, and yet it says it succeeded.
      {"MIRELTA_FAKE_EXIT", "0", "", "\t - put back as it was: "},
  };
  for (const auto& fault : faults) {
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment how(fault.variable, fault.value);
    const ScopedEnvironment message("MIRELTA_FAKE_MESSAGE", fault.message);
    const ProgramResult result = Run({(tree_.Path() / "p").string()});
    EXPECT_EQ(result.exit_status, 1) << fault.note;
    EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto + fault.note));
    EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
    EXPECT_EQ(ReadFile(photo), original) << fault.note;
    EXPECT_EQ(ReadFile(other_name), original);
    EXPECT_TRUE(Kept::Of(photo) == before) << fault.note;
    EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(kPhoto)) << "its backup went";
  }
  EXPECT_EQ(Kept::Of(photo).acl, acl);
}

TEST_F(SafeWriteTest, AToolThatDropsAnotherTagHasThePhotoPutBack) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string original = ReadFile(photo);
  const ScopedEnvironment drop("MIRELTA_FAKE_DROP_TAG", "Exif.Image.Artist");
  const ProgramResult result = Run({(tree_.Path() / "p").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto + "\t - put back as it was: "));
  EXPECT_THAT(result.standard_output, HasSubstr("Exif.Image.Artist"));
  EXPECT_EQ(ReadFile(photo), original);
}

TEST_F(SafeWriteTest, APhotoWithANameOfTwoHundredFiftyBytesIsBackedUpBesideIt) {
  std::string name = "'10-03-27 14.05.09 ";
  name += std::string(250 - name.size() - 4, 'x') + ".jpg";
  ASSERT_EQ(name.size(), 250u);
  const fs::path photo = tree_.WritePhoto("p/" + name);
  const std::string original = ReadFile(photo);
  {
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
    const ProgramResult damaged = Run({(tree_.Path() / "p").string()});
    EXPECT_THAT(damaged.standard_output, HasSubstr("\t" + name + "\t - Error #137, put back as it was\n"));
    EXPECT_EQ(ReadFile(photo), original);
  }
  const ProgramResult stamped = Run({(tree_.Path() / "p").string()});
  EXPECT_EQ(stamped.exit_status, 0) << stamped.standard_output;
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
  EXPECT_THAT(NamesIn(tree_.Path() / "p"), ElementsAre(name));
}

TEST_F(SafeWriteTest, ABackupLeftByAKilledRunPutsThePhotoBackOnTheNextRun) {
  // Whatever scheme the photo's name is of: a backup is paired with its
  // photo by the name's hash alone.
  const struct {
    std::string directory;
    std::string photo_name;
    std::vector<std::string> options;
  } cases[] = {{"p", kPhoto, {}}, {"q", "IMG_20100327_140509.jpg", {"--names", "all"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo_name);
    const fs::path directory = tree_.Path() / c.directory;
    const auto run = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back(directory.string());
      return Run(arguments);
    };
    const fs::path photo = tree_.WritePhoto(c.directory + "/" + c.photo_name);
    const std::string original = ReadFile(photo);
    {
      // Mirelta is killed with its tool, in the middle of the photo's write.
      const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
      const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
      const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
      EXPECT_EQ(run({}).exit_status, 128 + SIGKILL);
    }
    ASSERT_NE(ReadFile(photo), original) << "the photo was left damaged";
    // Beside it, a copy cut short and a backup whose photo is gone, as a run
    // of this user leaves them: its own, and for its eyes only.
    for (const char* left : {"/.mirelta-backup-0123456789abcdef-0123456789abcdef.part",
                             "/.mirelta-backup-fedcba9876543210-0123456789abcdef"}) {
      fs::permissions(tree_.WriteFile(c.directory + left, "left"), fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::vector<std::string> left = NamesIn(directory);
    ASSERT_EQ(left.size(), 4u);

    const ProgramResult dry = run({"-n"});
    EXPECT_THAT(dry.standard_output,
                HasSubstr("\t" + c.photo_name + "\t - backup of an interrupted run: a real run checks"));
    EXPECT_EQ(NamesIn(directory), left) << "a dry run changes nothing";

    const ProgramResult next = run({});
    EXPECT_EQ(next.exit_status, 0) << next.standard_output;
    const std::string out = next.standard_output;
    const std::size_t recovered = out.find("\t" + c.photo_name + "\t - damaged by an interrupted run (");
    const std::size_t stamped = out.find("\n\t" + c.photo_name + "\n");
    EXPECT_NE(recovered, std::string::npos) << out;
    EXPECT_NE(stamped, std::string::npos) << out;
    EXPECT_LT(recovered, stamped) << "put back before it is stamped";
    EXPECT_THAT(out,
                HasSubstr("\t.mirelta-backup-fedcba9876543210-0123456789abcdef\t - backup of an interrupted run, kept"));
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
    EXPECT_THAT(NamesIn(directory),
                UnorderedElementsAre(c.photo_name, ".mirelta-backup-fedcba9876543210-0123456789abcdef"));
  }
}

TEST_F(SafeWriteTest, APhotoWhoseBackupCannotBeMadeIsNotTouched) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string original = ReadFile(photo);
  // Nobody but root may write into p/; the photo itself may be written.
  for (const fs::path& open : {tree_.Path(), install_.Path(), install_.Path() / "bin"}) {
    fs::permissions(open, fs::perms::all);
  }
  fs::permissions(photo, fs::perms::all);
  // The run's own photo, also where it runs as nobody.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(photo.c_str(), 65534, 65534), 0);
  }
  fs::permissions(tree_.Path() / "p", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> command{cli_.string(), (tree_.Path() / "p").string()};
  if (geteuid() == 0) {
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const ScopedEnvironment no_log("MIRELTA_FAKE_LOG", "");
  const ProgramResult result = RunProgram(command);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto +
                                                "\t - not stamped, as no backup could be made: Permission denied\n"));
  EXPECT_EQ(ReadFile(photo), original);
}

/// A photo that the real tool's stamp makes need one page more than it has:
/// with_exif.jpg padded by an application segment to `size` bytes.
std::string PhotoOfSize(std::size_t size) {
  const std::string fixture = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg");
  const std::size_t padding = size - fixture.size() - 4;
  std::string photo = fixture.substr(0, 2);
  photo += "\xFF\xEF";
  photo.push_back(static_cast<char>((padding + 2) >> 8));
  photo.push_back(static_cast<char>((padding + 2) & 0xFF));
  photo += std::string(padding, 'p');
  return photo + fixture.substr(2);
}

TEST(SafeWriteFullDiskTest, AFullFileSystemLeavesThePhotoAsItWasWithTheRealTool) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const ScopedTempDir mount_point;
  // Three pages for the photo and three for its backup: the stamp, which
  // needs a fourth, finds the disk full.
  if (mount("tmpfs", mount_point.Path().c_str(), "tmpfs", 0, "size=24k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const std::string original = PhotoOfSize(12270);
  const fs::path photo = mount_point.WriteFile(kPhoto, original);
  const ProgramResult result = RunProgram({MIRELTA_CLI, mount_point.Path().string()});
  const std::string stamped_size = std::to_string(fs::file_size(photo));
  const std::vector<std::string> names = NamesIn(mount_point.Path());
  umount(mount_point.Path().c_str());

  EXPECT_EQ(result.exit_status, 1) << result.standard_output << result.standard_error;
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto + "\t - "));
  EXPECT_THAT(result.standard_output, HasSubstr("put back as it was"));
  EXPECT_EQ(stamped_size, std::to_string(original.size()));
  EXPECT_THAT(names, ElementsAre(kPhoto)) << "its backup went";
}

TEST(SafeWriteFullDiskTest, BackupsWaitForTheRoomThatTheRunsOwnBackupsHold) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const ScopedTempDir mount_point;
  // Ten photos of three pages each, and room for three more copies: one
  // backup at a time lets every photo be stamped.
  if (mount("tmpfs", mount_point.Path().c_str(), "tmpfs", 0, "size=156k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const std::string original = PhotoOfSize(11000);
  std::vector<fs::path> photos;
  for (int i = 0; i < 10; ++i) {
    photos.push_back(mount_point.WriteFile("'10-03-27 14.05.0" + std::to_string(i) + " Card.jpg", original));
  }
  const ProgramResult result = RunProgram({MIRELTA_CLI, "--jobs", "1", mount_point.Path().string()});
  std::vector<std::string> stamps;
  for (const fs::path& photo : photos) stamps.push_back(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"));
  const std::vector<std::string> names = NamesIn(mount_point.Path());
  umount(mount_point.Path().c_str());

  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_THAT(result.standard_error, HasSubstr("10 photos stamped, 0 already dated, 0 failed"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stamps[i], "2010:03:27 14:05:0" + std::to_string(i));
  EXPECT_EQ(names.size(), 10u) << "no backup left";
}

TEST(SafeWriteFlushTest, AStampedPhotoOnAnotherFileSystemThanItsDirectoryIsOnThatDiskWhenTheRunEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  // The photo lies on a file system of its own (an ext4 image on a loop
  // device that writes back only what is flushed: no commit for ten
  // minutes, no early writes of replaced files), reached from the tree
  // through a link. A copy of the image taken right after the run is what a
  // power cut would have left.
  const ScopedTempDir work;
  const fs::path image = work.Path() / "disk.img";
  const fs::path mount_point = work.Path() / "disk";
  fs::create_directory(mount_point);
  std::filesystem::resize_file(work.WriteFile("disk.img"), 16 << 20);
  if (RunProgram({"/usr/sbin/mkfs.ext4", "-q", "-F", image.string()}).exit_status != 0 ||
      RunProgram({"/usr/bin/mount", "-o", "loop,commit=600,noauto_da_alloc", image.string(), mount_point.string()})
              .exit_status != 0) {
    GTEST_SKIP() << "cannot mount an ext4 image here";
  }
  const fs::path photo = mount_point / "photo.jpg";
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg", photo);
  ASSERT_EQ(RunProgram({"/usr/bin/sync", "-f", photo.string()}).exit_status, 0);
  const fs::path tree = work.Path() / "tree";
  fs::create_directory(tree);
  fs::create_symlink(photo, tree / kPhoto);

  const ProgramResult result = RunProgram({MIRELTA_CLI, tree.string()});
  fs::copy_file(image, work.Path() / "after-power-cut.img");
  RunProgram({"/usr/bin/umount", mount_point.string()});

  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  const fs::path cut = work.Path() / "after-power-cut.img";
  RunProgram({"/usr/sbin/e2fsck", "-fy", cut.string()});  // replays its journal, as a mount would
  const fs::path left = work.Path() / "left.jpg";
  ASSERT_EQ(RunProgram({"/usr/sbin/debugfs", "-R", "dump /photo.jpg " + left.string(), cut.string()}).exit_status, 0);
  EXPECT_EQ(ReadTagWithExiftool(left, "EXIF:DateTimeOriginal"), kStamp);
}

}  // namespace
}  // namespace mirelta
