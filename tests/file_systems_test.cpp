// Photos stamped by mirelta-cli with the real tool on the file systems of
// memory cards, FAT32 and exFAT, mounted from an image through FUSE and
// through the kernel: none of them has hard links, FUSE not even a rename
// that refuses to replace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::NamesIn;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedTempDir;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";

struct FileSystemCase {
  const char* label;                 // the case's test name
  std::vector<std::string> make;     // makes the file system on the device given after these
  std::vector<std::string> mount;    // mounts the device and mount point given after these
  std::vector<std::string> unmount;  // unmounts the mount point given after these
  bool fuse;
  const char* refused = "";  // the photo's note where it is left as it is, not stamped
};

void PrintTo(const FileSystemCase& c, std::ostream* out) { *out << c.label; }

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

/// Runs `command` with `more` after its own arguments.
ProgramResult RunWith(std::vector<std::string> command, const std::vector<std::string>& more) {
  command.insert(command.end(), more.begin(), more.end());
  return RunProgram(command);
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
  Mounted(const FileSystemCase& c, const std::string& device, const fs::path& point)
      : unmount_(c.unmount), point_(point.string()) {
    const ProgramResult result = RunWith(c.mount, {device, point_});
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

class FileSystemTest : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTest, APhotoIsStampedOrLeftAsItWasAndNoBackupIsLeft) {
  const FileSystemCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  if (c.fuse && access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  for (const std::string& program : {c.make.front(), c.mount.front(), c.unmount.front()}) {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
  }
  const ScopedTempDir work;
  const fs::path image = work.WriteFile("card.img");
  fs::resize_file(image, 64 << 20);
  const LoopDevice loop(image);
  if (loop.Device().empty()) GTEST_SKIP() << "no loop device: " << loop.Error();
  const ProgramResult made = RunWith(c.make, {loop.Device()});
  ASSERT_EQ(made.exit_status, 0) << Joined(c.make) << ": " << made.standard_output << made.standard_error;
  const fs::path point = work.MakeDirectory("card");
  const Mounted mounted(c, loop.Device(), point);
  if (!mounted.Ok()) GTEST_SKIP() << Joined(c.mount) << " failed: " << mounted.Error();

  const fs::path photo = point / kPhoto;
  // Written as a camera would: fusefat has no fchmod, which copy_file makes.
  const std::string original = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg");
  std::ofstream(photo, std::ios::binary) << original;
  const ProgramResult result = RunProgram({MIRELTA_CLI, point.string()});
  if (*c.refused == '\0') {
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  } else {
    // A write would leave it damaged: fusefat cannot write a file anew
    // over its truncated self past its first cluster, as the tool writes
    // a photo.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, point.string() + "/\n\t" + kPhoto + "\t - " + c.refused + "\n");
    EXPECT_EQ(ReadFile(photo), original);
  }
  EXPECT_THAT(NamesIn(point), ElementsAre(kPhoto)) << "no backup is left";
}

const std::vector<std::string> kMakeFat32 = {"/usr/sbin/mkfs.vfat", "-F", "32"};
const std::vector<std::string> kMakeExfat = {"/usr/sbin/mkfs.exfat"};
const std::vector<std::string> kFuseUnmount = {"/usr/bin/fusermount", "-u"};
const std::vector<std::string> kUnmount = {"/usr/bin/umount"};

INSTANTIATE_TEST_SUITE_P(
    Cards, FileSystemTest,
    ::testing::Values(
        // fusefat writes only with rw+.
        FileSystemCase{"Fat32ThroughFuse", kMakeFat32, {"/usr/bin/fusefat", "-o", "rw+"}, kFuseUnmount, true,
                       "not stamped, as its file system (FAT through fusefat) cannot rewrite a file: mount it with "
                       "the kernel's vfat"},
        FileSystemCase{"ExfatThroughFuse", kMakeExfat, {"/usr/sbin/mount.exfat-fuse"}, kFuseUnmount, true},
        FileSystemCase{"Fat32ThroughTheKernel", kMakeFat32, {"/usr/bin/mount", "-t", "vfat"}, kUnmount, false},
        FileSystemCase{"ExfatThroughTheKernel", kMakeExfat, {"/usr/bin/mount", "-t", "exfat"}, kUnmount, false}),
    [](const ::testing::TestParamInfo<FileSystemCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mirelta
