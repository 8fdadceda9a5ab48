// The check of a stamped photo with the Windows build's libexiv2, which has
// no XMP toolkit, on photos that the Windows build's exiv2.exe stamped.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/write/photo_check.h"
#include "support/child_process_win32.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScopedTempDir;

const fs::path kFixtures = MIRELTA_FIXTURES_DIR;
const std::string kStamp = "2010:03:27  9:05:09";

class PhotoCheckWin32Test : public ::testing::Test {
 protected:
  /// The bytes of a copy of the fixture after exiv2.exe ran on it with
  /// Mirelta's arguments and then with `more` (when given).
  std::string StampedCopy(const std::string& fixture, const std::vector<std::string>& more = {}) {
    const fs::path photo = dir_.Path() / fixture;
    fs::copy_file(kFixtures / fixture, photo, fs::copy_options::overwrite_existing);
    Run({MIRELTA_EXIV2_EXE, "-k", "-Mset Exif.Photo.DateTimeOriginal " + kStamp,
         "-Mset Exif.Photo.DateTimeDigitized " + kStamp, photo.string()});
    if (!more.empty()) {
      std::vector<std::string> arguments = {MIRELTA_EXIV2_EXE, "-k"};
      arguments.insert(arguments.end(), more.begin(), more.end());
      arguments.push_back(photo.string());
      Run(arguments);
    }
    return ReadFile(photo);
  }

  static void Run(const std::vector<std::string>& arguments) {
    const testing::ProgramResult result = RunProgram(arguments);
    ASSERT_EQ(result.exit_status, 0u) << result.standard_error;
  }

  ScopedTempDir dir_;
};

// Without an XMP toolkit every packet is compared byte for byte, and
// exiv2.exe keeps each one so, the undecodable one too.
TEST_F(PhotoCheckWin32Test, PhotosThatExiv2ExeStampedPass) {
  for (const std::string fixture : {"plain.jpg", "camera_metadata.jpg", "undecodable_xmp.jpg"}) {
    EXPECT_EQ(CheckStampedPhoto(ReadFile(kFixtures / fixture), StampedCopy(fixture), kStamp), std::nullopt)
        << fixture;
  }
}

TEST_F(PhotoCheckWin32Test, FaultsAreNamed) {
  const std::string before = ReadFile(kFixtures / "camera_metadata.jpg");
  EXPECT_EQ(CheckStampedPhoto(before, StampedCopy("camera_metadata.jpg", {"-dx"}), kStamp),
            "the XMP packet changed");
  EXPECT_EQ(CheckStampedPhoto(before, StampedCopy("camera_metadata.jpg", {"-Mdel Exif.Canon.OwnerName"}), kStamp),
            "Exif.Canon.OwnerName was lost");
}

}  // namespace
}  // namespace mirelta
