// The window core's Win32 platform files: where settings.ini lives, the
// saved directory of an older program's ANSI file, and the atomic replace.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scoped_temp_dir.h"
#include "ui/core/file_replace.h"
#include "ui/core/settings_location.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ScopedTempDir;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsLocationWin32, SettingsLieBesideTheProgramAndStartAtTheSystemDrive) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  EXPECT_EQ(SettingsFilePath(), fs::path(program).parent_path() / "settings.ini");
  EXPECT_EQ(DefaultDirectory(), "C:\\");
}

TEST(SettingsLocationWin32, SavedDirectoryDecodesOnlyWhatIsNotUtf8) {
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"C:\\Photos", "C:\\Photos"},
      {"", ""},
      {"C:\\Fotky\\Caf\xC3\xA9", "C:\\Fotky\\Caf\xC3\xA9"},  // UTF-8 already
      {"C:\\Fotky\\Caf\xE9", "C:\\Fotky\\Caf\xC3\xA9"},      // E9 is "é" in 1250 and 1252
  };
  for (const auto& c : cases) EXPECT_EQ(SavedDirectory(c.stored), c.shown) << c.stored;
}

TEST(FileReplaceWin32, ReplacesWholeFilesAndLeavesNothingBeside) {
  const ScopedTempDir folder;
  const fs::path file = folder.Path() / "settings.ini";
  ASSERT_TRUE(ReplaceFileContents(file, "first\r\n"));
  EXPECT_EQ(Contents(file), "first\r\n");

  // An existing file keeps its attributes.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(ReplaceFileContents(file, "second, longer\r\n"));
  EXPECT_EQ(Contents(file), "second, longer\r\n");
  EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
  EXPECT_THAT(Names(folder.Path()), ElementsAre("settings.ini"));
}

TEST(FileReplaceWin32, FailsWithoutHarmWhereNoFileCanBe) {
  const ScopedTempDir folder;
  const fs::path directory = folder.Path() / "settings.ini";
  fs::create_directory(directory);
  fs::create_directory(folder.Path() / "inner");
  EXPECT_FALSE(ReplaceFileContents(directory, "text"));
  EXPECT_FALSE(ReplaceFileContents(folder.Path() / "missing" / "settings.ini", "text"));
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_THAT(Names(folder.Path()), ElementsAre("inner", "settings.ini"));
}

}  // namespace
}  // namespace mirelta
