// The Win32 platform operations against the system itself: the tool's
// command line as the C runtime reads it back, exit codes, the tool's
// output and end, where the tool is looked for, the current directory's
// form, what tells one file from another, and the photos' private copies
// with their putting in place.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SystemMessage;
using testing::TestProgramDirectory;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The directory's text already ends in a backslash, as file names are appended to it bare. The
// fake tool lies in a subfolder, so that no exiv2.exe stands beside the test program;
// TheToolIsLookedForBesideTheExecutableOnly counts on that.
const std::string kFakeTool = TestProgramDirectory() + "fake\\exiv2.exe";
/// tests/win32/output_tool.cpp
const std::string kOutputTool = TestProgramDirectory() + "output_tool.exe";
/// tests/win32/interrupted_run.cpp
const std::string kInterruptedRun = TestProgramDirectory() + "interrupted_run.exe";

/// A duration as a number that a failed check shows.
long long Milliseconds(Clock::duration duration) {
  // The cast cuts toward zero: a wait of 49.9 ms counts as 49. Lower bounds on a measured wait
  // need room for this.
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

/// Ends a process that a test left behind.
void EndProcess(DWORD id) {
  // Terminating and waiting each need their own access right. An id that no longer names a
  // process, or 0, gives a null handle, and nothing is done.
  if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    TerminateProcess(process, 1);
    // TerminateProcess may return before the process is gone. Waiting, for at most 5 s, lets the
    // system close the files it held, which could otherwise keep the test's temporary directory
    // from being removed.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

// The call fills the buffer and returns the length without the terminator, and the string is built
// from both afterwards. Tests compare the result with UTF-8 paths, so this process's ANSI code
// page has to be UTF-8, as it has to be for their calls of SetCurrentDirectoryA.
std::string CurrentDirectoryPath() {
  char path[MAX_PATH * 4];
  return std::string(path, GetCurrentDirectoryA(sizeof path, path));
}

// Gives each test a temporary directory, a log for the fake tool and a platform of its own. The
// log's path and the order not to stamp reach the tool through the environment, which a started
// program inherits.
class Win32PlatformTest : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed. Windows does not remove a directory that is a
  // process's current one, so the test has to step out of dir_ before dir_ cleans up.
  ~Win32PlatformTest() override { SetCurrentDirectoryA(TestProgramDirectory().c_str()); }

  // Starts the tool, waits for its end and keeps the exit code alone. Tests that look at the
  // output call RunMetadataTool themselves. The default stamp is for tests in which its value
  // plays no part.
  std::uint32_t Run(const std::string& tool, const std::string& name, const std::string& stamp = "2010:03:27 14:05:09") {
    return RunMetadataTool(*platform_, tool, name, stamp).exit_code;
  }

  // The order of these members matters: log_ is made from dir_, and the variable from log_.
  // Destruction runs the other way, so the platform goes first and the directory last.
  ScopedTempDir dir_;
  fs::path log_ = dir_.Path() / "tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.u8string()};
  // No photo lies here: the fake tool only reports.
  ScopedEnvironment no_stamp_{"MIRELTA_FAKE_NO_STAMP", "1"};
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
};

// The tool is run 21 times, with 3 stamps for each of 7 names. The stamps include one with two
// blanks in a row and one that is no date at all, since the text has to arrive unchanged whatever
// it says. The directory's name has letters outside the usual ANSI code pages too.
TEST_F(Win32PlatformTest, TheToolReadsBackExactlyTheArgumentsInTheCurrentDirectory) {
  const fs::path photos = dir_.MakeDirectory("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac");
  ASSERT_TRUE(SetCurrentDirectoryA(photos.u8string().c_str()));
  const std::string stamps[] = {"2010:03:27 14:05:09", "2010:03:27  9:05:09", "20-0:+3:xA 14:05:09"};
  for (const std::string& stamp : stamps) {
    for (const std::string& name : HostilePhotoNames()) EXPECT_EQ(Run(kFakeTool, name, stamp), 0u) << name;
  }

  const auto runs = ReadFakeToolLog(log_);
  // An ASSERT, because the loops below index the log without a check of their own. The log holds
  // the runs in the order they were made, so the same two nested loops find the run for each pair.
  ASSERT_EQ(runs.size(), std::size(stamps) * HostilePhotoNames().size());
  std::size_t run = 0;
  for (const std::string& stamp : stamps) {
    for (const std::string& name : HostilePhotoNames()) {
      EXPECT_EQ(runs[run].working_directory, photos.u8string());
      // The expected list comes from MetadataToolArguments, so this checks the way through the
      // command line and back, not whether the arguments themselves are the right ones.
      EXPECT_THAT(runs[run].arguments, ElementsAreArray(MetadataToolArguments(kFakeTool, name, stamp)));
      ++run;
    }
  }
}

TEST_F(Win32PlatformTest, ReportsTheToolsExitCodeAsAnUnsigned32BitNumber) {
  // The last two codes are above 2147483647, the largest signed 32-bit number: 4294967295 would
  // come back as -1 from a signed conversion, and as 255 if only its lowest byte were kept.
  for (const std::uint32_t code : {0u, 1u, 255u, 3221225781u, 4294967295u}) {
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", std::to_string(code));
    EXPECT_EQ(Run(kFakeTool, "'x.jpg"), code);
  }
}

TEST_F(Win32PlatformTest, AToolThatCannotStartReports127) {
  // The file has the right extension but holds text, so it exists and still cannot be started.
  // That is another failure than a missing file or a directory, and all three have to end in the
  // same code.
  const fs::path not_a_program = dir_.WriteFile("exiv2.exe", "echo this is no program\r\n");
  EXPECT_EQ(Run((dir_.Path() / "missing.exe").u8string(), "'x.jpg"), 127u);
  EXPECT_EQ(Run(dir_.Path().u8string(), "'x.jpg"), 127u);  // a directory
  EXPECT_EQ(Run(not_a_program.u8string(), "'x.jpg"), 127u);
  // The fake tool writes this log when it runs, so its absence shows that none of the three
  // attempts started it.
  EXPECT_FALSE(fs::exists(log_));
}

/// Points the process's own standard output and error at two files while
/// it lives, the way a console redirection would.
class RedirectedStandardHandles {
 public:
  // The old handles are read in the initialiser list, before the body replaces them. Reading them
  // later would save the new ones, and the destructor would then put closed handles back.
  RedirectedStandardHandles(const fs::path& output, const fs::path& error)
      : old_output_(GetStdHandle(STD_OUTPUT_HANDLE)), old_error_(GetStdHandle(STD_ERROR_HANDLE)) {
    output_ = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    error_ = CreateFileW(error.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, error_);
  }
  // A copy would restore the old handles and close the two files a second time.
  RedirectedStandardHandles(const RedirectedStandardHandles&) = delete;
  RedirectedStandardHandles& operator=(const RedirectedStandardHandles&) = delete;
  // The old handles are put back before the files are closed, so that the process's standard
  // handles do not name closed files in between.
  ~RedirectedStandardHandles() {
    SetStdHandle(STD_OUTPUT_HANDLE, old_output_);
    SetStdHandle(STD_ERROR_HANDLE, old_error_);
    CloseHandle(output_);
    CloseHandle(error_);
  }

 private:
  // The old handles are borrowed and only put back. The two below are owned, and closed by the
  // destructor.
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
    // The block ends the redirection before the checks. The files are then closed when they are
    // read, and a failed check reports to the real output rather than into one of them.
    const RedirectedStandardHandles redirected(output, error);
    end = RunMetadataTool(*platform_, kFakeTool, "'x.jpg", "2010:03:27 14:05:09");
  }
  EXPECT_EQ(end.exit_code, 0u);
  EXPECT_EQ(end.output, "fake exiv2 output\r\n");
  EXPECT_THAT(ReadFile(output), IsEmpty());
  EXPECT_THAT(ReadFile(error), IsEmpty());
}

TEST_F(Win32PlatformTest, ProgramsRunAtTheSameTimeAndEachEndIsCollectedOnce) {
  // With no program started, even an endless wait has to come back at once with nothing. The
  // collecting loops of these tests end by this rule.
  EXPECT_FALSE(platform_->CollectProgramEnd(kWaitForever)) << "nothing outstanding: no wait";
  // The runs wait at their start until all have started; from there a run
  // takes 100 ms for each second of the stamp it writes (its photo's), so
  // the ends come in another order than the starts, however long each took
  // to start.
  const ScopedEnvironment per_second("MIRELTA_FAKE_SLEEP_PER_SECOND_MS", "100");
  // The run for second 6 has "fail" in its name and is expected to exit with 2, so that one
  // failure among the ends has to stay with its own program.
  const ScopedEnvironment failing("MIRELTA_FAKE_FAIL_IF_NAME_HAS", "fail");
  const HeldToolRuns held;
  // Maps each program to the exit code it should end with; by_second finds a program again by the
  // second of its stamp. Second 9 gives the name "'10-03-27 14.05.09 ok.jpg" and a run of 900 ms,
  // second 1 a run of 100 ms.
  std::map<ProgramId, std::uint32_t> expected;
  std::map<int, ProgramId> by_second;
  for (const int second : {9, 1, 6, 3, 7}) {
    char name[64];
    char stamp[32];
    std::snprintf(name, sizeof name, "'10-03-27 14.05.%02d %s.jpg", second, second == 6 ? "fail" : "ok");
    std::snprintf(stamp, sizeof stamp, "2010:03:27 14:05:%02d", second);
    by_second[second] = StartMetadataTool(*platform_, kFakeTool, name, stamp);
    expected[by_second[second]] = second == 6 ? 2u : 0u;
  }
  // A program that cannot start still gets an id, and its end of 127 is collected like the others.
  // With the five runs that makes six entries; two equal ids would leave fewer.
  expected[platform_->StartProgram({(dir_.Path() / "missing.exe").u8string()})] = 127u;
  EXPECT_EQ(expected.size(), 6u) << "every program has a number of its own";
  // The runs are held at their start, so a platform that ran them one after another would not get
  // past the first, and this wait would fail. The missing program writes no log, hence five and
  // not six.
  ASSERT_TRUE(testing::WaitForToolRuns(log_, 5)) << "the five run at the same time";
  held.Release();

  std::map<ProgramId, std::uint32_t> collected;
  std::vector<ProgramId> order;
  // The loop runs until nothing is outstanding. The emplace reports false for an id that is
  // already in the map, which is how an end delivered twice shows.
  while (const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever)) {
    EXPECT_TRUE(collected.emplace(end->id, end->exit_code).second) << "collected once";
    if (end->exit_code != 127u) {
      // The fake tool says so only where it ends well.
      EXPECT_EQ(end->output, end->exit_code == 0u ? "fake exiv2 output\r\n" : "");
    }
    order.push_back(end->id);
  }
  // Comparing the whole maps finds a lost end, an end of an unknown program and a code given to
  // the wrong program in one check.
  EXPECT_EQ(collected, expected);
  // Second 9 was started first and second 1 next, but from their common release they take 900 ms
  // and 100 ms. An order of ends that followed the starts would fail here.
  const auto position = [&](int second) { return std::find(order.begin(), order.end(), by_second[second]); };
  EXPECT_LT(position(1), position(9)) << "the short run, started later, ended first";
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 5u);
  for (const auto& run : runs) EXPECT_TRUE(run.finished);
}

TEST_F(Win32PlatformTest, MoreProgramsThanOneSystemWaitTakesAreAllCollected) {
  // Each running program takes two handles of a wait, which takes 64.
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "300");
  // Forty programs at two handles each make 80, above the limit of 64. The 300 ms that each run
  // lasts keep many of them running together while the rest are started.
  std::map<ProgramId, bool> outstanding;
  for (int i = 0; i < 40; ++i) {
    outstanding[StartMetadataTool(*platform_, kFakeTool, "'x" + std::to_string(i) + ".jpg", "2010:03:27 14:05:09")] =
        true;
  }
  while (const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever)) {
    // The erase gives 1 for an id that is still outstanding and 0 for one that was collected
    // before or never started.
    EXPECT_EQ(outstanding.erase(end->id), 1u) << "collected once";
    EXPECT_EQ(end->exit_code, 0u);
    EXPECT_EQ(end->output, "fake exiv2 output\r\n");
  }
  EXPECT_THAT(outstanding, IsEmpty());
}

TEST_F(Win32PlatformTest, WithoutWaitingNothingComesWhileTheProgramStillRuns) {
  // The hold makes the check without waiting certain: the run cannot end before Release, however
  // slow or fast the machine is.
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
  // The tool starts a copy of itself that inherits its output for 20 s, and exits at once with 7.
  // A platform that waited for the output to close would report the end only after the helper's.
  const ProgramId id = platform_->StartProgram({kOutputTool, "leave-helper", "20000"});
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  unsigned long helper = 0;
  bool helper_still_ran = false;
  // The tool prints the helper's process id. If the text does not have this form, helper_still_ran
  // stays false and the check below fails.
  if (std::sscanf(end->output.c_str(), "tool output, helper %lu", &helper) == 1) {
    if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, helper)) {
      // A wait of no length on a process handle times out while the process runs, and succeeds
      // once it has ended. This has to be asked before EndProcess stops the helper.
      helper_still_ran = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      CloseHandle(process);
    }
    EndProcess(helper);
  }
  EXPECT_EQ(end->id, id);
  EXPECT_EQ(end->exit_code, 7u);
  // MatchesRegex has to match the whole text, so anything after the first line, such as the
  // helper's own "helper output", fails the check.
  EXPECT_THAT(end->output, MatchesRegex("tool output, helper \\d+\n")) << "nothing of the helper's";
  EXPECT_TRUE(helper_still_ran) << "the end came while the helper, which holds the output for 20 s, still ran";
}

TEST_F(Win32PlatformTest, AWaitLastsNoLongerThanAskedWhileAProgramThatClosedItsOutputRunsOn) {
  const Clock::time_point started = Clock::now();
  // The program works on for 4 s and the loop below polls for 1.5 s, so on a machine that is not
  // badly delayed all the short waits fall while it still runs.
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
    // A closed pipe could make the wait return at once, which the lower bound catches; waiting for
    // the process alone, without a limit, would last seconds, which the upper bound catches. The
    // bound is 45 and not 50, as timers are coarse and Milliseconds cuts fractions off.
    EXPECT_GE(took, 45);
    ASSERT_LT(took, 1000);
  }
  // This wait lasts until the process exits, though its output closed long before. What it wrote
  // until then has to be kept and handed over with the end.
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, id);
  EXPECT_EQ(end->exit_code, 0u);
  EXPECT_EQ(end->output, "early\n");
}

TEST_F(Win32PlatformTest, AnEmptyWriteDoesNotEndTheOutputAndMoreThanThePipeHoldsIsCutAtTheCap) {
  const fs::path pid_file = dir_.Path() / "flood.pid";
  // The program writes an empty block and then 204800 bytes, more than kMaxProgramOutput. It
  // reaches its exit code 3 only when the large write has succeeded, so the platform has to go on
  // reading past the cap and drop the rest.
  const ProgramId id =
      platform_->StartProgram({kOutputTool, "flood", std::to_string(200 * 1024), pid_file.u8string()});
  std::optional<ProgramEnd> end;
  // Polls with a limit of 20 s instead of waiting forever: if the platform stopped reading, the
  // program would block on its full pipe and the test would hang with it.
  for (const Clock::time_point give_up = Clock::now() + 20s; !end && Clock::now() < give_up;) {
    end = platform_->CollectProgramEnd(WaitTime{100});
  }
  // The process id comes from the file that the program writes first. The "0" put before it
  // changes no number, and turns an empty file into 0, for which EndProcess does nothing, where
  // std::stoul would throw on empty text.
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
  // Both files hold the same bytes, so an identity taken from the contents could not tell them
  // apart.
  dir_.WriteFile("photo.jpg", "same");
  dir_.WriteFile("other.jpg", "same");
  dir_.MakeDirectory("album");
  ASSERT_TRUE(CreateHardLinkW((dir_.Path() / "album" / "hard link.jpg").c_str(),
                              (dir_.Path() / "photo.jpg").c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  const std::optional<FileIdentity> photo = platform_->IdentifyFile("photo.jpg");
  const std::optional<FileIdentity> other = platform_->IdentifyFile("other.jpg");
  const std::optional<FileIdentity> album = platform_->IdentifyFile("album");
  // The same file is identified from another current directory and by another name, so nothing of
  // the path can enter the identity.
  ASSERT_TRUE(SetCurrentDirectoryA("album"));
  const std::optional<FileIdentity> hard_link = platform_->IdentifyFile("hard link.jpg");
  PhotoFile inspected;
  ASSERT_TRUE(platform_->InspectPhoto("hard link.jpg", inspected).ok());
  // Here `names` counts the file's hard links: photo.jpg and album\hard link.jpg make 2, while
  // other.jpg has 1.
  EXPECT_EQ(inspected.names, 2u);
  EXPECT_EQ(inspected.identity, hard_link);
  ASSERT_TRUE(SetCurrentDirectoryA(".."));
  ASSERT_TRUE(platform_->InspectPhoto("other.jpg", inspected).ok());
  EXPECT_EQ(inspected.names, 1u);
  // Checked before the values are read through the optionals below, as reading an empty one is
  // undefined.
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

TEST_F(Win32PlatformTest, ARenameNeverReplacesAFileAndARemoveTakesAReadOnlyFileToo) {
  dir_.WriteFile("photo.jpg", "photo");
  dir_.WriteFile("other.jpg", "other");
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  // The first argument is the file to rename, the second its new name. As the new name is taken,
  // the call has to fail, and both files keep their bytes.
  EXPECT_EQ(platform_->RenameFile("other.jpg", "photo.jpg").error, SystemMessage(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadFile(dir_.Path() / "photo.jpg"), "photo");
  EXPECT_EQ(ReadFile(dir_.Path() / "other.jpg"), "other");

  ASSERT_TRUE(platform_->RenameFile("photo.jpg", "renamed").ok());
  EXPECT_EQ(ReadFile(dir_.Path() / "renamed"), "photo");
  // Windows refuses to delete a file that is marked read-only, so RemoveFile has to deal with the
  // attribute for the next check to hold.
  ASSERT_TRUE(SetFileAttributesW(L"renamed", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(platform_->RemoveFile("renamed").ok());
  EXPECT_FALSE(fs::exists(dir_.Path() / "renamed"));
  // Removing a file that is already gone is reported as an error, not taken as success.
  EXPECT_FALSE(platform_->RemoveFile("renamed").ok());
}

/// The times that the photos of the copy tests are given: each other than
/// the others, and long past.
constexpr FileTimes kPhotoTimes{129453723090000000, 129768723090000000, 129138723090000000};

// The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
// undefined. High 1 and low 2 give 4294967298.
std::int64_t TicksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// The reverse of TicksOf: 4294967298 splits into low 2 and high 1.
FILETIME FileTimeOfTicks(std::int64_t ticks) {
  const auto bits = static_cast<std::uint64_t>(ticks);
  return {static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

/// A file's times, read by a handle that reads none of its bytes.
FileTimes TimesOf(const fs::path& path) {
  FileTimes times;
  // Sharing everything, deletion included, lets the file be opened beside handles that others hold
  // on it. The backup flag is what Windows asks for to open a directory this way.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME creation, access, modification;
  if (file != INVALID_HANDLE_VALUE && GetFileTime(file, &creation, &access, &modification)) {
    // FileTimes is filled as access, modification, creation, while GetFileTime gives creation
    // first. All three have the same type, so the compiler would not notice a swap.
    times = {TicksOf(access), TicksOf(modification), TicksOf(creation)};
  }
  CloseHandle(file);
  return times;
}

// Has to come after the last write to the file, which sets the modification time anew. A failed
// ASSERT leaves this function alone, and the calling test runs on, marked as failed.
void SetTimes(const fs::path& path, const FileTimes& times) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  const FILETIME creation = FileTimeOfTicks(times.creation);
  const FILETIME access = FileTimeOfTicks(times.access);
  const FILETIME modification = FileTimeOfTicks(times.modification);
  ASSERT_TRUE(SetFileTime(file, &creation, &access, &modification)) << path;
  CloseHandle(file);
}

/// The names in `dir`, in order.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().u8string());
  }
  // A directory iterator promises no order. The sort goes by bytes, and expected lists have to be
  // written that way: an apostrophe comes before a dot, and a dot before letters.
  std::sort(names.begin(), names.end());
  return names;
}

/// The names in `dir` that start as a copy's folder's do.
std::vector<std::string> CopyFolders(const fs::path& dir) {
  std::vector<std::string> folders;
  for (const std::string& name : Names(dir)) {
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix. Files and names such as ".mirelta-notes" pass it too.
    if (name.rfind(".mirelta-", 0) == 0) folders.push_back(name);
  }
  return folders;
}

/// This process's user, as a string SID.
std::string UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = 0;
  std::string sid;
  char* text = nullptr;
  // The system puts the TOKEN_USER and the SID that it points to into the one buffer. A SID takes
  // at most 68 bytes, so 256 are enough. If a call fails, the result is empty.
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

/// Those whom the access list of `path` lets in, besides this user and the
/// system: their string SIDs ("none" where it has no list at all).
std::vector<std::string> OthersAllowedIn(const fs::path& path) {
  // The list that the call returns lies inside the descriptor. The descriptor alone is freed, and
  // not before the loop has read its last entry.
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    // A word instead of an empty list, so that a folder whose list cannot be read does not pass
    // for one that lets nobody else in.
    return {"unreadable"};
  }
  std::vector<std::string> others;
  // A missing list grants everyone full access, unlike an empty list, which grants nothing.
  if (acl == nullptr) others.push_back("none");
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    // Entries of other kinds, such as denials, are passed over, as they let nobody in.
    if (!GetAce(acl, i, &entry) || static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    char* text = nullptr;
    // SidStart is the first part of a SID of varying length that runs on to the end of the entry,
    // hence its address is what is converted.
    ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &text);
    const std::string sid = text != nullptr ? text : "?";
    LocalFree(text);
    // S-1-5-18 is the well-known SID of the local system account.
    if (sid != UserSid() && sid != "S-1-5-18") others.push_back(sid);
  }
  LocalFree(descriptor);
  return others;
}

/// Makes the folder `path` with the access list `sddl` (in the system's
/// string form), holding one file.
void MakeFolderWithFile(const fs::path& path, const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  // The access list is given at creation, so the folder does not first exist with the rights it
  // would inherit from its parent.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
  LocalFree(descriptor);
  ASSERT_TRUE(made) << path;
  std::ofstream(path / "inside.jpg", std::ios::binary) << "inside";
}

/// The copy tests: each makes its photos in a directory of its own and
/// makes it current.
class Win32PhotoCopyTest : public Win32PlatformTest {
 protected:
  /// Makes `name` a photo holding `bytes`, with kPhotoTimes.
  fs::path WritePhoto(const std::string& name, const std::string& bytes) {
    // Writing sets the times to now, so the old times are given afterwards. They lie long in the
    // past, so a later write to the photo shows in its modification time.
    const fs::path photo = dir_.WriteFile(name, bytes);
    SetTimes(photo, kPhotoTimes);
    return photo;
  }

  /// The copy of the photo `name` of the current directory, as a run makes
  /// it, with `times` set to the photo's times as they were just before.
  /// (Under Wine, the inspection itself moves the access time on.)
  std::unique_ptr<PhotoCopy> Copy(const std::string& name, FileTimes* times = nullptr) {
    // CopyPhoto is given what the inspection found, so that it can refuse a file that has changed
    // places since. Failures are noted with EXPECT, as ASSERT cannot be used in a function that
    // returns a value; callers have to check for null.
    PhotoFile file;
    const FileOutcome inspected = platform_->InspectPhoto(name, file);
    EXPECT_TRUE(inspected.ok()) << name << ": " << inspected.error;
    if (times != nullptr) *times = TimesOf(fs::u8path(name));
    FileOutcome outcome;
    std::unique_ptr<PhotoCopy> copy = platform_->CopyPhoto(name, file, outcome);
    EXPECT_NE(copy, nullptr) << name << ": " << outcome.error;
    return copy;
  }

  /// Has the output tool, started in the copy's folder, put a new file
  /// holding `text` in the copy's place, as the tool writes a photo; what
  /// it says: the folder that it ran in.
  std::string Rewrite(PhotoCopy& copy, const std::string& text) {
    // CollectProgramEnd hands over the end of whichever program finishes, so no other program may
    // be outstanding when this is called. The comparison of ids below checks it.
    const ProgramId id = platform_->StartProgramIn({kOutputTool, "rewrite", copy.Name(), text}, copy.Folder());
    const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
    if (!end) {
      ADD_FAILURE() << "no end of the output tool";
      return {};
    }
    EXPECT_EQ(end->id, id);
    EXPECT_EQ(end->exit_code, 0u) << end->output;
    return end->output;
  }

  /// Makes the copy of `name` that a run puts in place: written anew by the
  /// tool with `text`, and given the photo's attributes.
  std::unique_ptr<PhotoCopy> StampedCopy(const std::string& name, const std::string& text,
                                         FileTimes* times = nullptr) {
    std::unique_ptr<PhotoCopy> copy = Copy(name, times);
    if (copy == nullptr) return nullptr;
    // The tool replaces the copy with a new file, which has fresh times and attributes.
    // KeepAttributes therefore has to follow the rewriting; done before it, its work would be lost
    // with the old file.
    Rewrite(*copy, text);
    const FileOutcome kept = copy->KeepAttributes();
    EXPECT_TRUE(kept.ok()) << name << ": " << kept.error;
    return copy;
  }

  void SetUp() override { ASSERT_TRUE(SetCurrentDirectoryW(dir_.Path().c_str())); }
};

TEST_F(Win32PhotoCopyTest, ACopyLiesInAHiddenFolderOfTheRunsOwnBesideThePhotoWhichStaysAsItWas) {
  const fs::path photos = dir_.MakeDirectory("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5");
  const std::string name = "'10-03-27 14.05.09 Beach.JPG";
  // The zero byte and the CR LF would show a copy that goes through C strings or text mode. The
  // length 14 takes in the literal's closing zero, so the photo has 14 + 3145728 bytes.
  const std::string bytes = std::string("photo\0bytes\r\n", 14) + std::string(3 << 20, 'p');
  const fs::path photo = WritePhoto("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5/" + name, bytes);
  ASSERT_TRUE(SetCurrentDirectoryW(photos.c_str()));
  const std::optional<FileIdentity> identity = platform_->IdentifyFile(name);
  FileTimes before;
  std::unique_ptr<PhotoCopy> copy = Copy(name, &before);
  ASSERT_NE(copy, nullptr);

  const fs::path folder = fs::u8path(copy->Folder().path);
  const std::string folder_name = folder.filename().u8string();
  EXPECT_EQ(folder.parent_path(), photos);
  EXPECT_EQ(folder_name.substr(0, 9), ".mirelta-");
  // The prefix ".mirelta-" has 9 characters, and 16 lowercase hexadecimal digits follow it, which
  // the search from position 9 checks.
  EXPECT_EQ(folder_name.size(), 9u + 16u);
  EXPECT_EQ(folder_name.find_first_not_of("0123456789abcdef", 9), std::string::npos) << folder_name;
  EXPECT_THAT(Names(photos), ElementsAreArray({name, folder_name}));
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_THAT(OthersAllowedIn(folder), IsEmpty()) << "nobody else may enter it";

  // The copy does not carry the photo's own name, with its blanks and apostrophe, but a fixed one;
  // the extension keeps its capitals.
  EXPECT_EQ(copy->Name(), "photo.JPG");
  EXPECT_THAT(Names(folder), ElementsAreArray({copy->Name()}));
  EXPECT_EQ(ReadFile(folder / copy->Name()), bytes);
  std::string read;
  ASSERT_TRUE(copy->ReadPhoto(read).ok());
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(copy->ReadCopy(read).ok());
  EXPECT_EQ(read, bytes);

  // The access time is not looked at: under Wine, reading moves it on.
  const FileTimes times = TimesOf(photo);
  EXPECT_EQ(times.modification, before.modification);
  EXPECT_EQ(times.creation, before.creation);
  EXPECT_EQ(ReadFile(photo), bytes);
  // The same identity as before shows that the photo is still the same file, not a new one with
  // equal bytes.
  EXPECT_EQ(platform_->IdentifyFile(name), identity);

  // The object owns the copy and its folder: destroying it removes both, also when the copy was
  // not put in place.
  copy.reset();
  EXPECT_THAT(Names(photos), ElementsAreArray({name})) << "the copy and its folder went with it";
  EXPECT_EQ(ReadFile(photo), bytes);
}

TEST_F(Win32PhotoCopyTest, TheCopysNameKeepsAShortPlainExtensionAlone) {
  // An extension of 8 letters is kept and one of 9 is dropped, as is one with a blank, a hyphen or
  // a letter outside ASCII. Of two extensions the last one counts.
  const struct {
    const char* photo;
    const char* copy;
  } cases[] = {
      {"'10-03-27 14.05.09.jpg", "photo.jpg"},
      {"x.tar.JPEG", "photo.JPEG"},
      {"x.abcdefgh", "photo.abcdefgh"},
      {"no extension", "photo"},
      {"x.abcdefghi", "photo"},
      {"x.j pg", "photo"},
      {"x.j-g", "photo"},
      {"x.\xc3\xa9jpg", "photo"},
  };
  for (const auto& c : cases) {
    // Each photo holds its own name as its bytes, so a copy made of the wrong photo would show.
    WritePhoto(c.photo, c.photo);
    const std::unique_ptr<PhotoCopy> copy = Copy(c.photo);
    ASSERT_NE(copy, nullptr) << c.photo;
    EXPECT_EQ(copy->Name(), c.copy) << c.photo;
    EXPECT_EQ(ReadFile(fs::u8path(copy->Folder().path) / fs::u8path(copy->Name())), c.photo);
  }
}

TEST_F(Win32PhotoCopyTest, NoCopyIsMadeOfAPhotoThatIsNoLongerTheFileInspected) {
  WritePhoto("photo.jpg", "photo");
  WritePhoto("other.jpg", "other");
  PhotoFile inspected;
  // The inspection is made once and used for both cases. They run in this order in the same
  // directory: the first puts other.jpg in the photo's place, the second deletes what then lies
  // there.
  ASSERT_TRUE(platform_->InspectPhoto("photo.jpg", inspected).ok());
  const struct {
    const char* change;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"replaced by another file",
       [] { ASSERT_TRUE(MoveFileExW(L"other.jpg", L"photo.jpg", MOVEFILE_REPLACE_EXISTING)); },
       "it was replaced by another file meanwhile"},
      {"gone", [] { ASSERT_TRUE(DeleteFileW(L"photo.jpg")); }, SystemMessage(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    c.make();
    FileOutcome outcome;
    EXPECT_EQ(platform_->CopyPhoto("photo.jpg", inspected, outcome), nullptr) << c.change;
    EXPECT_EQ(outcome.error, c.error) << c.change;
    // A refused copy has to leave no folder behind, as there is no object to remove it later.
    EXPECT_THAT(CopyFolders(dir_.Path()), IsEmpty()) << c.change;
  }
}

TEST_F(Win32PhotoCopyTest, TheToolRunsInTheCopysFolderAndWhatItWritesThereIsTheCopy) {
  const fs::path photos = dir_.MakeDirectory("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5");
  const fs::path photo = WritePhoto("photos \xc5\xbdlt\xc3\xbd \xe6\x97\xa5/x.jpg", "original");
  ASSERT_TRUE(SetCurrentDirectoryW(photos.c_str()));
  const std::unique_ptr<PhotoCopy> copy = Copy("x.jpg");
  ASSERT_NE(copy, nullptr);

  // The tool prints its current directory, which has to be the copy's folder, written the same way
  // and without a closing backslash.
  EXPECT_EQ(Rewrite(*copy, "stamped"), copy->Folder().path + "\n");
  std::string read;
  // The tool has put a new file in the copy's place, so ReadCopy has to read what now lies under
  // the name and not the file that was first made there.
  ASSERT_TRUE(copy->ReadCopy(read).ok());
  EXPECT_EQ(read, "stamped");
  ASSERT_TRUE(copy->ReadPhoto(read).ok());
  EXPECT_EQ(read, "original");
  EXPECT_EQ(ReadFile(photo), "original");
  EXPECT_EQ(CurrentDirectoryPath(), photos.u8string()) << "the run's own directory stays";
}

TEST_F(Win32PhotoCopyTest, PutInPlaceGivesEachPhotoItsCopysBytesWithThePhotosAttributesAndTimes) {
  const struct {
    const char* name;
    DWORD attributes;
  } photos[] = {
      {"plain.jpg", FILE_ATTRIBUTE_ARCHIVE},
      {"hidden.jpg", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {"system.jpg", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  // The objects own the copies, and `placing` borrows them in the same order. The results come
  // back in that order too, which lets one index serve all the lists.
  std::vector<std::unique_ptr<PhotoCopy>> copies;
  std::vector<PhotoCopy*> placing;
  std::vector<DWORD> attributes;
  std::vector<FileTimes> times(std::size(photos));
  for (const auto& photo : photos) {
    const fs::path path = WritePhoto(photo.name, std::string("original ") + photo.name);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), photo.attributes));
    // What the file system keeps of them.
    attributes.push_back(GetFileAttributesW(path.c_str()));
    // The number of copies made so far is the index of this photo, as the call is evaluated before
    // its result is appended. The list of times has its full size from the start, so the address
    // stays valid.
    copies.push_back(StampedCopy(photo.name, std::string("stamped ") + photo.name, &times[copies.size()]));
    ASSERT_NE(copies.back(), nullptr);
    placing.push_back(copies.back().get());
  }

  const std::vector<PlacedCopy> placed = platform_->PutInPlace(placing);
  ASSERT_EQ(placed.size(), std::size(photos));
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const fs::path path = dir_.Path() / photos[i].name;
    EXPECT_TRUE(placed[i].outcome.ok()) << photos[i].name << ": " << placed[i].outcome.error;
    EXPECT_FALSE(placed[i].changed_meanwhile) << photos[i].name;
    // The times before the bytes: reading may move the access time on.
    const FileTimes placed_times = TimesOf(path);
    // Compared with the time read just before copying and not with the constant, since the
    // inspection may already have moved the access time on.
    EXPECT_EQ(placed_times.access, times[i].access) << photos[i].name;
    EXPECT_EQ(placed_times.modification, kPhotoTimes.modification) << photos[i].name;
    EXPECT_EQ(placed_times.creation, times[i].creation) << photos[i].name;
    EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes[i]) << photos[i].name;
    EXPECT_EQ(ReadFile(path), std::string("stamped ") + photos[i].name);
    // The photo's name now leads to the copy's own file: the copy was moved there, and its bytes
    // were not written into the old photo.
    EXPECT_EQ(copies[i]->CopyIdentity(), platform_->IdentifyFile(photos[i].name)) << photos[i].name;
  }
  copies.clear();
  EXPECT_THAT(Names(dir_.Path()), ElementsAreArray({"hidden.jpg", "plain.jpg", "system.jpg"}))
      << "each folder went with its copy";
}

TEST_F(Win32PhotoCopyTest, APhotoChangedSinceItsCopyWasMadeIsLeftAsItWas) {
  // Each case changes one sign that a photo is the same while others stay equal. "changed!" has 8
  // bytes like "original", so the size does not give away the first change, but the modification
  // time does.
  const struct {
    const char* change;
    std::function<void(const fs::path&)> make;
    /// What the photo holds then; nothing where it is gone.
    std::optional<std::string> after;
  } cases[] = {
      {"written anew", [](const fs::path& photo) { std::ofstream(photo, std::ios::binary) << "changed!"; },
       "changed!"},
      {"grown, at its old time",
       [](const fs::path& photo) {
         std::ofstream(photo, std::ios::binary | std::ios::app) << " and more";
         // The old time is put back, so that the size tells, which has grown from 8 to 17 bytes.
         SetTimes(photo, kPhotoTimes);
       },
       "original and more"},
      {"given a second name",
       [](const fs::path& photo) {
         // Contents, size and modification time stay as they were; the count of names goes from 1
         // to 2.
         ASSERT_TRUE(CreateHardLinkW((photo.parent_path() / "second name.jpg").c_str(), photo.c_str(), nullptr));
       },
       "original"},
      {"replaced by another file of the same size and times",
       [](const fs::path& photo) {
         const fs::path other = photo.parent_path() / "other.jpg";
         std::ofstream(other, std::ios::binary) << "original";
         SetTimes(other, kPhotoTimes);
         // The old photo is moved aside and not deleted, so both files exist at once and have
         // different identities. With size and set times equal, the identity is what tells.
         ASSERT_TRUE(MoveFileExW(photo.c_str(), (photo.parent_path() / "moved away.jpg").c_str(), 0));
         ASSERT_TRUE(MoveFileExW(other.c_str(), photo.c_str(), 0));
       },
       "original"},
      // Gone once the copy lets go of it.
      {"removed", [](const fs::path& photo) { ASSERT_TRUE(DeleteFileW(photo.c_str())); }, std::nullopt},
  };
  int round = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir_.MakeDirectory("case " + std::to_string(++round));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    // WritePhoto takes a path within dir_, while the copies below are made by a name in the
    // current directory, which is this case's folder.
    const fs::path photo = WritePhoto(folder.filename().u8string() + "/photo.jpg", "original");
    const fs::path unchanged = WritePhoto(folder.filename().u8string() + "/unchanged.jpg", "original");
    std::unique_ptr<PhotoCopy> copy = StampedCopy("photo.jpg", "stamped");
    std::unique_ptr<PhotoCopy> unchanged_copy = StampedCopy("unchanged.jpg", "stamped");
    ASSERT_TRUE(copy && unchanged_copy) << c.change;
    c.make(photo);
    // A removed photo that the copy holds open looks as it was under Wine
    // until its last handle goes, which the placing does.
    if (c.after) {
      EXPECT_TRUE(copy->PhotoChanged()) << c.change;
    }
    EXPECT_FALSE(unchanged_copy->PhotoChanged()) << c.change;

    // Both copies go in one call: the refusal of the first must not keep the second from its
    // place.
    const std::vector<PlacedCopy> placed = platform_->PutInPlace({copy.get(), unchanged_copy.get()});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_TRUE(placed[0].changed_meanwhile) << c.change;
    EXPECT_EQ(placed[0].outcome.error, "it was changed by another program meanwhile") << c.change;
    EXPECT_TRUE(placed[1].outcome.ok()) << c.change << ": " << placed[1].outcome.error;
    EXPECT_FALSE(placed[1].changed_meanwhile) << c.change;
    // A deleted file may keep its name until its last handle is closed. The copies are let go
    // before the directory is looked at, which also takes their folders away.
    copy.reset();
    unchanged_copy.reset();
    EXPECT_EQ(fs::exists(photo), c.after.has_value()) << c.change;
    if (c.after) {
      EXPECT_EQ(ReadFile(photo), *c.after) << c.change;
    }
    EXPECT_EQ(ReadFile(unchanged), "stamped") << c.change;
    EXPECT_THAT(CopyFolders(folder), IsEmpty()) << c.change;
  }
}

TEST_F(Win32PhotoCopyTest, APhotoThatCannotBeReplacedIsLeftAsItWasWithTheSystemsReason) {
  const struct {
    const char* obstacle;
    std::function<HANDLE(const fs::path&)> make;
  } cases[] = {
      // Another program holds it open, sharing no deletion.
      {"held",
       [](const fs::path& photo) {
         // Made after the copy and kept open during the placing. It shares reading but not
         // deletion, so the photo can be neither replaced nor renamed meanwhile.
         return CreateFileW(photo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
       }},
      // Read-only from the start: its copy is read-only too, and still goes.
      {"read-only",
       [](const fs::path&) { return INVALID_HANDLE_VALUE; }},
  };
  int round = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir_.MakeDirectory("case " + std::to_string(++round));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    const fs::path photo = WritePhoto(folder.filename().u8string() + "/photo.jpg", "original");
    // Set here, after the photo is written and before it is copied, so that the copy takes the
    // attribute on. The case's own function has nothing left to do and returns the value that
    // stands for no handle.
    if (std::string(c.obstacle) == "read-only") {
      ASSERT_TRUE(SetFileAttributesW(photo.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    std::unique_ptr<PhotoCopy> copy = StampedCopy("photo.jpg", "stamped");
    ASSERT_NE(copy, nullptr) << c.obstacle;
    const HANDLE held = c.make(photo);

    const std::vector<PlacedCopy> placed = platform_->PutInPlace({copy.get()});
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_EQ(placed.size(), 1u);
    // Which of the three errors comes depends on the obstacle and on how the system refuses the
    // replacement, so any of them will do.
    EXPECT_THAT(placed[0].outcome.error,
                ::testing::AnyOf(SystemMessage(ERROR_SHARING_VIOLATION), SystemMessage(ERROR_ACCESS_DENIED),
                                 SystemMessage(ERROR_UNABLE_TO_REMOVE_REPLACED)))
        << c.obstacle;
    EXPECT_FALSE(placed[0].changed_meanwhile) << c.obstacle;
    EXPECT_EQ(ReadFile(photo), "original") << c.obstacle;
    copy.reset();
    EXPECT_THAT(CopyFolders(folder), IsEmpty()) << c.obstacle;
    // A read-only file resists deletion, so the attribute is cleared before the temporary
    // directory is cleaned up.
    SetFileAttributesW(photo.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Win32PhotoCopyTest, LeftFoldersOfInterruptedRunsGoAndNothingElseDoes) {
  WritePhoto("left.jpg", "left");
  WritePhoto("live.jpg", "live");
  ASSERT_TRUE(SetFileAttributesW(L"left.jpg", FILE_ATTRIBUTE_READONLY));
  // The program ends itself without running destructors, which leaves a real folder behind. Its
  // exit frees the handles it held on it, and that tells the folder from the one of a live run.
  const ProgramResult interrupted = testing::RunProgram({kInterruptedRun, "left.jpg"});
  ASSERT_EQ(interrupted.exit_status, 0u) << interrupted.standard_error;
  const fs::path left = fs::u8path(interrupted.standard_output.substr(0, interrupted.standard_output.find('\n')));
  ASSERT_THAT(Names(left), ElementsAreArray({"photo.jpg"})) << left;
  EXPECT_NE(GetFileAttributesW((left / "photo.jpg").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // A second file, as a tool stopped halfway would leave it: the clearing has to take the whole
  // folder, not just the copy under its known name.
  std::ofstream(left / "photo.jpg.new", std::ios::binary) << "what the tool left";

  std::unique_ptr<PhotoCopy> live = Copy("live.jpg");
  ASSERT_NE(live, nullptr);
  const std::string live_folder = fs::u8path(live->Folder().path).filename().u8string();
  // Others may enter it; its name is not one that a run gives; it is a file.
  MakeFolderWithFile(dir_.Path() / ".mirelta-00000000000000ff", "D:P(A;OICI;FA;;;WD)");
  // Both strings give a protected list with one entry of full access that files and folders inside
  // inherit. WD stands for everyone, so the first folder has the right name and the wrong rights;
  // this one has this user's rights and the wrong name.
  MakeFolderWithFile(dir_.Path() / ".mirelta-notes", "D:P(A;OICI;FA;;;" + UserSid() + ")");
  dir_.WriteFile(".mirelta-00000000000000fe", "a file");

  platform_->RemoveLeftFolders();

  std::vector<std::string> kept = {".mirelta-00000000000000fe", ".mirelta-00000000000000ff", ".mirelta-notes",
                                   live_folder};
  // The live folder's name has random-looking digits, so its place among the others is not known
  // beforehand and the list is sorted as Names sorts.
  std::sort(kept.begin(), kept.end());
  EXPECT_THAT(CopyFolders(dir_.Path()), ElementsAreArray(kept)) << left << " went";
  EXPECT_EQ(ReadFile(dir_.Path() / ".mirelta-00000000000000ff" / "inside.jpg"), "inside");
  EXPECT_EQ(ReadFile(dir_.Path() / ".mirelta-notes" / "inside.jpg"), "inside");
  // The interrupted run's photo shared its attributes with the leftover copy, yet the photo itself
  // keeps its bytes and stays read-only.
  EXPECT_EQ(ReadFile(dir_.Path() / "left.jpg"), "left");
  EXPECT_NE(GetFileAttributesW(L"left.jpg") & FILE_ATTRIBUTE_READONLY, 0u);

  // The live run's copy is whole, and takes its photo's place.
  EXPECT_EQ(ReadFile(fs::u8path(live->Folder().path) / live->Name()), "live");
  Rewrite(*live, "stamped");
  ASSERT_TRUE(live->KeepAttributes().ok());
  const std::vector<PlacedCopy> placed = platform_->PutInPlace({live.get()});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].outcome.ok()) << placed[0].outcome.error;
  EXPECT_EQ(ReadFile(dir_.Path() / "live.jpg"), "stamped");
  live.reset();
  kept.erase(std::find(kept.begin(), kept.end(), live_folder));
  EXPECT_THAT(CopyFolders(dir_.Path()), ElementsAreArray(kept));
  SetFileAttributesW(L"left.jpg", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32PhotoCopyTest, APhotoReachedThroughALinkIsWrittenBesideItsTargetAndTheLinkStays) {
  // Made by tests/win32/make_link_tree.sh: copies/photos/linked.jpg ->
  // copies/store/photo.jpg. (Wine shows a link to a file as that file.)
  const fs::path copies = fs::u8path(TestProgramDirectory() + "link-tree\\copies");
  ASSERT_TRUE(SetCurrentDirectoryW((copies / "photos").c_str()))
      << "the link tree is made by the test fixture link_tree";
  // The link tree lies outside the temporary directory and outlives the test, so the target is
  // given its first content anew on each run.
  std::ofstream(copies / "store" / "photo.jpg", std::ios::binary) << "target";

  std::unique_ptr<PhotoCopy> copy = Copy("linked.jpg");
  ASSERT_NE(copy, nullptr);
  // The photo is reached through photos, but the copy's folder has to lie in store, beside the
  // file that will be replaced.
  EXPECT_EQ(fs::u8path(copy->Folder().path).parent_path(), copies / "store");
  Rewrite(*copy, "stamped through the link");
  ASSERT_TRUE(copy->KeepAttributes().ok());
  const std::vector<PlacedCopy> placed = platform_->PutInPlace({copy.get()});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].outcome.ok()) << placed[0].outcome.error;
  copy.reset();

  EXPECT_EQ(ReadFile(copies / "store" / "photo.jpg"), "stamped through the link");
  EXPECT_THAT(Names(copies / "store"), ElementsAreArray({"photo.jpg"}));
  // The link leads to the stamped target still: it is no file of its own.
  EXPECT_EQ(platform_->IdentifyFile("linked.jpg"), platform_->IdentifyFile("..\\store\\photo.jpg"));
  // The first entry is the link that the next test uses. It belongs to the tree, and its dot sorts
  // it before linked.jpg.
  EXPECT_THAT(Names(copies / "photos"), ElementsAreArray({".mirelta-0123456789abcdef", "linked.jpg"}));
}

TEST_F(Win32PhotoCopyTest, ALinkByTheNameOfACopysFolderIsLeftAndSoIsWhereItLeads) {
  // Made by tests/win32/make_link_tree.sh: copies/photos/.mirelta-0123456789abcdef
  // -> copies/elsewhere, which holds kept.jpg.
  const fs::path copies = fs::u8path(TestProgramDirectory() + "link-tree\\copies");
  ASSERT_TRUE(SetCurrentDirectoryW((copies / "photos").c_str()))
      << "the link tree is made by the test fixture link_tree";
  // These attributes are those of the link itself, not of the directory it leads to. The same
  // question after the clearing shows that the link has stayed a link.
  ASSERT_NE(GetFileAttributesW(L".mirelta-0123456789abcdef") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  platform_->RemoveLeftFolders();

  EXPECT_NE(GetFileAttributesW(L".mirelta-0123456789abcdef") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_THAT(Names(copies / "elsewhere"), ElementsAreArray({"kept.jpg"}));
}

TEST_F(Win32PlatformTest, PathsInTheLogHaveTheirControlCharactersEscapedAndTheirBackslashesKept) {
  // Each byte of an escaped character becomes a backslash and three octal digits: U+0085 is C2 85
  // in UTF-8 and is shown as \302\205. Printable letters such as Ž stay as they are. Literals are
  // split where a digit would otherwise be read as part of the hexadecimal escape.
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
    // A relative name and a full path have to give the same form: the full path, with one
    // backslash at its end.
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
  // A tool that would run well: were it taken from the search path or the current directory, the
  // last check would see exit code 0 and not 127.
  fs::copy_file(fs::u8path(kFakeTool), elsewhere / "exiv2.exe");
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.u8string().c_str()));
  const ScopedEnvironment path("PATH", elsewhere.u8string());
  EXPECT_EQ(LocateMetadataTool(*platform_), TestProgramDirectory() + "exiv2.exe");
  EXPECT_EQ(Run(LocateMetadataTool(*platform_), "'x.jpg"), 127u);
}

TEST_F(Win32PlatformTest, TheCurrentDirectoryEndsInOneBackslash) {
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.Path().u8string().c_str()));
  EXPECT_EQ(platform_->CurrentDirectory(), dir_.Path().u8string() + "\\");
  // The root already ends in a backslash, and a second one must not be added.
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
  // A failed entry leaves the current directory alone, so no LeaveDirectory belongs to it.
  const EnterResult missing = platform_->EnterDirectory("no such directory");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, SystemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CurrentDirectoryPath(), (dir_.Path() / "a").u8string());
}

TEST_F(Win32PlatformTest, ADirectoryAlreadyBeingWalkedIsNotEnteredAgain) {
  dir_.MakeDirectory("a");
  // Neither directory is left before the loop, so both count as being walked: the full path leads
  // back to the outer one, and "." to the inner one.
  ASSERT_TRUE(platform_->EnterDirectory(dir_.Path().u8string()));
  ASSERT_TRUE(platform_->EnterDirectory("a"));
  // The same directories by other names: the way a link back would lead.
  for (const std::string& again : {dir_.Path().u8string(), std::string(".")}) {
    const EnterResult entered = platform_->EnterDirectory(again);
    EXPECT_FALSE(entered) << again;
    // The empty error tells this refusal from a real failure, such as a missing directory, which
    // comes with the system's message.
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
  // The listing starts before its first entry, so Next has to be called before Name or the other
  // questions. A null pointer would mean that the directory could not be read.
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
  // On Windows the attributes decide what is hidden; a leading dot does not.
  EXPECT_FALSE(platform_->IsHiddenName(".looks-hidden-on-posix"));
}

}  // namespace
}  // namespace mirelta
