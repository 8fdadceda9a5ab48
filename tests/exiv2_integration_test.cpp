// The real metadata tool on real JPEG files, read back by an independent reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/tool_stamper.h"
#include "support/child_process.h"
#include "support/recording_host.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RecordingHost;
using testing::ScopedTempDir;

const fs::path kFixtures = MIRELTA_FIXTURES_DIR;

class Exiv2IntegrationTest : public ::testing::Test {
 protected:
  // Runs before tree_ is destroyed, so that the process no longer stands in the folder that is
  // being removed.
  ~Exiv2IntegrationTest() override { fs::current_path("/"); }

  // Names have to differ within a test: copy_file throws where the photo already exists.
  fs::path AddPhoto(const std::string& relative, const std::string& fixture) {
    const fs::path photo = tree_.Path() / relative;
    fs::create_directories(photo.parent_path());
    fs::copy_file(kFixtures / fixture, photo);
    return photo;
  }

  void Walk() {
    // A failed ASSERT here returns from Walk only; the test itself goes on and then fails at its
    // own checks as well.
    const std::string tool = LocateMetadataTool(*platform_);
    ASSERT_EQ(tool, "/usr/bin/exiv2") << "the real tool, from the search path";
    ToolStamper stamper(*platform_, tool);
    WalkContext context{*platform_, host_, stamper};
    ProcessFolder(tree_.Path().string(), context);
  }

  ScopedTempDir tree_;
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
  RecordingHost host_;
};

TEST_F(Exiv2IntegrationTest, BothDateTagsHoldTheStampWithAndWithoutAnExifBlock) {
  // The stamp takes the name's characters as they stand, with "20" before the year: "'99" gives
  // 2099, the space in " 9" stays, and "-0" and "+3" are not turned into plain numbers. The quote
  // and "$HOME" in the second name would show if a shell ever took the name apart.
  const struct {
    std::string name;
    std::string fixture;
    std::string stamp;
  } cases[] = {
      {"'10-03-27 14.05.09 Beach.jpg", "plain.jpg", "2010:03:27 14:05:09"},
      {"'99-12-31 23.59.59 it's $HOME.JPG", "with_exif.jpg", "2099:12:31 23:59:59"},
      {"'10-03-27  9.05.09.jpg", "plain.jpg", "2010:03:27  9:05:09"},
      {"'-0-03-27 14.05.09.jpg", "with_exif.jpg", "20-0:03:27 14:05:09"},
      {"'10-+3-27 14.05.09.jpg", "plain.jpg", "2010:+3:27 14:05:09"},
  };
  for (const auto& c : cases) AddPhoto("album/" + c.name, c.fixture);

  Walk();

  // Checked after one walk over the whole album, so the photos must not disturb each other either.
  for (const auto& c : cases) {
    const fs::path photo = tree_.Path() / "album" / c.name;
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), c.stamp) << c.name;
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), c.stamp) << c.name;  // DateTimeDigitized
    EXPECT_THAT(host_.lines, ::testing::Contains("\t" + c.name));
  }
  // cases[1] is the with_exif.jpg photo with the year 2099, so the order of the table matters
  // here.
  EXPECT_EQ(ReadTagWithExiftool(tree_.Path() / "album" / cases[1].name, "EXIF:Make"), "Mirelta Test")
      << "the photo's other tags stay";
}

TEST_F(Exiv2IntegrationTest, KeepsThePhotosModificationTime) {
  const fs::path photo = AddPhoto("'10-03-27 14.05.09.jpg", "with_exif.jpg");
  // Set after AddPhoto, as the copying gives the file a new time. It holds whole seconds, as does
  // the st_mtime it is compared with, so a lost fraction would not be noticed.
  const utimbuf times{1269698709, 1269698709};  // 2010-03-27
  ASSERT_EQ(utime(photo.c_str(), &times), 0);

  Walk();

  struct stat after;
  ASSERT_EQ(stat(photo.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, times.modtime);
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
}

TEST_F(Exiv2IntegrationTest, AFileThatIsNoJpegGetsAnErrorLineAndStaysAsItWas) {
  const std::string contents = "not a photo at all\n";
  const fs::path fake = tree_.WriteFile("'10-03-27 14.05.09.jpg", contents);
  // A valid photo beside the broken one shows that the walk goes on after a failure, whichever of
  // the two is listed first.
  const fs::path good = AddPhoto("'11-03-27 14.05.09.jpg", "plain.jpg");

  Walk();

  EXPECT_EQ(ReadFile(fake), contents);
  // One header for the folder and one line for each of the two photos. The photos' order is the
  // listing's, hence Contains below.
  ASSERT_EQ(host_.lines.size(), 3u);
  EXPECT_THAT(host_.lines, ::testing::Contains("\t'10-03-27 14.05.09.jpg\t - Error #1: Exiv2 exception in modify "
                                               "action for file '10-03-27 14.05.09.jpg: Failed to read input data"));
  EXPECT_THAT(host_.lines, ::testing::Contains("\t'11-03-27 14.05.09.jpg"));
  EXPECT_EQ(ReadTagWithExiftool(good, "EXIF:DateTimeOriginal"), "2011:03:27 14:05:09");
}

}  // namespace
}  // namespace mirelta
