// The window core's Win32 platform files: where settings.ini lives, the
// saved directory of an older program's ANSI file both ways, and the atomic
// replace.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/file_replace.h"
#include "ui/core/settings_file.h"
#include "ui/core/settings_location.h"
#include "ui/core/settings_location_win32.h"
#include "win32/system_message.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::NamesIn;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SystemMessage;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsLocationWin32, SettingsLieBesideTheProgramAndStartAtTheSystemDrive) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  EXPECT_EQ(SettingsFilePath(), fs::path(program).parent_path() / "settings.ini");
  EXPECT_EQ(DefaultDirectory(), "C:\\");
}

/// "VÝŠKY" in UTF-8, and in Windows-1250, whose bytes DD 8A happen to be
/// UTF-8 too (U+074A).
constexpr char kHeightsUtf8[] = "V\xC3\x9D\xC5\xA0KY";
constexpr char kHeightsIn1250[] = "V\xDD\x8AKY";

TEST(SettingsLocationWin32, TheUtf8ReadingCountsWhereItNamesADirectoryElseTheAnsiOne) {
  const ScopedTempDir folder;
  const std::string base = folder.Path().u8string() + "\\";
  fs::create_directory(fs::u8path(base + kHeightsUtf8));
  fs::create_directory(fs::u8path(base + "Caf\xC3\xA9"));
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {base + kHeightsIn1250, base + kHeightsUtf8},              // ANSI that is UTF-8 too
      {base + "Caf\xC3\xA9", base + "Caf\xC3\xA9"},              // UTF-8 of an existing directory
      {base + "Caf\xE9", base + "Caf\xC3\xA9"},                  // not UTF-8 at all
      {"C:\\Nowhere\\" + std::string(kHeightsIn1250), "C:\\Nowhere\\" + std::string(kHeightsUtf8)},
      {"C:\\Photos", "C:\\Photos"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SavedDirectoryIn(c.stored, 1250), c.shown) << c.stored;
}

TEST(SettingsLocationWin32, DirectoriesAreStoredInTheAnsiCodePageWhereItSpellsEveryCharacter) {
  const struct {
    UINT code_page;
    std::string directory;
    std::string stored;
  } cases[] = {
      {1250, std::string("C:\\FOTKY\\") + kHeightsUtf8, std::string("C:\\FOTKY\\") + kHeightsIn1250},
      {1250, "C:\\Photos", "C:\\Photos"},
      {1250, "C:\\\xC5\xBDlt\xC3\xBD \xC5\x99", "C:\\\x8Elt\xFD \xF8"},  // "Žltý ř"
      // Characters that the code page lacks stay UTF-8, also those that a
      // best fit would spell with a look-alike ("ā" as "a").
      {1250, "C:\\\xE6\x97\xA5\xE6\x9C\xAC", "C:\\\xE6\x97\xA5\xE6\x9C\xAC"},
      {1250, "C:\\B\xC4\x81ri", "C:\\B\xC4\x81ri"},
      {1252, "C:\\\xC5\xA0t\xC3\xA1t", "C:\\\x8At\xE1t"},                 // "Štát"
      {1252, "C:\\\xC5\xA0\xC5\xA5", "C:\\\xC5\xA0\xC5\xA5"},              // "Šť": no "ť" in 1252
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoredDirectoryIn(c.directory, c.code_page), c.stored) << c.code_page << " " << c.directory;
  }
}

TEST(SettingsLocationWin32, AStoredDirectoryReadsBackAsItWas) {
  const ScopedTempDir folder;
  for (const std::string& name : {std::string(kHeightsUtf8), std::string("\xE6\x97\xA5\xE6\x9C\xAC"),
                                 std::string("Caf\xC3\xA9")}) {
    const std::string directory = folder.Path().u8string() + "\\" + name;
    fs::create_directory(fs::u8path(directory));
    EXPECT_EQ(SavedDirectoryIn(StoredDirectoryIn(directory, 1250), 1250), directory);
  }
}

/// The settings test below runs once more by CTest with the system's
/// locale set to Slovak (MIRELTA_TEST_ANSI_CODE_PAGE says which code page
/// that gives); without it, it checks what the default locale gives.
TEST(SettingsLocationWin32, TheSystemsAnsiCodePageIsTheOneOfItsLocale) {
  const char* const expected = std::getenv("MIRELTA_TEST_ANSI_CODE_PAGE");
  const UINT code_page = expected != nullptr ? static_cast<UINT>(std::atoi(expected)) : 1252;
  EXPECT_EQ(LegacyAnsiCodePage(), code_page);
  const ScopedTempDir folder;
  const std::string directory = folder.Path().u8string() + "\\" + kHeightsUtf8;
  fs::create_directory(fs::u8path(directory));
  EXPECT_EQ(StoredDirectory(directory), StoredDirectoryIn(directory, code_page));
  EXPECT_EQ(SavedDirectory(StoredDirectoryIn(directory, code_page)), directory);
}

/// A folder that the program cannot write, by its read-only attribute (or,
/// where Wine keeps writing such a folder, a folder that is not there).
TEST(SettingsLocationWin32, SettingsGoToAppDataWhereTheProgramsFolderCannotBeWritten) {
  const ScopedTempDir program;
  const ScopedTempDir application_data;
  const ScopedEnvironment appdata("APPDATA", application_data.Path().u8string());
  EXPECT_EQ(SettingsFileFor(program.Path()), program.Path() / "settings.ini");
  EXPECT_THAT(NamesIn(program.Path()), ::testing::IsEmpty()) << "the check leaves nothing behind";
  EXPECT_EQ(SettingsFileFor(program.Path() / "gone"), application_data.Path() / "Mirelta" / "settings.ini");

  const char* const read_only = std::getenv("MIRELTA_TEST_READ_ONLY_FOLDER");
  if (read_only != nullptr) {
    EXPECT_EQ(SettingsFileFor(fs::u8path(read_only)), application_data.Path() / "Mirelta" / "settings.ini");
    // And the settings there are written, their folder made on the way.
    SettingsFile settings(SettingsFileFor(fs::u8path(read_only)));
    settings.WriteInteger("Hlavne", "Jazyk", 1);
    EXPECT_EQ(Contents(application_data.Path() / "Mirelta" / "settings.ini"), "[Hlavne]\nJazyk=1\n");
  }
}

TEST(SettingsLocationWin32, WhereNeitherCanBeWrittenTheErrorNamesTheFileAndTheReason) {
  const ScopedTempDir folder;
  const fs::path blocker = folder.Path() / "blocker";
  std::ofstream(blocker) << "a plain file where a folder should be";
  const ScopedEnvironment appdata("APPDATA", blocker.u8string());
  const fs::path path = SettingsFileFor(folder.Path() / "gone");
  EXPECT_EQ(path, blocker / "Mirelta" / "settings.ini");
  SettingsFile settings(path);
  try {
    settings.WriteInteger("Hlavne", "Jazyk", 0);
    FAIL() << "the write did not fail";
  } catch (const SettingsWriteError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("Unable to write to " + path.u8string() + ": "));
    EXPECT_GT(std::string(error.what()).size(), ("Unable to write to " + path.u8string() + ": ").size());
  }
}

TEST(FileReplaceWin32, AFailedReplaceGivesTheSystemsReason) {
  const ScopedTempDir folder;
  std::string reason;
  EXPECT_FALSE(ReplaceFileContents(folder.Path() / "missing" / "settings.ini", "text", reason));
  EXPECT_EQ(reason, SystemMessage(ERROR_PATH_NOT_FOUND));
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
  EXPECT_THAT(NamesIn(folder.Path()), ElementsAre("settings.ini"));
}

TEST(FileReplaceWin32, FailsWithoutHarmWhereNoFileCanBe) {
  const ScopedTempDir folder;
  const fs::path directory = folder.Path() / "settings.ini";
  fs::create_directory(directory);
  fs::create_directory(folder.Path() / "inner");
  EXPECT_FALSE(ReplaceFileContents(directory, "text"));
  EXPECT_FALSE(ReplaceFileContents(folder.Path() / "missing" / "settings.ini", "text"));
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_THAT(NamesIn(folder.Path()), ElementsAre("inner", "settings.ini"));
}

}  // namespace
}  // namespace mirelta
