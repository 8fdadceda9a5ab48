// The places of the Linux drive box: which mounts of the kernel's mount
// table a user knows as volumes, the pictures folder of user-dirs.dirs, and
// the list that both make with the root and the home folder.

#include "ui/core/places.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta::ui {
namespace {

using ::testing::ElementsAre;

/// A mount table line at `mount_point` (escaped as the kernel escapes it).
std::string Line(const std::string& root, const std::string& mount_point, const std::string& type,
                 const std::string& source, const std::string& super_options = "rw") {
  // The fixed parts are mount id, parent id, device, mount options and one optional field before
  // the lone dash; type, source and super options follow it. For example, Line("/", "/mnt",
  // "ntfs3", "/dev/sde1") ends in "shared:7 - ntfs3 /dev/sde1 rw". The closing newline lets calls
  // be joined into a whole table.
  return "40 1 8:17 " + root + " " + mount_point + " rw,nosuid,nodev,relatime shared:7 - " + type + " " + source +
         " " + super_options + "\n";
}

TEST(MountInfo, FieldsAreReadWithTheKernelsEscapesUndoneAndOptionalFieldsSkipped) {
  // The three good lines carry one, two and no optional fields, so the type can't be found at a
  // fixed position, only after the dash. The last two lines, one without the fields and one that
  // stops at the dash, must be dropped without disturbing the others.
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "97 29 8:17 / /media/ana/My\\040Disk\\011Two\\134x rw,nosuid master:3 propagate_from:2 - vfat /dev/sdb1 rw\n"
      "98 29 0:50 / /mnt/no-optional rw - fuse.sshfs ana@host:/photos rw,user_id=1000\n"
      "broken line\n"
      "99 29 0:51 / /mnt/cut rw shared:9 -\n";
  const std::vector<MountEntry> entries = ParseMountInfo(text);
  // Stops the test here on a wrong count, as the checks below index the entries.
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[0].device, "8:1");
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[0].type, "ext4");
  EXPECT_EQ(entries[0].super_options, "rw,errors=remount-ro");
  // \040 is a blank, \011 a tab and \134 a backslash. The backslash that comes out of \134 is
  // plain text and doesn't start another escape with the x after it.
  EXPECT_EQ(entries[1].mount_point, "/media/ana/My Disk\tTwo\\x");
  EXPECT_EQ(entries[1].root, "/");
  EXPECT_EQ(entries[1].type, "vfat");
  EXPECT_EQ(entries[1].source, "/dev/sdb1");
  // These are the options of the mount itself, before the dash; those of the file system come last
  // on the line and go to super_options.
  EXPECT_EQ(entries[1].options, "rw,nosuid");
  EXPECT_EQ(entries[2].mount_point, "/mnt/no-optional");
  EXPECT_EQ(entries[2].type, "fuse.sshfs");
  EXPECT_EQ(entries[2].source, "ana@host:/photos");
}

TEST(MountInfo, OnlyThreeOctalDigitsAreAnEscape) {
  // \400 stays as it is because octal 400 is 256, one more than a byte holds, and \08x because 8
  // is no octal digit. In the field with two backslashes before 040, the first has no three digits
  // after it and is kept, while the second starts a real escape and gives a blank.
  const struct {
    const char* field;
    const char* text;
  } cases[] = {
      {"a\\040b", "a b"},     {"\\012", "\n"},    {"\\134", "\\"},     {"tail\\04", "tail\\04"},
      {"\\08x", "\\08x"},     {"\\\\040", "\\ "}, {"\\400", "\\400"},  {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeMountField(c.field), c.text) << c.field;
}

TEST(MountInfo, AVolumeIsAWholeFileSystemOfFilesWhereAFileManagerShowsOne) {
  // The path, the type and the root of the mount each can rule a line out. Paths are compared by
  // whole components, so /mediathek and /mntx are not under /media and /mnt; those two folders
  // count as volumes themselves, but /run/media does not. A root other than / normally means that
  // only a part of a file system is mounted, except on btrfs when it equals the subvol option:
  // /@data with subvol=/@data is whole, /@data/sub is not.
  const struct {
    std::string line;
    bool shown;
  } cases[] = {
      // Removable media and mounts of the user's.
      {Line("/", "/media/ana/USB", "vfat", "/dev/sdb1"), true},
      {Line("/", "/media/cdrom0", "iso9660", "/dev/sr0"), true},
      {Line("/", "/media", "ext4", "/dev/sdc1"), true},
      {Line("/", "/run/media/ana/Camera", "exfat", "/dev/sdd1"), true},
      {Line("/", "/mnt", "ntfs3", "/dev/sde1"), true},
      {Line("/", "/mnt/photos", "fuse.sshfs", "ana@host:/"), true},
      {Line("/", "/mnt/nas", "nfs4", "nas:/photos"), true},
      {Line("/@data", "/mnt/data", "btrfs", "/dev/sdf1", "rw,subvolid=257,subvol=/@data"), true},
      // The system's own mount points.
      {Line("/", "/", "ext4", "/dev/sda1"), false},
      {Line("/", "/boot", "ext4", "/dev/sda2"), false},
      {Line("/", "/boot/efi", "vfat", "/dev/sda3"), false},
      {Line("/", "/home", "ext4", "/dev/sda4"), false},
      {Line("/", "/proc", "proc", "proc"), false},
      {Line("/", "/sys", "sysfs", "sysfs"), false},
      {Line("/", "/dev", "devtmpfs", "udev"), false},
      {Line("/", "/run", "tmpfs", "tmpfs"), false},
      {Line("/", "/run/media", "ext4", "/dev/sdg1"), false},
      {Line("/", "/run/user/1000/doc", "fuse.portal", "portal"), false},
      {Line("/", "/snap/core22/1234", "squashfs", "/dev/loop0"), false},
      {Line("/", "/var/lib/docker/overlay2/x/merged", "overlay", "overlay"), false},
      {Line("/", "/mediathek", "ext4", "/dev/sdh1"), false},
      {Line("/", "/mntx/photos", "ext4", "/dev/sdh1"), false},
      // Under /media or /mnt, yet none of the user's volumes.
      {Line("/", "/media/ana/ram", "tmpfs", "tmpfs"), false},
      {Line("/", "/mnt/snap", "squashfs", "/dev/loop1"), false},
      {Line("/", "/mnt/proc", "proc", "proc"), false},
      {Line("/", "/media/ana/.hidden", "ext4", "/dev/sdi1"), false},
      {Line("/home/ana/shared", "/mnt/shared", "ext4", "/dev/sda4"), false},  // a bind mount
      {Line("/@data/sub", "/mnt/sub", "btrfs", "/dev/sdf1", "rw,subvolid=257,subvol=/@data"), false},
      {Line("/", "/media/ana/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse"), false},
  };
  for (const auto& c : cases) {
    const std::vector<MountEntry> entries = ParseMountInfo(c.line);
    // The parser drops lines it can't read, so a mistyped row would leave no entries[0] to ask
    // about.
    ASSERT_EQ(entries.size(), 1U) << c.line;
    EXPECT_EQ(IsUserVolume(entries[0]), c.shown) << c.line;
  }
}

TEST(UserDirs, ThePicturesFolderIsReadAsXdgUserDirReadsIt) {
  const std::string home = "/home/ana";
  // The value must be quoted and start with / or with $HOME as a whole word, so $HOMEPAGE doesn't
  // count. Escaped quotes are undone, a slash at the end is dropped, and of two assignments the
  // later one wins. The second row also has blanks before the name and no newline at its end.
  const struct {
    std::string text;
    std::string pictures;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ana/Pictures"},
      {"# written by xdg-user-dirs-update\n  XDG_PICTURES_DIR=\"$HOME/Obr\xc3\xa1zky\"", "/home/ana/Obr\xc3\xa1zky"},
      {"XDG_PICTURES_DIR=\"/srv/photos/\"\n", "/srv/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" Photos\"\n", "/home/ana/My \"Best\" Photos"},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_PICTURES_DIR=\"$HOME/New\"\n", "/home/ana/New"},
      // Forms that xdg-user-dir does not take leave the home folder.
      {"", "/home/ana"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", "/home/ana"},
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\n", "/home/ana"},
      {"XDG_PICTURES_DIR=\"$HOMEPAGE/x\"\n", "/home/ana"},
      {"#XDG_PICTURES_DIR=\"$HOME/Commented\"\n", "/home/ana"},
  };
  for (const auto& c : cases) EXPECT_EQ(PicturesDirectory(c.text, home), c.pictures) << c.text;
}

TEST(Places, TheRootHomePicturesAndTheUsersVolumesEachOnceInThatOrder) {
  // The volumes are out of order on purpose, as the list is expected sorted by path: /media, /mnt,
  // then /run/media. The nas line comes twice and must be listed once.
  const std::string mountinfo = Line("/", "/", "ext4", "/dev/sda1") + Line("/", "/proc", "proc", "proc") +
                                Line("/", "/run/media/ana/Zeta", "exfat", "/dev/sdc1") +
                                Line("/", "/media/ana/Card\\040A", "vfat", "/dev/sdb1") +
                                Line("/", "/mnt/gone", "ext4", "/dev/sdd1") +
                                Line("/", "/mnt/nas", "nfs4", "nas:/") +
                                // Mounted over: what was mounted last is what the place shows.
                                Line("/", "/mnt/over", "ext4", "/dev/sde1") + Line("/", "/mnt/over", "tmpfs", "tmpfs") +
                                Line("/", "/mnt/nas", "nfs4", "nas:/");
  // /mnt/gone is left out, so its mount must be dropped as no directory. /mnt/over is present, so
  // only the tmpfs mounted last on it can keep it off the list.
  const std::set<std::string> directories = {"/home/ana", "/home/ana/Pictures", "/run/media/ana/Zeta",
                                             "/media/ana/Card A", "/mnt/nas", "/mnt/over"};
  // Answers from the set instead of the disk. The root isn't in the set and is still expected, so
  // its place doesn't depend on this answer.
  const auto is_directory = [&](const std::string& path) { return directories.count(path) > 0; };

  EXPECT_THAT(ListPlaces(mountinfo, "/home/ana", "/home/ana/Pictures", is_directory),
              ElementsAre("/", "/home/ana", "/home/ana/Pictures", "/media/ana/Card A", "/mnt/nas",
                          "/run/media/ana/Zeta"));
  // A pictures folder that is the home folder, that is missing, or that is
  // the root, is not listed again.
  for (const std::string pictures : {"/home/ana", "/home/ana/", "/home/ana/Missing", "/"}) {
    // The home folder is given with a slash at its end here and must come out without it; only
    // then can the pictures folder be recognised as the same one in both spellings.
    EXPECT_THAT(ListPlaces(mountinfo, "/home/ana/", pictures, is_directory),
                ElementsAre("/", "/home/ana", "/media/ana/Card A", "/mnt/nas", "/run/media/ana/Zeta"))
        << pictures;
  }
  // Empty home and pictures paths add no empty entries.
  EXPECT_THAT(ListPlaces("", "", "", is_directory), ElementsAre("/"));
}

TEST(Places, ADirectoryBelongsToTheLongestPlaceThatHoldsIt) {
  const std::vector<std::string> places = {"/", "/home/ana", "/home/ana/Pictures", "/media/ana/USB"};
  // The expected number is an index into places. A place holds a directory only if its path ends
  // there or goes on with a slash: /home/anabel shares its first letters with /home/ana but falls
  // back to the root at 0, and PicturesOld belongs to /home/ana at 1.
  const struct {
    const char* directory;
    int place;
  } cases[] = {
      {"/", 0},
      {"/etc", 0},
      {"/home", 0},
      {"/home/ana", 1},
      {"/home/anabel", 0},
      {"/home/ana/Documents", 1},
      {"/home/ana/Pictures", 2},
      {"/home/ana/Pictures/2010/Beach", 2},
      {"/home/ana/PicturesOld", 1},
      {"/media/ana/USB/DCIM", 3},
      {"relative", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceOf(places, c.directory), c.place) << c.directory;
  // Without the root in the list, an absolute path can be without a place too.
  EXPECT_EQ(PlaceOf({"/home/ana"}, "/etc"), -1);
}

TEST(Places, ThisMachinesPlacesComeFromItsMountTableAndTheUsersFolders) {
  // Declared first so that it is destroyed last, after the environment variables that point into
  // it.
  const testing::ScopedTempDir home;
  const std::filesystem::path pictures = home.Path() / "Obr\xc3\xa1zky";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(home.Path() / "config");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before SystemPlaces reads it.
  std::ofstream(home.Path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Obr\xc3\xa1zky\"\n";
  const testing::ScopedEnvironment home_variable("HOME", home.Path().string());
  const testing::ScopedEnvironment config_variable("XDG_CONFIG_HOME", (home.Path() / "config").string());

  const std::vector<std::string> places = SystemPlaces();
  // Only a lower bound, as the volumes mounted on the machine that runs the test may follow the
  // three known places.
  ASSERT_GE(places.size(), 3U);
  EXPECT_EQ(places[0], "/");
  EXPECT_EQ(places[1], home.Path().string());
  EXPECT_EQ(places[2], pictures.string());
  for (const std::string& place : places) {
    for (const char* system : {"/proc", "/sys", "/dev", "/run/user", "/boot", "/snap"}) {
      EXPECT_FALSE(place.rfind(std::string(system), 0) == 0) << place;
    }
  }

  // Without the file, the pictures folder is the home folder, listed once.
  const testing::ScopedEnvironment no_config("XDG_CONFIG_HOME", (home.Path() / "none").string());
  // The pictures folder still exists on disk at this point; it drops out because no user-dirs.dirs
  // names it any more.
  const std::vector<std::string> without = SystemPlaces();
  ASSERT_GE(without.size(), 2U);
  EXPECT_EQ(without[1], home.Path().string());
  EXPECT_EQ(std::count(without.begin(), without.end(), home.Path().string()), 1);
  EXPECT_EQ(std::count(without.begin(), without.end(), pictures.string()), 0);
}

}  // namespace
}  // namespace mirelta::ui
