// mirelta-cli.exe end to end: its standard output, standard error and exit
// status, with the fake tool beside a copy of it.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/names/photo_name.h"
#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/cli_copy.h"
#include "win32/hostile_names.h"
#include "win32/system_message.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::CliCopy;
using testing::HostilePhotoNames;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SystemMessage;

constexpr const char* kPhoto1 = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kPhoto2 = "'11-04-28 15.06.10.JPG";
constexpr const char* kPhoto3 = "'12-05-29 16.07.11 x.jpg";
constexpr const char* kPhoto4 = "'13-06-30 17.08.12 y.jpg";

/// The fake tool's records in the order written: the name it wrote at each
/// run's start (`true`) and at each run's end (`false`).
std::vector<std::pair<std::string, bool>> FakeToolStartsAndEnds(const fs::path& log) {
  const std::string data = testing::ReadFile(log);
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(data.substr(start, end - start));
  }
  std::vector<std::pair<std::string, bool>> records;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "run") {
      while (i + 1 < fields.size() && fields[i + 1] != "end") ++i;
      records.emplace_back(fields[i], true);
    } else if (fields[i] == "done" && i + 1 < fields.size()) {
      records.emplace_back(fields[++i], false);
    }
  }
  return records;
}

/// The volume and index that tell the file `path` leads to from any other;
/// zeros where it cannot be opened.
std::pair<DWORD, std::uint64_t> FileIndexOf(const fs::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!known) return {0, 0};
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

/// The full path `path` (UTF-8) with every short (8.3) name in it long;
/// empty where it leads nowhere.
std::string LongPathOf(const std::string& path) {
  std::wstring long_form(32768, L'\0');
  const DWORD length =
      GetLongPathNameW(fs::u8path(path).c_str(), long_form.data(), static_cast<DWORD>(long_form.size()));
  if (length == 0 || length >= long_form.size()) return {};
  return fs::path(long_form.substr(0, length)).u8string();
}

/// A directory that the ordinary path rules cannot reach, as its name ends
/// in a dot, with a photo in it: made, and removed again, through \\?\ paths.
class DirectoryWithADotAtItsEnd {
 public:
  explicit DirectoryWithADotAtItsEnd(const fs::path& path)
      : directory_(L"\\\\?\\" + path.wstring()), photo_(directory_ + L"\\" + fs::u8path(kPhoto3).wstring()) {
    CreateDirectoryW(directory_.c_str(), nullptr);
    CloseHandle(CreateFileW(photo_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  }
  DirectoryWithADotAtItsEnd(const DirectoryWithADotAtItsEnd&) = delete;
  DirectoryWithADotAtItsEnd& operator=(const DirectoryWithADotAtItsEnd&) = delete;
  ~DirectoryWithADotAtItsEnd() {
    DeleteFileW(photo_.c_str());
    RemoveDirectoryW(directory_.c_str());
  }

  bool Made() const { return GetFileAttributesW(photo_.c_str()) != INVALID_FILE_ATTRIBUTES; }

 private:
  std::wstring directory_;
  std::wstring photo_;
};

class CliWin32Test : public ::testing::Test {
 protected:
  CliWin32Test() {
    tree_.WritePhoto(std::string("a/") + kPhoto1);
    tree_.WritePhoto(std::string("a/b/") + kPhoto2);
    tree_.WritePhoto("a/b/'10-13-27 14.05.09.jpg");
  }

  ProgramResult Run(const std::vector<std::string>& arguments) { return RunProgram(cli_.Command(arguments)); }

  /// A directory's line in the log: its full path and a backslash.
  std::string Dir(const std::string& relative) const { return (tree_.Path() / fs::u8path(relative)).u8string() + "\\"; }

  CliCopy cli_;
  ScopedTempDir tree_;
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", cli_.ToolLog().u8string()};
};

TEST_F(CliWin32Test, PrintsExactlyTheProgressLogAndASummary) {
  const ProgramResult result = Run({(tree_.Path() / "a").u8string()});
  EXPECT_EQ(result.exit_status, 0u);
  EXPECT_EQ(result.standard_output,
            Dir("a\\b") + "\r\n\t" + kPhoto2 + "\r\n" + Dir("a") + "\r\n\t" + kPhoto1 + "\r\n");
  EXPECT_EQ(result.standard_error, "mirelta-cli: 2 photos stamped, 0 already dated, 0 failed, in 2 directories\r\n")
      << "the tool's messages for photos that end well are not shown";
  EXPECT_EQ(ReadFakeToolLog(cli_.ToolLog()).size(), 2u);

  // Asked for, they go to standard error, each line naming its photo (the
  // photos are dated by now: --rewrite has the tool write them again).
  const ProgramResult shown = Run({"--tool-messages", "--rewrite", (tree_.Path() / "a").u8string()});
  EXPECT_THAT(shown.standard_error, HasSubstr(Dir("a\\b") + kPhoto2 + ": fake exiv2 output\r\n"));
  EXPECT_THAT(shown.standard_error, HasSubstr(Dir("a") + kPhoto1 + ": fake exiv2 output\r\n"));
}

TEST_F(CliWin32Test, HostileNamesReachTheLogUnchangedAndNeverTheTool) {
  const std::string album = "album \xc5\xbdlt\xc3\xbd, \xe6\x97\xa5\xe6\x9c\xac; 100% & ^more$";
  for (const std::string& name : HostilePhotoNames()) tree_.WritePhoto(album + "/" + name);
  tree_.WriteFile(album + "/notes, it's 100%.txt");

  const ProgramResult result = Run({(tree_.Path() / fs::u8path(album)).u8string()});

  EXPECT_EQ(result.exit_status, 0u) << result.standard_error;
  // The listing's order decides that of the lines: the folder's header,
  // then one line for each photo, named as it is.
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = result.standard_output.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(result.standard_output.substr(start, end - start));
  }
  EXPECT_THAT(result.standard_output, ::testing::EndsWith("\r\n"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Dir(album));
  std::vector<std::string> expected_lines;
  std::vector<std::string> expected_stamps;
  for (const std::string& name : HostilePhotoNames()) {
    expected_lines.push_back("\t" + name);
    expected_stamps.push_back(ParsePhotoName(name).value_or("?"));
  }
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              ::testing::UnorderedElementsAreArray(expected_lines));
  // The tool sees the copies' names alone: the stamp tells the photos apart.
  std::vector<std::string> stamps;
  for (const auto& run : ReadFakeToolLog(cli_.ToolLog())) {
    stamps.push_back(run.Stamp());
    EXPECT_EQ(run.PhotoFolder() + "\\", Dir(album));
    EXPECT_THAT(run.arguments.back(), ::testing::AnyOf("photo.jpg", "photo.JPG"))
        << "the tool writes a copy of a name of the run's";
  }
  EXPECT_THAT(stamps, ::testing::UnorderedElementsAreArray(expected_stamps));
}

TEST_F(CliWin32Test, TheLogIsTheSameForAnyNumberOfJobs) {
  // Runs end in another order than they start: a run takes 8 ms for each
  // second of its stamp. The tool sees the copies' names only: the stamp
  // tells it the photos named "fail" (second 6).
  const ScopedEnvironment per_second("MIRELTA_FAKE_SLEEP_PER_SECOND_MS", "8");
  const ScopedEnvironment failing("MIRELTA_FAKE_FAIL_IF_STAMP_HAS", ":06");
  for (const std::string dir : {"j", "j/\xc5\xbdlt\xc3\xbd", "j/\xc5\xbdlt\xc3\xbd/\xe6\x97\xa5\xe6\x9c\xac", "j/c"}) {
    for (const int second : {9, 1, 6, 3, 7}) {
      char name[64];
      std::snprintf(name, sizeof name, "'10-03-27 14.05.%02d %s.jpg", second, second == 6 ? "fail" : "ok");
      tree_.WritePhoto(dir + "/" + name);
    }
  }
  const ProgramResult one = Run({"--jobs", "1", (tree_.Path() / "j").u8string()});
  ASSERT_EQ(one.exit_status, 1u) << "the photos named 'fail' fail";
  EXPECT_THAT(one.standard_output, HasSubstr(" fail.jpg\t - Error #2\r\n"));
  for (const std::string jobs : {"-j4"}) {
    fs::remove(cli_.ToolLog());
    // The photos are dated by now: --rewrite has the tool write them again.
    const ProgramResult many = Run({jobs, "--rewrite", (tree_.Path() / "j").u8string()});
    EXPECT_EQ(many.exit_status, 1u) << jobs;
    EXPECT_EQ(many.standard_output, one.standard_output) << jobs;
    EXPECT_THAT(many.standard_error, HasSubstr("16 photos stamped, 0 already dated, 4 failed, in 4 directories")) << jobs;
    EXPECT_EQ(ReadFakeToolLog(cli_.ToolLog()).size(), 20u) << jobs;
  }
}

TEST_F(CliWin32Test, APhotoReachedTwiceIsNeverWrittenByTwoRunsAtOnce) {
  // Made by tests/win32/make_link_tree.sh: twice/again -> twice/real, which
  // holds kPhoto1, kPhoto2, kPhoto3 as a link to kPhoto1, and kPhoto4 with
  // a second hard link. The link is written after the photo, over what that
  // write left; the photo with a second name is left alone, as a new file
  // in its place would part the names.
  const std::string twice = testing::TestProgramDirectory() + "link-tree\\twice";
  const fs::path real = fs::u8path(twice) / "real";
  ASSERT_NE(GetFileAttributesA((twice + "\\again").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the link tree is made by the test fixture link_tree";
  const std::string before = testing::ReadFile(real / kPhoto4);
  // The tool sees the copies' names alone, which keep the photos'
  // extensions: photo.jpg is the first file's, by either of its names.
  const std::map<std::string, std::string> file_of_copy = {{"photo.jpg", "first"}, {"photo.JPG", "second"}};
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "300");

  // Each name of the shared file gives it another date: --rewrite keeps
  // the runs writing all three, also where a run before dated them.
  const ProgramResult one = Run({"--jobs", "1", "--rewrite", twice});
  EXPECT_EQ(one.exit_status, 1u);
  EXPECT_THAT(one.standard_output,
              HasSubstr("\r\n\t" + std::string(kPhoto4) +
                        "\t - not stamped, as it has 2 names (hard links), of which the stamped photo would keep "
                        "this one alone: stamp it under one name\r\n"));
  EXPECT_THAT(one.standard_error, HasSubstr("3 photos stamped, 0 already dated, 1 failed, in 1 directory"));
  fs::remove(cli_.ToolLog());
  // The directory is walked once, by the name the walk reaches first; the
  // other one gets a line that says so.
  const ProgramResult two = Run({"--jobs", "2", "--rewrite", twice});

  EXPECT_EQ(two.exit_status, 1u) << two.standard_error;
  EXPECT_EQ(two.standard_output, one.standard_output);
  EXPECT_THAT(two.standard_error, HasSubstr("3 photos stamped, 0 already dated, 1 failed, in 1 directory"));
  // Wine shows a link to a file as that file: the link still leads to the
  // stamped photo, as it is no file of its own.
  EXPECT_EQ(FileIndexOf(real / kPhoto3), FileIndexOf(real / kPhoto1)) << "the link stays a link";
  EXPECT_EQ(testing::ReadFile(real / kPhoto3), testing::ReadFile(real / kPhoto1));
  EXPECT_EQ(testing::ReadFile(real / kPhoto4), before);
  EXPECT_EQ(testing::ReadFile(real / "second name.jpg"), before);
  EXPECT_THAT(two.standard_output, ::testing::AnyOf(HasSubstr("\\real\\\t - Already walked: " + twice + "\\again\\\r\n"),
                                                    HasSubstr("\\again\\\t - Already walked: " + twice + "\\real\\\r\n")));
  std::map<std::string, int> running;
  const auto records = FakeToolStartsAndEnds(cli_.ToolLog());
  EXPECT_EQ(records.size(), 6u);
  for (const auto& [photo, started] : records) {
    ASSERT_EQ(file_of_copy.count(photo), 1u) << photo;
    const std::string& file = file_of_copy.at(photo);
    running[file] += started ? 1 : -1;
    EXPECT_LE(running[file], 1) << "two runs on the " << file << " file at once, at " << photo;
  }
}

TEST_F(CliWin32Test, ADirectoryThatCannotBeEnteredGetsALineAndCountsAsSkipped) {
  const DirectoryWithADotAtItsEnd unreachable(tree_.Path() / "a" / "cannot enter.");
  ASSERT_TRUE(unreachable.Made());

  const ProgramResult result = Run({(tree_.Path() / "a").u8string()});

  EXPECT_EQ(result.exit_status, 1u);
  EXPECT_THAT(result.standard_output, HasSubstr("\r\n" + Dir("a") + "cannot enter.\\\t - Cannot enter: " +
                                                SystemMessage(ERROR_FILE_NOT_FOUND) + "\r\n"));
  EXPECT_THAT(result.standard_output, HasSubstr(Dir("a\\b") + "\r\n\t" + kPhoto2 + "\r\n"));
  EXPECT_THAT(result.standard_output, HasSubstr(Dir("a") + "\r\n\t" + kPhoto1 + "\r\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("2 photos stamped, 0 already dated, 0 failed, 1 directory skipped, in 2 directories"));
  EXPECT_EQ(ReadFakeToolLog(cli_.ToolLog()).size(), 2u);
}

/// Five nested directories of 61 characters each, with a photo in the third
/// and the fifth (with_exif.jpg): made, and removed again, through \\?\ paths, as their
/// paths grow longer than the ordinary path rules take.
class DeepTree {
 public:
  explicit DeepTree(const fs::path& root) {
    const std::string contents = testing::ReadFile(fs::u8path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg");
    std::wstring directory = L"\\\\?\\" + root.wstring();
    CreateDirectoryW(directory.c_str(), nullptr);
    for (int level = 1; level <= 5; ++level) {
      directory += L"\\" + std::wstring(61, static_cast<wchar_t>(L'a' + level));
      directories_.push_back(directory);
      CreateDirectoryW(directory.c_str(), nullptr);
      if (level == 3 || level == 5) {
        photos_.push_back(directory + L"\\" + fs::u8path(kPhoto1).wstring());
        const HANDLE photo = CreateFileW(photos_.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        WriteFile(photo, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
        CloseHandle(photo);
      }
    }
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  ~DeepTree() {
    for (const std::wstring& photo : photos_) DeleteFileW(photo.c_str());
    for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
      RemoveDirectoryW(directory->c_str());
    }
  }

  bool Made() const { return GetFileAttributesW(photos_.back().c_str()) != INVALID_FILE_ATTRIBUTES; }

  /// The directory at `level` (from 1) as the log shows it.
  std::string Shown(int level) const {
    return fs::path(directories_[static_cast<std::size_t>(level - 1)].substr(4)).u8string() + "\\";
  }

 private:
  std::vector<std::wstring> directories_;
  std::vector<std::wstring> photos_;
};

TEST_F(CliWin32Test, ADirectoryTooDeepForTheToolIsReportedAndTheRunGoesOn) {
  const DeepTree deep(tree_.Path() / "deep");
  ASSERT_TRUE(deep.Made());
  // The first level whose path, with its backslash, no longer fits in
  // MAX_PATH less the terminating null.
  int too_long = 1;
  while (deep.Shown(too_long).size() <= MAX_PATH - 1) ++too_long;
  ASSERT_GT(too_long, 3) << "the third level, with a photo, is within reach";
  ASSERT_LE(too_long, 5);
  // Its copy's folder, though, ".mirelta-" and 16 digits in it, with
  // "\\photo.jpg", is too long for a current directory: the tool is started
  // in its short form.
  ASSERT_GE(deep.Shown(3).size() + 25 + 10, static_cast<std::size_t>(MAX_PATH));

  const ProgramResult result = Run({(tree_.Path() / "deep").u8string()});

  EXPECT_EQ(result.exit_status, 1u);
  EXPECT_EQ(result.standard_output, deep.Shown(too_long) + "\t - Cannot enter: " +
                                        SystemMessage(ERROR_FILENAME_EXCED_RANGE) + "\r\n" + deep.Shown(3) +
                                        "\r\n\t" + kPhoto1 + "\r\n");
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed, 1 directory skipped, in 1 directory"));
  const auto runs = ReadFakeToolLog(cli_.ToolLog());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(runs[0].working_directory.size() + 1, static_cast<std::size_t>(MAX_PATH)) << runs[0].working_directory;
  EXPECT_EQ(LongPathOf(runs[0].PhotoFolder()) + "\\", deep.Shown(3)) << runs[0].working_directory;
}

TEST_F(CliWin32Test, ExitsWithOneWhenAToolRunFailsAndShowsTheCodeUnsigned) {
  const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", "3221225781");
  const ProgramResult result = Run({(tree_.Path() / "a").u8string()});
  EXPECT_EQ(result.exit_status, 1u);
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto1 + "\t - Error #3221225781\r\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 2 failed"));

  // Where the tool says why, its line, escaped, follows the code.
  const ScopedEnvironment message("MIRELTA_FAKE_MESSAGE", "Warning: slow\nexiv2: \x1b[2Jno room\n");
  const ProgramResult said = Run({(tree_.Path() / "a").u8string()});
  EXPECT_THAT(said.standard_output,
              HasSubstr(std::string("\t") + kPhoto1 + "\t - Error #3221225781: exiv2: \\033[2Jno room\r\n"));
  EXPECT_EQ(said.standard_error.find("no room"), std::string::npos);
}

TEST_F(CliWin32Test, WithoutExiv2BesideItEveryPhotoFailsWith127AndNoSearchPathIsTried) {
  fs::remove(cli_.Directory() / "exiv2.exe");
  const ScopedEnvironment path("PATH", fs::u8path(testing::TestProgramDirectory() + "fake").u8string());
  const ProgramResult result = Run({(tree_.Path() / "a").u8string()});
  EXPECT_EQ(result.exit_status, 1u);
  EXPECT_EQ(result.standard_output, Dir("a\\b") + "\r\n\t" + kPhoto2 + "\t - Error #127\r\n" + Dir("a") +
                                        "\r\n\t" + kPhoto1 + "\t - Error #127\r\n");
  EXPECT_FALSE(fs::exists(cli_.ToolLog()));
  // Said once, before the photos, with the one place it was looked for.
  const std::string missing = "mirelta-cli: exiv2.exe was not found: looked for " +
                              (cli_.Directory() / "exiv2.exe").u8string() + "\r\n";
  EXPECT_THAT(result.standard_error, StartsWith(missing));
  EXPECT_EQ(result.standard_error.find("not found", missing.size()), std::string::npos);
}

TEST_F(CliWin32Test, WithExiv2BesideItNothingIsSaidAboutTheTool) {
  const ProgramResult result = Run({"--tool-messages", (tree_.Path() / "a").u8string()});
  EXPECT_THAT(result.standard_error, HasSubstr("fake exiv2 output")) << "the tool ran";
  EXPECT_THAT(result.standard_error, ::testing::Not(HasSubstr("not found")));
}

TEST_F(CliWin32Test, ADryRunListsTheStampsAndRunsNoTool) {
  const ProgramResult result = Run({"-n", (tree_.Path() / "a").u8string()});
  EXPECT_EQ(result.exit_status, 0u);
  EXPECT_EQ(result.standard_output, Dir("a\\b") + "\r\n\t" + kPhoto2 + "\t2011:04:28 15:06:10\r\n" + Dir("a") +
                                        "\r\n\t" + kPhoto1 + "\t2010:03:27 14:05:09\r\n");
  EXPECT_FALSE(fs::exists(cli_.ToolLog()));
}

TEST_F(CliWin32Test, ARelativeStartDirectoryAndADriveRootAreReportedByTheirFullPaths) {
  ASSERT_TRUE(SetCurrentDirectoryA(tree_.Path().u8string().c_str()));
  const ProgramResult relative = Run({"-n", "a\\b"});
  EXPECT_EQ(relative.standard_output, Dir("a\\b") + "\r\n\t" + kPhoto2 + "\t2011:04:28 15:06:10\r\n");
  const ProgramResult forward_slashes = Run({"-n", "a/b"});
  EXPECT_EQ(forward_slashes.standard_output, relative.standard_output);
  SetCurrentDirectoryA(testing::TestProgramDirectory().c_str());

  // Drive M: is mapped to an empty folder by the test fixture drive_m.
  // Its empty root lists nothing, not even "." and "..": not an error.
  const ProgramResult empty_root = Run({"-n", "M:\\"});
  EXPECT_EQ(empty_root.exit_status, 0u) << empty_root.standard_output;
  EXPECT_THAT(empty_root.standard_output, IsEmpty());
  EXPECT_THAT(empty_root.standard_error, HasSubstr("0 photos to stamp, 0 already dated, in 0 directories (dry run"));
  for (const std::string& photo : {std::string("M:\\") + kPhoto1, std::string("M:\\b\\") + kPhoto2}) {
    fs::create_directories(fs::u8path(photo).parent_path());
    std::ofstream(fs::u8path(photo)) << "";
  }
  for (const std::string root : {"M:\\", "M:/", "M:"}) {
    const ProgramResult drive_root = Run({"-n", root});
    EXPECT_EQ(drive_root.standard_output, std::string("M:\\b\\\r\n\t") + kPhoto2 + "\t2011:04:28 15:06:10\r\n" +
                                              "M:\\\r\n\t" + kPhoto1 + "\t2010:03:27 14:05:09\r\n")
        << root;
  }
  fs::remove_all("M:\\b");
  fs::remove(fs::u8path(std::string("M:\\") + kPhoto1));
}

TEST_F(CliWin32Test, UsageErrorsAndDirectoriesThatCannotBeEnteredExitWithTwo) {
  const fs::path file = tree_.WriteFile("file.txt");
  const std::string gone = (tree_.Path() / "gone").u8string();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "missing DIRECTORY"},
      {{"--frobnicate", tree_.Path().u8string()}, "unknown option '--frobnicate'"},
      {{tree_.Path().u8string(), tree_.Path().u8string()}, "one DIRECTORY only"},
      {{gone}, "cannot enter directory '" + gone + "': " + SystemMessage(ERROR_FILE_NOT_FOUND) + "\r\n"},
      {{file.u8string()}, "cannot enter directory '" + file.u8string() + "': " + SystemMessage(ERROR_DIRECTORY) + "\r\n"},
      {{""}, "DIRECTORY is empty"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2u) << c.message;
    EXPECT_THAT(result.standard_error, HasSubstr("mirelta-cli: " + c.message));
    EXPECT_THAT(result.standard_output, IsEmpty());
  }
  EXPECT_FALSE(fs::exists(cli_.ToolLog()));
}

TEST_F(CliWin32Test, HelpAndVersionGoToStandardOutput) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0u);
  EXPECT_THAT(help.standard_output, StartsWith("Usage: mirelta-cli [--dry-run] [--jobs N] [--rewrite] [--offset OFFSET]\r\n"));
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exit_status, 0u);
  EXPECT_THAT(version.standard_output, StartsWith("mirelta-cli "));
}

}  // namespace
}  // namespace mirelta
