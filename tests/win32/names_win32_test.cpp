// Names of phones and messengers on Windows, end to end through
// mirelta-cli.exe with the fake tool in front of the real exiv2.exe: a UTC
// name is stamped in the local time of its moment, as the system's time zone
// gives it, with both offsets and its milliseconds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/names/name_template.h"
#include "support/child_process_win32.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/cli_copy.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::CliCopy;
using testing::ProgramResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

constexpr const char* kPixel = "PXL_20200701_100000042.MP.jpg";
constexpr const char* kPixelUtc = "2020:07:01 10:00:00";
constexpr const char* kWhatsApp = "IMG-20200101-WA0123.jpg";

/// A tag of the photo as the real exiv2.exe reads it; empty where it has none.
std::string Tag(const fs::path& photo, const std::string& key) {
  const ProgramResult read = RunProgram({MIRELTA_EXIV2_EXE, "-K", key, "-Pv", photo.u8string()});
  std::string value = read.standard_output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

/// Minutes of an offset tag "+HH:MM"; nothing for any other text.
std::optional<int> Minutes(const std::string& offset) {
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return std::nullopt;
  const int minutes = std::stoi(offset.substr(1, 2)) * 60 + std::stoi(offset.substr(4, 2));
  return offset[0] == '-' ? -minutes : minutes;
}

class NamesWin32Test : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments) { return RunProgram(cli_.Command(arguments)); }
  std::string Album() const { return (tree_.Path() / "p").u8string(); }

  CliCopy cli_;
  ScopedTempDir tree_;
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", cli_.ToolLog().u8string()};
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(NamesWin32Test, AUtcNameIsStampedInTheLocalTimeOfItsMomentWithOffsetsAndMilliseconds) {
  const fs::path pixel = tree_.WritePhoto(std::string("p/") + kPixel);
  const fs::path whatsapp = tree_.WritePhoto(std::string("p/") + kWhatsApp);
  const std::string whatsapp_before = ReadFile(whatsapp);

  const ProgramResult run = Run({"--names", "all", Album()});
  ASSERT_EQ(run.exit_status, 0u) << run.standard_output << run.standard_error;
  EXPECT_THAT(run.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed, 1 date only, not stamped"));
  // Whatever the zone, the local time less its offset is the moment in UTC.
  const std::string local = Tag(pixel, "Exif.Photo.DateTimeOriginal");
  const std::string offset = Tag(pixel, "Exif.Photo.OffsetTimeOriginal");
  const std::optional<int> minutes = Minutes(offset);
  const std::optional<std::int64_t> seconds = SecondsOfStamp(local);
  ASSERT_TRUE(minutes) << offset;
  ASSERT_TRUE(seconds) << local;
  EXPECT_EQ(StampOfSeconds(*seconds - *minutes * 60LL), kPixelUtc) << local << " " << offset;
  EXPECT_EQ(Tag(pixel, "Exif.Photo.DateTimeDigitized"), local);
  EXPECT_EQ(Tag(pixel, "Exif.Photo.OffsetTimeDigitized"), offset);
  EXPECT_EQ(Tag(pixel, "Exif.Photo.SubSecTimeOriginal"), "042");
  EXPECT_EQ(Tag(pixel, "Exif.Photo.SubSecTimeDigitized"), "042");
  EXPECT_EQ(ReadFile(whatsapp), whatsapp_before);

  // A fixed offset is the clock the moment is turned into.
  const ProgramResult fixed = Run({"--names", "pixel", "--offset", "+05:30", Album()});
  ASSERT_EQ(fixed.exit_status, 0u) << fixed.standard_output << fixed.standard_error;
  EXPECT_EQ(Tag(pixel, "Exif.Photo.DateTimeOriginal"), "2020:07:01 15:30:00");
  EXPECT_EQ(Tag(pixel, "Exif.Photo.OffsetTimeDigitized"), "+05:30");
}

}  // namespace
}  // namespace mirelta
