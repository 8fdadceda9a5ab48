// The Win32 platform operations against the system itself: the tool's
// command line as the C runtime reads it back, exit codes, the tool's
// output and end, where the tool is looked for, the current directory's
// form, and what tells one file from another.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/metadata_tool.h"
#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/hostile_names.h"
#include "win32/system_message.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::HeldToolRuns;
using testing::HostilePhotoNames;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SystemMessage;
using testing::TestProgramDirectory;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kFakeTool = TestProgramDirectory() + "fake\\exiv2.exe";
/// tests/win32/output_tool.cpp
const std::string kOutputTool = TestProgramDirectory() + "output_tool.exe";

/// A duration as a number that a failed check shows.
long long Milliseconds(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

/// Ends a process that a test left behind.
void EndProcess(DWORD id) {
  if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

std::string CurrentDirectoryPath() {
  char path[MAX_PATH * 4];
  return std::string(path, GetCurrentDirectoryA(sizeof path, path));
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  ~Win32PlatformTest() override { SetCurrentDirectoryA(TestProgramDirectory().c_str()); }

  std::uint32_t Run(const std::string& tool, const std::string& name, const std::string& stamp = "2010:03:27 14:05:09") {
    return RunMetadataTool(*platform_, tool, name, stamp).exit_code;
  }

  ScopedTempDir dir_;
  fs::path log_ = dir_.Path() / "tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.u8string()};
  // No photo lies here: the fake tool only reports.
  ScopedEnvironment no_stamp_{"MIRELTA_FAKE_NO_STAMP", "1"};
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
};

TEST_F(Win32PlatformTest, TheToolReadsBackExactlyTheArgumentsInTheCurrentDirectory) {
  const fs::path photos = dir_.MakeDirectory("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac");
  ASSERT_TRUE(SetCurrentDirectoryA(photos.u8string().c_str()));
  const std::string stamps[] = {"2010:03:27 14:05:09", "2010:03:27  9:05:09", "20-0:+3:xA 14:05:09"};
  for (const std::string& stamp : stamps) {
    for (const std::string& name : HostilePhotoNames()) EXPECT_EQ(Run(kFakeTool, name, stamp), 0u) << name;
  }

  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), std::size(stamps) * HostilePhotoNames().size());
  std::size_t run = 0;
  for (const std::string& stamp : stamps) {
    for (const std::string& name : HostilePhotoNames()) {
      EXPECT_EQ(runs[run].working_directory, photos.u8string());
      EXPECT_THAT(runs[run].arguments, ElementsAreArray(MetadataToolArguments(kFakeTool, name, stamp)));
      ++run;
    }
  }
}

TEST_F(Win32PlatformTest, ReportsTheToolsExitCodeAsAnUnsigned32BitNumber) {
  for (const std::uint32_t code : {0u, 1u, 255u, 3221225781u, 4294967295u}) {
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", std::to_string(code));
    EXPECT_EQ(Run(kFakeTool, "'x.jpg"), code);
  }
}

TEST_F(Win32PlatformTest, AToolThatCannotStartReports127) {
  const fs::path not_a_program = dir_.WriteFile("exiv2.exe", "echo this is no program\r\n");
  EXPECT_EQ(Run((dir_.Path() / "missing.exe").u8string(), "'x.jpg"), 127u);
  EXPECT_EQ(Run(dir_.Path().u8string(), "'x.jpg"), 127u);  // a directory
  EXPECT_EQ(Run(not_a_program.u8string(), "'x.jpg"), 127u);
  EXPECT_FALSE(fs::exists(log_));
}

/// Points the process's own standard output and error at two files while
/// it lives, the way a console redirection would.
class RedirectedStandardHandles {
 public:
  RedirectedStandardHandles(const fs::path& output, const fs::path& error)
      : old_output_(GetStdHandle(STD_OUTPUT_HANDLE)), old_error_(GetStdHandle(STD_ERROR_HANDLE)) {
    output_ = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    error_ = CreateFileW(error.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, error_);
  }
  RedirectedStandardHandles(const RedirectedStandardHandles&) = delete;
  RedirectedStandardHandles& operator=(const RedirectedStandardHandles&) = delete;
  ~RedirectedStandardHandles() {
    SetStdHandle(STD_OUTPUT_HANDLE, old_output_);
    SetStdHandle(STD_ERROR_HANDLE, old_error_);
    CloseHandle(output_);
    CloseHandle(error_);
  }

 private:
  HANDLE old_output_;
  HANDLE old_error_;
  HANDLE output_;
  HANDLE error_;
};

TEST_F(Win32PlatformTest, TheToolsOutputComesBackWithItsEndAndNeverReachesTheHostsOwn) {
  const fs::path output = dir_.Path() / "stdout";
  const fs::path error = dir_.Path() / "stderr";
  ProgramEnd end;
  {
    const RedirectedStandardHandles redirected(output, error);
    end = RunMetadataTool(*platform_, kFakeTool, "'x.jpg", "2010:03:27 14:05:09");
  }
  EXPECT_EQ(end.exit_code, 0u);
  EXPECT_EQ(end.output, "fake exiv2 output\r\n");
  EXPECT_THAT(ReadFile(output), IsEmpty());
  EXPECT_THAT(ReadFile(error), IsEmpty());
}

TEST_F(Win32PlatformTest, ProgramsRunAtTheSameTimeAndEachEndIsCollectedOnce) {
  EXPECT_FALSE(platform_->CollectProgramEnd(kWaitForever)) << "nothing outstanding: no wait";
  // The runs wait at their start until all have started; from there a run
  // takes 100 ms for each second of its photo's name, so the ends come in
  // another order than the starts, however long each took to start.
  const ScopedEnvironment per_second("MIRELTA_FAKE_SLEEP_PER_SECOND_MS", "100");
  const ScopedEnvironment failing("MIRELTA_FAKE_FAIL_IF_NAME_HAS", "fail");
  const HeldToolRuns held;
  std::map<ProgramId, std::uint32_t> expected;
  std::map<int, ProgramId> by_second;
  for (const int second : {9, 1, 6, 3, 7}) {
    char name[64];
    std::snprintf(name, sizeof name, "'10-03-27 14.05.%02d %s.jpg", second, second == 6 ? "fail" : "ok");
    by_second[second] = StartMetadataTool(*platform_, kFakeTool, name, "2010:03:27 14:05:09");
    expected[by_second[second]] = second == 6 ? 2u : 0u;
  }
  expected[platform_->StartProgram({(dir_.Path() / "missing.exe").u8string()})] = 127u;
  EXPECT_EQ(expected.size(), 6u) << "every program has a number of its own";
  ASSERT_TRUE(testing::WaitForToolRuns(log_, 5)) << "the five run at the same time";
  held.Release();

  std::map<ProgramId, std::uint32_t> collected;
  std::vector<ProgramId> order;
  while (const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever)) {
    EXPECT_TRUE(collected.emplace(end->id, end->exit_code).second) << "collected once";
    if (end->exit_code != 127u) {
      // The fake tool says so only where it ends well.
      EXPECT_EQ(end->output, end->exit_code == 0u ? "fake exiv2 output\r\n" : "");
    }
    order.push_back(end->id);
  }
  EXPECT_EQ(collected, expected);
  const auto position = [&](int second) { return std::find(order.begin(), order.end(), by_second[second]); };
  EXPECT_LT(position(1), position(9)) << "the short run, started later, ended first";
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 5u);
  for (const auto& run : runs) EXPECT_TRUE(run.finished);
}

TEST_F(Win32PlatformTest, MoreProgramsThanOneSystemWaitTakesAreAllCollected) {
  // Each running program takes two handles of a wait, which takes 64.
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "300");
  std::map<ProgramId, bool> outstanding;
  for (int i = 0; i < 40; ++i) {
    outstanding[StartMetadataTool(*platform_, kFakeTool, "'x" + std::to_string(i) + ".jpg", "2010:03:27 14:05:09")] =
        true;
  }
  while (const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever)) {
    EXPECT_EQ(outstanding.erase(end->id), 1u) << "collected once";
    EXPECT_EQ(end->exit_code, 0u);
    EXPECT_EQ(end->output, "fake exiv2 output\r\n");
  }
  EXPECT_THAT(outstanding, IsEmpty());
}

TEST_F(Win32PlatformTest, WithoutWaitingNothingComesWhileTheProgramStillRuns) {
  const HeldToolRuns held;
  const ProgramId id = StartMetadataTool(*platform_, kFakeTool, "'x.jpg", "2010:03:27 14:05:09");
  EXPECT_FALSE(platform_->CollectProgramEnd(kNoWait));
  held.Release();
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, id);
  EXPECT_TRUE(ReadFakeToolLog(log_).at(0).finished);
}

TEST_F(Win32PlatformTest, AProgramHasEndedWhenItsProcessExitsThoughAHelperStillHoldsItsOutput) {
  const ProgramId id = platform_->StartProgram({kOutputTool, "leave-helper", "20000"});
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  unsigned long helper = 0;
  bool helper_still_ran = false;
  if (std::sscanf(end->output.c_str(), "tool output, helper %lu", &helper) == 1) {
    if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, helper)) {
      helper_still_ran = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      CloseHandle(process);
    }
    EndProcess(helper);
  }
  EXPECT_EQ(end->id, id);
  EXPECT_EQ(end->exit_code, 7u);
  EXPECT_THAT(end->output, MatchesRegex("tool output, helper \\d+\n")) << "nothing of the helper's";
  EXPECT_TRUE(helper_still_ran) << "the end came while the helper, which holds the output for 20 s, still ran";
}

TEST_F(Win32PlatformTest, AWaitLastsNoLongerThanAskedWhileAProgramThatClosedItsOutputRunsOn) {
  const Clock::time_point started = Clock::now();
  const ProgramId id = platform_->StartProgram({kOutputTool, "close-output", "4000"});
  Clock::time_point before = Clock::now();
  EXPECT_FALSE(platform_->CollectProgramEnd(kNoWait));
  EXPECT_LT(Milliseconds(Clock::now() - before), 1000) << "no wait";
  // Waits before and after the program has closed its output, which it
  // does at once.
  while (Clock::now() - started < 1500ms) {
    before = Clock::now();
    EXPECT_FALSE(platform_->CollectProgramEnd(WaitTime{50}));
    const long long took = Milliseconds(Clock::now() - before);
    EXPECT_GE(took, 45);
    ASSERT_LT(took, 1000);
  }
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, id);
  EXPECT_EQ(end->exit_code, 0u);
  EXPECT_EQ(end->output, "early\n");
}

TEST_F(Win32PlatformTest, AnEmptyWriteDoesNotEndTheOutputAndMoreThanThePipeHoldsIsCutAtTheCap) {
  const fs::path pid_file = dir_.Path() / "flood.pid";
  const ProgramId id =
      platform_->StartProgram({kOutputTool, "flood", std::to_string(200 * 1024), pid_file.u8string()});
  std::optional<ProgramEnd> end;
  for (const Clock::time_point give_up = Clock::now() + 20s; !end && Clock::now() < give_up;) {
    end = platform_->CollectProgramEnd(WaitTime{100});
  }
  if (!end) {
    // Stuck on its full pipe: ended here, so that the test ends too.
    EndProcess(std::stoul("0" + ReadFile(pid_file)));
    FAIL() << "the program was never collected";
  }
  EXPECT_EQ(end->id, id);
  EXPECT_EQ(end->exit_code, 3u);
  EXPECT_EQ(end->output, std::string(kMaxProgramOutput, 'x'));
}

TEST_F(Win32PlatformTest, HardLinksAndLinksShareTheIdentityOfTheirFileAndOtherFilesDoNot) {
  dir_.WriteFile("photo.jpg", "same");
  dir_.WriteFile("other.jpg", "same");
  dir_.MakeDirectory("album");
  ASSERT_TRUE(CreateHardLinkW((dir_.Path() / "album" / "hard link.jpg").c_str(),
                              (dir_.Path() / "photo.jpg").c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  const std::optional<FileIdentity> photo = platform_->IdentifyFile("photo.jpg");
  const std::optional<FileIdentity> other = platform_->IdentifyFile("other.jpg");
  const std::optional<FileIdentity> album = platform_->IdentifyFile("album");
  ASSERT_TRUE(SetCurrentDirectoryA("album"));
  const std::optional<FileIdentity> hard_link = platform_->IdentifyFile("hard link.jpg");
  ASSERT_TRUE(photo && other && album && hard_link);
  EXPECT_EQ(*hard_link, *photo);
  EXPECT_NE(*other, *photo);
  EXPECT_NE(*album, *photo);
  EXPECT_FALSE(platform_->IdentifyFile("missing.jpg"));

  // A symbolic link (made by tests/win32/make_link_tree.sh) leads to its target.
  ASSERT_TRUE(SetCurrentDirectoryA((TestProgramDirectory() + "link-tree").c_str()))
      << "the link tree is made by the test fixture link_tree";
  const std::optional<FileIdentity> target = platform_->IdentifyFile("store\\photo.jpg");
  ASSERT_TRUE(SetCurrentDirectoryA("root"));
  const std::optional<FileIdentity> link = platform_->IdentifyFile("'13-01-01 00.00.00 linked photo.jpg");
  ASSERT_TRUE(target && link);
  EXPECT_EQ(*link, *target);
  EXPECT_NE(*link, *photo);
}

TEST_F(Win32PlatformTest, ACopyIsNewWithTheBytesAndTimesAndARenameOrCopyNeverReplacesAFile) {
  const std::string bytes = std::string("photo\0bytes\r\n", 14) + std::string(3 << 20, 'p');
  dir_.WriteFile("photo.jpg", bytes);
  dir_.WriteFile("other.jpg", "other");
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  const std::optional<FileIdentity> photo = platform_->IdentifyFile("photo.jpg");
  const std::optional<FileIdentity> other = platform_->IdentifyFile("other.jpg");
  ASSERT_TRUE(photo && other);
  EXPECT_EQ(platform_->CopyToNewFile("other.jpg", "copy", *photo).error, "it was replaced by another file meanwhile");
  FileTimes photo_times;
  ASSERT_TRUE(platform_->ReadFileTimes("photo.jpg", photo_times).ok());

  ASSERT_TRUE(platform_->CopyToNewFile("photo.jpg", "copy", *photo).ok());
  // The times before the bytes: a read may touch the access time.
  FileTimes copy_times;
  ASSERT_TRUE(platform_->ReadFileTimes("copy", copy_times).ok());
  EXPECT_EQ(copy_times.modification, photo_times.modification);
  EXPECT_EQ(copy_times.access, photo_times.access);
  std::string copied;
  ASSERT_TRUE(platform_->ReadWholeFile("copy", copied).ok());
  EXPECT_EQ(copied, bytes);
  EXPECT_NE(GetFileAttributesW(L"copy") & FILE_ATTRIBUTE_HIDDEN, 0u);

  // Neither may take the place of a file that exists, nor harm it.
  EXPECT_EQ(platform_->CopyToNewFile("other.jpg", "copy", *other).error, SystemMessage(ERROR_FILE_EXISTS));
  EXPECT_EQ(platform_->RenameFile("other.jpg", "copy").error, SystemMessage(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadFile(dir_.Path() / "copy"), bytes);
  EXPECT_EQ(ReadFile(dir_.Path() / "other.jpg"), "other");

  ASSERT_TRUE(platform_->RenameFile("copy", "renamed").ok());
  EXPECT_TRUE(platform_->FlushFiles({"renamed", "photo.jpg"}).ok());
  EXPECT_FALSE(platform_->FlushFiles({"renamed", "missing.jpg"}).ok());
  ASSERT_TRUE(SetFileAttributesW(L"renamed", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(platform_->RemoveFile("renamed").ok()) << "a read-only backup is removed too";
  EXPECT_FALSE(fs::exists(dir_.Path() / "renamed"));
  EXPECT_FALSE(platform_->RemoveFile("renamed").ok());
}

TEST_F(Win32PlatformTest, PathsInTheLogHaveTheirControlCharactersEscapedAndTheirBackslashesKept) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"next line \xc2\x85", "next line \\302\\205"},
      {"csi \xc2\x9b" "31m", "csi \\302\\23331m"},
      {"line \xe2\x80\xa8 separator", "line \\342\\200\\250 separator"},
      {"\xc5\xbdlt\xc3\xbd \xe6\x97\xa5", "\xc5\xbdlt\xc3\xbd \xe6\x97\xa5"},
  };
  const std::string parent = dir_.Path().u8string() + "\\";
  for (const auto& c : cases) {
    const fs::path directory = dir_.MakeDirectory(std::string(c.name) + "/inner");
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
    EXPECT_EQ(platform_->DirectoryForLog(c.name), parent + c.shown + "\\");
    EXPECT_EQ(platform_->DirectoryForLog(directory.u8string()), parent + c.shown + "\\inner\\");
    ASSERT_TRUE(platform_->EnterDirectory(c.name));
    EXPECT_EQ(platform_->CurrentDirectory(), parent + c.shown + "\\");
    platform_->LeaveDirectory();
  }
}

TEST_F(Win32PlatformTest, TheToolIsLookedForBesideTheExecutableOnly) {
  // No exiv2.exe lies beside the test program; one on the search path and
  // one in the current directory are not taken.
  const fs::path elsewhere = dir_.MakeDirectory("elsewhere");
  fs::copy_file(fs::u8path(kFakeTool), elsewhere / "exiv2.exe");
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.u8string().c_str()));
  const ScopedEnvironment path("PATH", elsewhere.u8string());
  EXPECT_EQ(LocateMetadataTool(*platform_), TestProgramDirectory() + "exiv2.exe");
  EXPECT_EQ(Run(LocateMetadataTool(*platform_), "'x.jpg"), 127u);
}

TEST_F(Win32PlatformTest, TheCurrentDirectoryEndsInOneBackslash) {
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  EXPECT_EQ(platform_->CurrentDirectory(), dir_.Path().u8string() + "\\");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(platform_->CurrentDirectory(), "C:\\");
}

TEST_F(Win32PlatformTest, LeavingGoesBackToWhereTheDirectoryWasEnteredFrom) {
  dir_.MakeDirectory("a\\b");
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  ASSERT_TRUE(platform_->EnterDirectory("a"));
  ASSERT_TRUE(platform_->EnterDirectory("b"));
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a" / "b").u8string());
  platform_->LeaveDirectory();
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a").u8string());
  platform_->LeaveDirectory();
  EXPECT_EQ(CurrentDirectoryPath(), dir_.Path().u8string());

  // A path is left to its parent; one that cannot be entered changes nothing.
  ASSERT_TRUE(platform_->EnterDirectory((dir_.Path() / "a" / "b").u8string()));
  platform_->LeaveDirectory();
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a").u8string());
  const EnterResult missing = platform_->EnterDirectory("no such directory");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, SystemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a").u8string());
}

TEST_F(Win32PlatformTest, ADirectoryAlreadyBeingWalkedIsNotEnteredAgain) {
  dir_.MakeDirectory("a");
  ASSERT_TRUE(platform_->EnterDirectory(dir_.Path().u8string()));
  ASSERT_TRUE(platform_->EnterDirectory("a"));
  // The same directories by other names: the way a link back would lead.
  for (const std::string& again : {dir_.Path().u8string(), std::string(".")}) {
    const EnterResult entered = platform_->EnterDirectory(again);
    EXPECT_FALSE(entered) << again;
    EXPECT_THAT(entered.error, IsEmpty()) << "skipped without a word";
  }
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a").u8string());
}

TEST_F(Win32PlatformTest, TheListingTellsDirectoriesAndHiddenOrSystemEntries) {
  dir_.MakeDirectory("plain");
  dir_.MakeDirectory("hidden");
  dir_.MakeDirectory("system");
  dir_.WriteFile("file.jpg");
  dir_.WriteFile("hidden.jpg");
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  ASSERT_TRUE(SetFileAttributesA("hidden", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA("system", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA("hidden.jpg", FILE_ATTRIBUTE_HIDDEN));

  struct Seen {
    bool directory;
    bool hidden_or_system;
  };
  std::map<std::string, Seen> seen;
  std::string error;
  const std::unique_ptr<DirectoryListing> listing = platform_->ListCurrentDirectory(error);
  ASSERT_NE(listing, nullptr);
  while (listing->Next()) seen[listing->Name()] = {listing->IsDirectory(), listing->IsHiddenOrSystem()};

  ASSERT_EQ(seen.count("plain"), 1u);
  EXPECT_TRUE(seen["plain"].directory);
  EXPECT_FALSE(seen["plain"].hidden_or_system);
  EXPECT_TRUE(seen["hidden"].directory);
  EXPECT_TRUE(seen["hidden"].hidden_or_system);
  EXPECT_TRUE(seen["system"].hidden_or_system);
  EXPECT_FALSE(seen["file.jpg"].directory);
  EXPECT_FALSE(seen["file.jpg"].hidden_or_system);
  EXPECT_TRUE(seen["hidden.jpg"].hidden_or_system);
  EXPECT_FALSE(platform_->IsHiddenName(".looks-hidden-on-posix"));
}

}  // namespace
}  // namespace mirelta
