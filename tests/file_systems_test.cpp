// Photos stamped by mirelta-cli with the real tool on the file systems that
// photos are kept on, each made on an image and mounted through a loop
// device: ext4, XFS, Btrfs, NTFS, FAT32 and exFAT, through the kernel and
// through FUSE, and a medium mounted read-only. The card file systems have
// no hard links, FUSE not even a rename that refuses to replace; XFS and
// Btrfs share the photo's blocks with its copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::NamesIn;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedTempDir;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";

/// 2011-01-02 03:04:05.123456789 UTC: a time with a digit in every place
/// that some file system keeps.
constexpr std::int64_t kModified = 1293937445123456789;

constexpr std::int64_t kNanosecond = 1;
constexpr std::int64_t kNtfsStep = 100;
constexpr std::int64_t kCentisecond = 10'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

struct FileSystemCase {
  const char* label;                 // the case's test name
  std::vector<std::string> make;     // makes the file system on the device given after these
  std::vector<std::string> mount;    // mounts the device and mount point given after these
  std::vector<std::string> unmount;  // unmounts the mount point given after these
  const char* kernel_type;           // the kernel's name of the file system; "" where FUSE mounts it
  std::int64_t time_step;            // the step in which it keeps a modification time, in nanoseconds
  int megabytes = 64;                // the image's size: mkfs.xfs wants 300 MiB
  bool reflinks = false;             // whether a copy shares the photo's blocks
  bool read_only = false;            // whether the photo is written and then mounted read-only
  const char* refused = "";          // the photo's note where it is left as it is, not stamped
};

void PrintTo(const FileSystemCase& c, std::ostream* out) { *out << c.label; }

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string WithoutNewline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

/// Runs `command` with `more` after its own arguments.
ProgramResult RunWith(std::vector<std::string> command, const std::vector<std::string>& more) {
  command.insert(command.end(), more.begin(), more.end());
  return RunProgram(command);
}

/// Whether the running kernel has the file system `type` now.
bool KernelHas(const std::string& type) {
  std::istringstream lines(ReadFile("/proc/filesystems"));
  for (std::string line; std::getline(lines, line);) {
    if (line.substr(line.find_last_of('\t') + 1) == type) return true;
  }
  return false;
}

/// Why the kernel cannot mount `type`, or nothing where it can: a file system
/// it has not loaded yet is asked of modprobe first.
std::string KernelLacks(const std::string& type) {
  if (KernelHas(type)) return {};
  std::string tried = "no /usr/sbin/modprobe";
  if (access("/usr/sbin/modprobe", X_OK) == 0) {
    const ProgramResult loaded = RunProgram({"/usr/sbin/modprobe", type});
    if (KernelHas(type)) return {};
    tried = "modprobe " + type + ": " + WithoutNewline(loaded.standard_error);
  }
  return "the kernel has no " + type + " (" + tried + ")";
}

/// A loop device over an image file, let go with the guard.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    const ProgramResult result = RunProgram({"/usr/sbin/losetup", "--find", "--show", image.string()});
    if (result.exit_status == 0) device_ = result.standard_output.substr(0, result.standard_output.find('\n'));
    error_ = result.standard_error;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    // Still in use by a FUSE daemon on its way out, it goes once that ends.
    if (!device_.empty()) RunProgram({"/usr/sbin/losetup", "--detach", device_});
  }

  const std::string& Device() const { return device_; }
  const std::string& Error() const { return error_; }

 private:
  std::string device_;
  std::string error_;
};

/// A file system mounted until the guard goes, however the test ends.
class Mounted {
 public:
  Mounted(const FileSystemCase& c, const std::string& device, const fs::path& point, bool read_only)
      : unmount_(c.unmount), point_(point.string()) {
    std::vector<std::string> more;
    if (read_only) more = {"-o", "ro"};
    more.insert(more.end(), {device, point_});
    const ProgramResult result = RunWith(c.mount, more);
    mounted_ = result.exit_status == 0;
    error_ = result.standard_output + result.standard_error;
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  ~Mounted() {
    if (mounted_) RunWith(unmount_, {point_});
  }

  bool Ok() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::vector<std::string> unmount_;
  std::string point_;
  bool mounted_ = false;
  std::string error_;
};

/// A small photo made 64 kB by four comments of 16 kB: more than Btrfs
/// keeps in its tree beside the file's name, so that the file has blocks of
/// its own that a copy can share.
std::string PhotoOf64Kilobytes() {
  const std::string plain = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg");
  const std::string comment = std::string("\xFF\xFE\x3E\x82", 4) + std::string(16000, 'x');
  std::string photo = plain.substr(0, 2);  // the start of image
  for (int i = 0; i < 4; ++i) photo += comment;
  return photo + plain.substr(2);
}

/// A POSIX access list as the kernel takes it in system.posix_acl_*: the
/// owner's, "nobody"'s and the group's permissions, the mask, and the
/// others'.
std::string AccessList(unsigned owner, unsigned nobody, unsigned group, unsigned other) {
  std::string list;
  const auto put = [&list](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // the version
  const std::uint32_t anyone = 0xFFFFFFFF;
  const std::uint32_t entries[][3] = {
      {0x01, owner, anyone}, {0x02, nobody, 65534}, {0x04, group, anyone}, {0x10, nobody | group, anyone},
      {0x20, other, anyone}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return list;
}

/// Gives the photo in `folder` what a photo may have besides its bytes,
/// where the file system takes it: a mode, a group, an extended attribute,
/// an access list, and a default one of its folder, which a file made in the
/// folder would get; and kModified as its access and modification time.
void GivePhotoWhatItMayHave(const fs::path& folder, const fs::path& photo) {
  chmod(photo.c_str(), 0640);
  static_cast<void>(chown(photo.c_str(), static_cast<uid_t>(-1), 100));
  setxattr(photo.c_str(), "user.mirelta.note", "kept", 4, 0);
  const std::string access = AccessList(6, 4, 4, 0);
  setxattr(photo.c_str(), "system.posix_acl_access", access.data(), access.size(), 0);
  const std::string inherited = AccessList(7, 7, 5, 5);
  setxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0);
  const timespec times[2] = {{kModified / kSecond, kModified % kSecond}, {kModified / kSecond, kModified % kSecond}};
  utimensat(AT_FDCWD, photo.c_str(), times, 0);
}

/// Leaves in `folder` what a run that was killed while it wrote a photo
/// leaves: a folder of its own, only for its user, with the photo's copy.
void LeaveAKilledRunsFolder(const fs::path& folder) {
  const fs::path left = folder / ".mirelta-0123456789abcdef";
  ASSERT_EQ(mkdir(left.c_str(), 0700), 0);
  std::ofstream(left / "photo.jpg", std::ios::binary) << PhotoOf64Kilobytes();
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kSecond + time.tv_nsec;
}

std::int64_t ModifiedOf(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return Nanoseconds(st.st_mtim);
}

/// What the file is besides its bytes: its mode, group, access and
/// modification times and extended attributes (its access list with them,
/// also where it is not listed: ntfs-3g -o acl gives it only by name).
std::string Kept(const fs::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return "gone";
  std::ostringstream out;
  out << "mode " << std::oct << (st.st_mode & 07777) << std::dec << ", group " << st.st_gid << ", modified "
      << Nanoseconds(st.st_mtim) << ", accessed " << Nanoseconds(st.st_atim);
  std::string names(4096, '\0');
  const ssize_t size = listxattr(file.c_str(), names.data(), names.size());
  names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  std::set<std::string> sorted = {"system.posix_acl_access"};
  for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
    sorted.insert(names.substr(start, names.find('\0', start) - start));
  }
  for (const std::string& name : sorted) {
    std::string value(4096, '\0');
    const ssize_t got = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    out << ", " << name << "=";
    for (ssize_t i = 0; i < got; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value[static_cast<std::size_t>(i)]));
      out << hex;
    }
  }
  return out.str();
}

/// mirelta-cli copied into `install`/bin with a stand-in for the tool beside
/// it, which the program runs before any other: it writes how the copy's
/// blocks lie (filefrag -v) to `log`, then has the real tool write it.
fs::path CliTellingTheCopysBlocks(const fs::path& install, const fs::path& log) {
  fs::create_directory(install / "bin");
  fs::copy_file(MIRELTA_CLI, install / "bin/mirelta-cli");
  std::ofstream(install / "bin/exiv2") << "#!/bin/sh\n"
                                       << "for copy; do :; done\n"
                                       << "/usr/sbin/filefrag -v \"$copy\" >>'" << log.string() << "' 2>&1\n"
                                       << "exec /usr/bin/exiv2 \"$@\"\n";
  fs::permissions(install / "bin/exiv2", fs::perms::owner_all);
  return install / "bin/mirelta-cli";
}

class FileSystemTest : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTest, APhotoIsStampedOrLeftAsItWasAndNothingElseIsLeft) {
  const FileSystemCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  if (*c.kernel_type == '\0' && access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  std::vector<std::string> programs = {c.make.front(), c.mount.front(), c.unmount.front(), "/usr/sbin/losetup"};
  if (c.reflinks) programs.push_back("/usr/sbin/filefrag");
  for (const std::string& program : programs) {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
  }
  if (*c.kernel_type != '\0') {
    const std::string lacks = KernelLacks(c.kernel_type);
    if (!lacks.empty()) GTEST_SKIP() << lacks;
  }
  const ScopedTempDir work;
  const fs::path image = work.WriteFile("card.img");
  fs::resize_file(image, static_cast<std::uintmax_t>(c.megabytes) << 20);
  const LoopDevice loop(image);
  if (loop.Device().empty()) GTEST_SKIP() << "no loop device: " << loop.Error();
  const ProgramResult made = RunWith(c.make, {loop.Device()});
  ASSERT_EQ(made.exit_status, 0) << Joined(c.make) << ": " << made.standard_output << made.standard_error;
  const fs::path point = work.MakeDirectory("card");
  std::optional<Mounted> mounted;
  mounted.emplace(c, loop.Device(), point, false);
  if (!mounted->Ok()) GTEST_SKIP() << Joined(c.mount) << " failed: " << mounted->Error();

  // In a folder of its own, apart from what mkfs put in the root
  // (lost+found), as on a camera's card.
  const fs::path folder = point / "DCIM";
  ASSERT_TRUE(fs::create_directory(folder));
  const fs::path photo = folder / kPhoto;
  // Written as a camera would: fusefat has no fchmod, which copy_file makes.
  const std::string original = PhotoOf64Kilobytes();
  std::ofstream(photo, std::ios::binary) << original;
  GivePhotoWhatItMayHave(folder, photo);
  if (c.read_only) {
    mounted.reset();
    mounted.emplace(c, loop.Device(), point, true);
    ASSERT_TRUE(mounted->Ok()) << Joined(c.mount) << " -o ro failed: " << mounted->Error();
  } else {
    // For the run to remove, as none can on a medium mounted read-only.
    LeaveAKilledRunsFolder(folder);
  }
  const std::string before = Kept(photo);
  // Kept as the file system keeps it: FAT to 2 s, exFAT to 10 ms (exfat-fuse
  // to 1 s), NTFS to 100 ns, the others to the nanosecond.
  EXPECT_LE(ModifiedOf(photo), kModified);
  EXPECT_GT(ModifiedOf(photo), kModified - c.time_step);

  const fs::path log = work.Path() / "blocks.log";
  const fs::path cli = c.reflinks ? CliTellingTheCopysBlocks(work.MakeDirectory("install"), log) : MIRELTA_CLI;
  const ProgramResult result = RunProgram({cli.string(), point.string()});
  // Before the photo is read here, which changes its access time.
  EXPECT_EQ(Kept(photo), before);
  const std::string line = folder.string() + "/\n\t" + kPhoto;
  if (*c.refused == '\0') {
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(result.standard_output, line + "\n");
    EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed"));
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), "2010:03:27 14:05:09");
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, line + "\t - " + c.refused + "\n");
    EXPECT_EQ(ReadFile(photo), original);
  }
  EXPECT_THAT(NamesIn(folder), ElementsAre(kPhoto)) << "nothing but the photo is left, of this run or a killed one";
  if (c.reflinks) {
    // Before the tool wrote it, the copy was the photo's blocks, shared.
    EXPECT_THAT(ReadFile(log), HasSubstr("shared"));
  }
  if (*c.refused != '\0') return;

  const std::string stamped = ReadFile(photo);
  const std::string dated = Kept(photo);
  const ProgramResult again = RunProgram({MIRELTA_CLI, point.string()});
  EXPECT_EQ(again.exit_status, 0) << again.standard_output << again.standard_error;
  EXPECT_THAT(again.standard_error, HasSubstr("0 photos stamped, 1 already dated, 0 failed"));
  EXPECT_EQ(Kept(photo), dated);
  EXPECT_EQ(ReadFile(photo), stamped);
  EXPECT_THAT(NamesIn(folder), ElementsAre(kPhoto));
}

const std::vector<std::string> kMakeExt4 = {"/usr/sbin/mkfs.ext4", "-q", "-F"};
// No discard of the image's blocks: they are all holes already.
const std::vector<std::string> kMakeXfs = {"/usr/sbin/mkfs.xfs", "-q", "-f", "-K"};
const std::vector<std::string> kMakeBtrfs = {"/usr/sbin/mkfs.btrfs", "-q", "-f", "-K"};
// Quick: no zeroing of the volume; forced: a loop device is no partition.
const std::vector<std::string> kMakeNtfs = {"/usr/sbin/mkfs.ntfs", "-q", "-Q", "-F"};
const std::vector<std::string> kMakeFat32 = {"/usr/sbin/mkfs.vfat", "-F", "32"};
const std::vector<std::string> kMakeExfat = {"/usr/sbin/mkfs.exfat"};
const std::vector<std::string> kFuseUnmount = {"/usr/bin/fusermount", "-u"};
const std::vector<std::string> kUnmount = {"/usr/bin/umount"};

/// A file system that the kernel mounts itself.
FileSystemCase Kernel(const char* label, const char* type, std::vector<std::string> make, std::int64_t step) {
  return {label, std::move(make), {"/usr/bin/mount", "-t", type}, kUnmount, type, step};
}

/// A file system that a FUSE driver mounts.
FileSystemCase Fuse(const char* label, std::vector<std::string> mount, std::vector<std::string> make,
                    std::int64_t step) {
  return {label, std::move(make), std::move(mount), kFuseUnmount, "", step};
}

FileSystemCase Sized(FileSystemCase c, int megabytes) {
  c.megabytes = megabytes;
  return c;
}

FileSystemCase Reflinking(FileSystemCase c) {
  c.reflinks = true;
  return c;
}

FileSystemCase ReadOnly(FileSystemCase c) {
  c.read_only = true;
  c.refused = "not stamped, as no copy could be made: Read-only file system";
  return c;
}

FileSystemCase Refused(FileSystemCase c, const char* note) {
  c.refused = note;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, FileSystemTest,
    ::testing::Values(
        Kernel("Ext4", "ext4", kMakeExt4, kNanosecond),
        Reflinking(Sized(Kernel("Xfs", "xfs", kMakeXfs, kNanosecond), 300)),
        Reflinking(Sized(Kernel("Btrfs", "btrfs", kMakeBtrfs, kNanosecond), 128)),
        Kernel("NtfsThroughTheKernel", "ntfs3", kMakeNtfs, kNtfsStep),
        Fuse("NtfsThroughFuse", {"/usr/bin/ntfs-3g"}, kMakeNtfs, kNtfsStep),
        // With POSIX access lists, kept in the NTFS security descriptor.
        Fuse("NtfsWithAccessListsThroughFuse", {"/usr/bin/ntfs-3g", "-o", "acl"}, kMakeNtfs, kNtfsStep),
        Kernel("Fat32ThroughTheKernel", "vfat", kMakeFat32, 2 * kSecond),
        // fusefat writes only with rw+.
        Refused(Fuse("Fat32ThroughFuse", {"/usr/bin/fusefat", "-o", "rw+"}, kMakeFat32, 2 * kSecond),
                "not stamped, as its file system (FAT through fusefat) cannot rewrite a file: mount it with "
                "the kernel's vfat"),
        Kernel("ExfatThroughTheKernel", "exfat", kMakeExfat, kCentisecond),
        // exfat-fuse keeps whole seconds.
        Fuse("ExfatThroughFuse", {"/usr/sbin/mount.exfat-fuse"}, kMakeExfat, kSecond),
        ReadOnly(Kernel("Ext4ReadOnly", "ext4", kMakeExt4, kNanosecond)),
        ReadOnly(Fuse("ExfatReadOnlyThroughFuse", {"/usr/sbin/mount.exfat-fuse"}, kMakeExfat, kSecond))),
    [](const ::testing::TestParamInfo<FileSystemCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mirelta
