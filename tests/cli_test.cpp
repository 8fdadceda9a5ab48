// mirelta-cli end to end: its standard output, standard error and exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/tool_stamper.h"
#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_character_locale.h"
#include "support/scoped_temp_dir.h"
#include "support/steered_fake_tool.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::ChildProcess;
using testing::HeldToolRuns;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::WaitForToolRuns;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedCharacterLocale;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SteerFakeTool;
using testing::Steering;

constexpr const char* kPhoto1 = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kPhoto2 = "'11-04-28 15.06.10.JPG";

/// The fixture's tree: two photos in a/ and a/b/, and a name that is not valid.
class CliTest : public testing::CliFixture {
 protected:
  CliTest() {
    tree_.WritePhoto(std::string("a/") + kPhoto1);
    tree_.WritePhoto(std::string("a/b/") + kPhoto2);
    tree_.WritePhoto("a/b/'10-13-27 14.05.09.jpg");
  }
};

TEST_F(CliTest, PrintsExactlyTheProgressLogAndASummary) {
  const ProgramResult result = Run({(tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\n" + Dir("a") + "\n\t" + kPhoto1 + "\n");
  EXPECT_EQ(result.standard_error, "mirelta-cli: 2 photos stamped, 0 already dated, 0 failed, in 2 directories\n")
      << "the tool's messages for photos that end well are not shown";
  EXPECT_EQ(ReadFakeToolLog(log_).size(), 2u);
}

TEST_F(CliTest, ToolMessagesShowsEachLineOfTheToolNamingItsPhoto) {
  const ScopedEnvironment message("MIRELTA_FAKE_MESSAGE", "Warning: first\n\n  second\n");
  const ProgramResult result = Run({"--tool-messages", (tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\n" + Dir("a") + "\n\t" + kPhoto1 + "\n");
  std::string messages;
  for (const std::string& photo : {Dir("a/b") + kPhoto2, Dir("a") + kPhoto1}) {
    messages += photo + ": Warning: first\n" + photo + ":   second\n" + photo + ": fake exiv2 output\n";
  }
  EXPECT_EQ(result.standard_error,
            messages + "mirelta-cli: 2 photos stamped, 0 already dated, 0 failed, in 2 directories\n");
}

TEST_F(CliTest, ARelativeStartDirectoryIsReportedByItsFullPath) {
  fs::current_path(tree_.Path());
  const ProgramResult result = Run({"a/b"});
  fs::current_path("/");
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\n");
}

TEST_F(CliTest, ExitsWithOneWhenAToolRunFails) {
  const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", "3");
  const ProgramResult result = Run({(tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output, HasSubstr(std::string("\t") + kPhoto1 + "\t - Error #3\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 2 failed"));
}

TEST_F(CliTest, AFailedPhotosLineCarriesTheToolsReasonWhichStaysOffStandardError) {
  const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", "3");
  const ScopedEnvironment message("MIRELTA_FAKE_MESSAGE",
                                  "Warning: Failed to decode XMP metadata.\n"
                                  "exiv2: \x1b]0;owned\a cannot write\tit\n"
                                  "a second line\n");
  const ProgramResult result = Run({(tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 1);
  const std::string reason = "\t - Error #3: exiv2: \\033]0;owned\\a cannot write\\tit\n";
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + reason + Dir("a") + "\n\t" + kPhoto1 + reason);
  EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 2 failed, in 2 directories\n");

  // Asked for, all of it goes to standard error, each line naming its photo.
  const ProgramResult shown = Run({"--tool-messages", (tree_.Path() / "a/b").string()});
  const std::string photo = Dir("a/b") + kPhoto2 + ": ";
  EXPECT_EQ(shown.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + reason);
  EXPECT_EQ(shown.standard_error, photo + "Warning: Failed to decode XMP metadata.\n" + photo +
                                      "exiv2: \\033]0;owned\\a cannot write\\tit\n" + photo + "a second line\n" +
                                      "mirelta-cli: 0 photos stamped, 0 already dated, 1 failed, in 1 directory\n");
}

TEST_F(CliTest, WithoutTheToolItSaysOnceWhereItLookedAndEveryPhotoFails) {
  fs::remove(install_.Path() / "bin/exiv2");
  const ScopedTempDir empty_path;
  const ScopedEnvironment path("PATH", empty_path.Path().string());
  const ProgramResult result = Run({(tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\t - Error #127\n" + Dir("a") + "\n\t" + kPhoto1 +
                                        "\t - Error #127\n");
  const std::string missing = "mirelta-cli: exiv2 was not found: looked for " +
                              (install_.Path() / "bin/exiv2").string() + " and in the directories of PATH\n";
  EXPECT_THAT(result.standard_error, StartsWith(missing));
  EXPECT_EQ(result.standard_error.find("not found", missing.size()), std::string::npos) << "said once";

  // Found on the search path, nothing is said.
  const ScopedEnvironment tool_path("PATH", fs::path(MIRELTA_FAKE_TOOL).parent_path().string());
  const ProgramResult found = Run({(tree_.Path() / "a").string()});
  EXPECT_EQ(found.exit_status, 0);
  EXPECT_THAT(found.standard_error, ::testing::Not(HasSubstr("not found")));
}

TEST_F(CliTest, ATreeDeeperThanTheDescriptorLimitIsWalkedToItsEnd) {
  std::string deep = "deep";
  for (int level = 0; level < 300; ++level) deep += "/d";
  tree_.WritePhoto(deep + "/" + kPhoto1);
  const ProgramResult result = RunProgram(
      {"/bin/sh", "-c", "ulimit -S -n 64 && exec \"$0\" -n \"$1\"", cli_.string(), (tree_.Path() / "deep").string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, Dir(deep) + "\n\t" + kPhoto1 + "\t2010:03:27 14:05:09\n");
}

TEST_F(CliTest, ALogThatCannotBeWrittenIsAFailure) {
  const ProgramResult result =
      RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", cli_.string(), (tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_error, HasSubstr("cannot write the progress log"));
}

TEST_F(CliTest, ATreeWithoutValidPhotosSucceedsSilently) {
  tree_.MakeDirectory("empty");
  const ProgramResult empty = Run({(tree_.Path() / "empty").string()});
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_THAT(empty.standard_output, IsEmpty());
  EXPECT_THAT(empty.standard_error, HasSubstr("0 photos stamped, 0 already dated, 0 failed, in 0 directories"));
}

TEST_F(CliTest, ADryRunListsTheStampsAndRunsNoTool) {
  for (const std::string option : {"--dry-run", "-n"}) {
    const ProgramResult result = Run({option, (tree_.Path() / "a").string()});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\t2011:04:28 15:06:10\n" +
                                          Dir("a") + "\n\t" + kPhoto1 + "\t2010:03:27 14:05:09\n");
    EXPECT_THAT(result.standard_error, HasSubstr("2 photos"));
  }
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(CliTest, UsageErrorsAndDirectoriesThatCannotBeEnteredExitWithTwo) {
  const fs::path file = tree_.WriteFile("file.txt");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "missing DIRECTORY"},
      {{"--frobnicate", tree_.Path().string()}, "unknown option '--frobnicate'"},
      {{tree_.Path().string(), tree_.Path().string()}, "one DIRECTORY only"},
      {{(tree_.Path() / "gone").string()}, "cannot enter directory '" + (tree_.Path() / "gone").string() + "': No such file or directory"},
      {{file.string()}, "cannot enter directory '" + file.string() + "': Not a directory"},
      {{""}, "DIRECTORY is empty"},
      {{"--jobs"}, "option '--jobs' needs a number"},
      {{tree_.Path().string(), "-j"}, "option '-j' needs a number"},
      {{"-j", "-1", tree_.Path().string()}, "the number of jobs must be a whole number from 0, not '-1'"},
      {{"--jobs=two", tree_.Path().string()}, "the number of jobs must be a whole number from 0, not 'two'"},
      {{"-j2.5", tree_.Path().string()}, "the number of jobs must be a whole number from 0, not '2.5'"},
      {{"--jobs=", tree_.Path().string()}, "the number of jobs must be a whole number from 0, not ''"},
      {{"-j", "99999999999", tree_.Path().string()}, "the number of jobs must be a whole number from 0, not '99999999999'"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << c.message;
    EXPECT_THAT(result.standard_error, HasSubstr("mirelta-cli: " + c.message));
    EXPECT_THAT(result.standard_output, IsEmpty());
  }
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(CliTest, ADoubleDashEndsTheOptions) {
  tree_.MakeDirectory("-n");
  fs::current_path(tree_.Path());
  const ProgramResult result = Run({"--", "-n"});
  fs::current_path("/");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, IsEmpty());
  EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped"));
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.standard_output, StartsWith("Usage: mirelta-cli [--dry-run] [--jobs N] [--rewrite] [--offset OFFSET]\n"));
  EXPECT_THAT(help.standard_output, HasSubstr("-j, --jobs N"));
  EXPECT_THAT(help.standard_output, HasSubstr("'10-03-27 14.05.09 Beach.jpg"));
  EXPECT_THAT(help.standard_output, HasSubstr("Exit status:"));
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.standard_output, StartsWith("mirelta-cli "));
}

TEST_F(CliTest, ASignalFinishesThePhotoBeingWrittenThenEndsTheWalk) {
  const struct {
    int signal_number;
    int exit_status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    fs::remove(log_);
    const HeldToolRuns held;
    // The first case dates the first photo; the second one writes it again.
    ChildProcess cli({cli_.string(), "--rewrite", (tree_.Path() / "a").string()});
    ASSERT_TRUE(WaitForToolRuns(log_, 1));
    // As a terminal does for Ctrl-C: the signal goes to the foreground job;
    // the tool, in a group of its own, never sees it.
    cli.SignalGroup(c.signal_number);
    held.Release();
    const ProgramResult result = cli.Wait();

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\n");
    const auto runs = ReadFakeToolLog(log_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].finished) << "the tool was not cut short";
    EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed, in 1 directory"));
  }
}

TEST_F(CliTest, NamesWithControlCharactersAreShownEscapedOnePhotoALine) {
  const std::string directory = "c/tab\there";
  const std::string photo = "'10-03-27 14.05.09 \x1b]0;owned\a\n\t - Error #1.jpg";
  tree_.WritePhoto(directory + "/" + photo);
  const std::string header = Dir("c") + "tab\\there/\n";
  const std::string shown = "\t'10-03-27 14.05.09 \\033]0;owned\\a\\n\\t - Error #1.jpg";

  const ProgramResult dry = Run({"-n", (tree_.Path() / "c").string()});
  EXPECT_EQ(dry.standard_output, header + shown + "\t2010:03:27 14:05:09\n");
  const ProgramResult run = Run({(tree_.Path() / "c").string()});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, header + shown + "\n");
  // The tool is given the photo's copy, under a name of the run's own.
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments.back(), "photo.jpg");
  EXPECT_EQ(fs::path(runs[0].working_directory).parent_path(), tree_.Path() / directory);
}

TEST_F(CliTest, AToolsMessagesThatQuoteANameCannotDriveTheTerminal) {
  // The title sequence, a screen clear and the C1 control CSI.
  const std::string photo = "'10-03-27 14.05.09 \x1b]0;owned\a\x1b[2J \xc2\x9b" "31m.jpg";
  tree_.WritePhoto("m/" + photo);
  // The tool never sees the photo's name; its messages may quote any name.
  const ScopedEnvironment message("MIRELTA_FAKE_MESSAGE", photo + ": fake message\n");
  const ProgramResult result = Run({"--tool-messages", (tree_.Path() / "m").string()});
  EXPECT_EQ(result.exit_status, 0);
  const std::string shown = "'10-03-27 14.05.09 \\033]0;owned\\a\\033[2J \\302\\23331m.jpg";
  EXPECT_THAT(result.standard_error, HasSubstr(Dir("m") + shown + ": " + shown + ": fake message\n"));
  EXPECT_EQ(result.standard_output, Dir("m") + "\n\t" + shown + "\n");
  for (const std::string& raw : {std::string("\x1b"), std::string("\a"), std::string("\xc2\x9b")}) {
    EXPECT_EQ(result.standard_error.find(raw), std::string::npos);
    EXPECT_EQ(result.standard_output.find(raw), std::string::npos);
  }
}

TEST_F(CliTest, AToolIsDoneWhenItExitsThoughAHelperItLeftHoldsItsOutput) {
  const ScopedEnvironment helper("MIRELTA_FAKE_HELPER_MS", "30000");
  const ProgramResult result = Run({"--tool-messages", (tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_error, HasSubstr("2 photos stamped, 0 already dated, 0 failed"));
  EXPECT_THAT(result.standard_error, HasSubstr("fake exiv2 output"));
  // Each helper outlives the whole run: nothing waited for it.
  const std::string records = ReadFile(log_);
  int helpers = 0;
  for (std::size_t at = records.find(std::string("helper\0", 7)); at != std::string::npos;
       at = records.find(std::string("helper\0", 7), at + 1)) {
    const pid_t pid = std::stoi(records.substr(at + 7));
    EXPECT_EQ(kill(pid, 0), 0) << "helper " << pid << " is still there";
    kill(pid, SIGKILL);
    ++helpers;
  }
  EXPECT_EQ(helpers, 2);
}

TEST_F(CliTest, TwoNamesOfOneFileAreNeverWrittenAtOnce) {
  // The same photo by a second name, the user's own symbolic link; a link
  // to their directory is not walked again.
  tree_.WritePhoto(std::string("s/d/") + kPhoto1);
  fs::create_symlink(kPhoto1, tree_.Path() / "s/d" / kPhoto2);
  fs::create_directory_symlink("d", tree_.Path() / "s/e");
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "100");

  const ProgramResult one = Run({"-j1", (tree_.Path() / "s").string()});
  fs::remove(log_);
  const ProgramResult four = Run({"-j4", (tree_.Path() / "s").string()});
  EXPECT_EQ(four.exit_status, 0);
  EXPECT_EQ(four.standard_output, one.standard_output);

  // Replays the runs' starts and ends; a start may not find its file in use.
  const std::string records = ReadFile(log_);
  std::vector<std::string> fields;
  for (std::size_t at = 0, end; (end = records.find('\0', at)) != std::string::npos; at = end + 1) {
    fields.push_back(records.substr(at, end - at));
  }
  std::vector<std::string> writing;  // the names of the runs under way
  int runs = 0;
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i] == "run") {
      EXPECT_THAT(writing, IsEmpty()) << "every name here is the one file";
      ++runs;
      std::size_t last = i + 2;
      while (fields[last + 1] != "end") ++last;
      writing.push_back(fields[last]);
    } else if (fields[i] == "done") {
      writing.erase(std::find(writing.begin(), writing.end(), fields[i + 1]));
    }
  }
  EXPECT_EQ(runs, 2);
}

/// The command line that runs `arguments` without root's right to enter any
/// directory: as nobody when the tests run as root.
std::vector<std::string> Unprivileged(std::vector<std::string> arguments) {
  if (geteuid() != 0) return arguments;
  arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return arguments;
}

TEST_F(CliTest, DirectoriesThatCannotBeEnteredOrListedAreLoggedAndFailTheRun) {
  tree_.WritePhoto(std::string("x/") + kPhoto1);
  tree_.WritePhoto(std::string("x/locked/") + kPhoto2);
  tree_.WritePhoto(std::string("x/unlisted/") + kPhoto2);
  // Everyone may use the tree, the program and the tool's log, but nobody
  // may enter locked/ or list unlisted/.
  for (const fs::path& open : {tree_.Path(), tree_.Path() / "x", install_.Path(), install_.Path() / "bin"}) {
    fs::permissions(open, fs::perms::all);
  }
  fs::permissions(tree_.Path() / "x" / kPhoto1, fs::perms::all);
  // The run's own photo, also where it runs as nobody.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((tree_.Path() / "x" / kPhoto1).c_str(), 65534, 65534), 0);
  }
  fs::permissions(tree_.Path() / "x/locked", fs::perms::none);
  fs::permissions(tree_.Path() / "x/unlisted", fs::perms::owner_write | fs::perms::owner_exec |
                                                   fs::perms::group_exec | fs::perms::others_exec);
  const ScopedEnvironment quiet_log("MIRELTA_FAKE_LOG", "");

  const ProgramResult result = RunProgram(Unprivileged({cli_.string(), (tree_.Path() / "x").string()}));
  fs::permissions(tree_.Path() / "x/locked", fs::perms::owner_all);
  fs::permissions(tree_.Path() / "x/unlisted", fs::perms::owner_all);

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output, HasSubstr(Dir("x/locked") + "\t - Cannot enter: Permission denied\n"));
  EXPECT_THAT(result.standard_output, HasSubstr(Dir("x/unlisted") + "\t - Cannot list: Permission denied\n"));
  EXPECT_THAT(result.standard_output, HasSubstr(Dir("x") + "\n\t" + kPhoto1 + "\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed, 2 directories skipped, in 1 directory"));
}

TEST_F(CliTest, AToolWritingToAStoppingTerminalCannotHangTheWalk) {
  // With tostop, a process of a background group that writes to the terminal
  // is stopped; the tool runs in a group of its own. If it were ever stopped,
  // timeout ends the run with 124 instead of hanging the suite.
  const ProgramResult result = RunProgram(
      {"/usr/bin/timeout", "20", "/usr/bin/script", "-qec",
       "stty tostop && exec '" + cli_.string() + "' --tool-messages '" + (tree_.Path() / "a").string() + "'",
       "/dev/null"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_THAT(result.standard_output, HasSubstr("fake exiv2 output"));
  EXPECT_THAT(result.standard_output, HasSubstr("2 photos stamped, 0 already dated, 0 failed, in 2 directories"));
}

TEST_F(CliTest, ReportsTheToolsSuccessAlsoWhenStartedWithChildSignalsIgnored) {
  // perl's exec passes an ignored SIGCHLD on, as any parent that ignores it does.
  const ProgramResult result = RunProgram(
      {"/usr/bin/perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die", cli_.string(),
       (tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, Dir("a/b") + "\n\t" + kPhoto2 + "\n" + Dir("a") + "\n\t" + kPhoto1 + "\n");
}

TEST_F(CliTest, StopSignalsIgnoredAtStartStayIgnored) {
  // A script's background job starts with SIGINT ignored; a Ctrl-C meant for
  // the script's foreground must not stop it. The first photo's run is held
  // until both signals are sent, so that they come while the walk is under
  // way.
  const HeldToolRuns held;
  ChildProcess cli({"/bin/sh", "-c", "trap '' INT TERM && exec \"$0\" \"$1\"", cli_.string(),
                    (tree_.Path() / "a").string()});
  ASSERT_TRUE(WaitForToolRuns(log_, 1));
  cli.SignalGroup(SIGINT);
  cli.SignalGroup(SIGTERM);
  held.Release();
  const ProgramResult result = cli.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadFakeToolLog(log_).size(), 2u);
}

TEST_F(CliTest, AClosedPipeOnStandardOutputEndsTheWalkQuietlyAsAFailureBeforeAnyPhotoIsWritten) {
  // The pipe's reading end is closed before the program starts, so its first
  // line, the first directory's, already meets a closed pipe: no tool may
  // start after that. A reader that has gone (`| head`) is no error to
  // report: a run still says what it wrote, a dry run says nothing.
  const std::string before = ReadFile(tree_.Path() / "a/b" / kPhoto2);
  const auto with_closed_pipe = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> command{
        "/usr/bin/perl", "-e", "pipe(R, W) or die; close R; open(STDOUT, '>&', \\*W) or die; exec @ARGV or die",
        cli_.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command);
  };
  const ProgramResult dry = with_closed_pipe({"-n", (tree_.Path() / "a").string()});
  EXPECT_EQ(dry.exit_status, 1) << "not ended by SIGPIPE (141)";
  EXPECT_EQ(dry.standard_error, "");
  const ProgramResult result = with_closed_pipe({(tree_.Path() / "a").string()});
  EXPECT_EQ(result.exit_status, 1) << "not ended by SIGPIPE (141)";
  EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 0 failed, in 1 directory\n");
  EXPECT_THAT(ReadFakeToolLog(log_), IsEmpty());
  EXPECT_EQ(ReadFile(tree_.Path() / "a/b" / kPhoto2), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(tree_.Path() / "a/b"), fs::directory_iterator()), 2)
      << "nothing of the run is left behind";
}

/// A tree of photos whose tool runs end in another order than they start: in
/// each directory a photo's run takes longer the later its name's second,
/// and the photos named "fail" fail. Each photo carries its steering.
class CliJobsTest : public CliTest {
 protected:
  CliJobsTest() {
    SteerFakeTool(install_.Path() / "bin/exiv2");
    const std::string photo = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg");
    for (const std::string dir : {"j", "j/a", "j/a/b", "j/c"}) {
      for (const int second : {9, 1, 6, 3, 7}) {
        char name[64];
        std::snprintf(name, sizeof name, "'10-03-27 14.05.%02d %s.jpg", second, second == 6 ? "fail" : "ok");
        std::vector<std::pair<std::string, std::string>> steering{{"MIRELTA_FAKE_SLEEP_MS", std::to_string(8 * second)}};
        if (second == 6) steering.emplace_back("MIRELTA_FAKE_EXIT", "2");
        photos_.push_back(tree_.WriteFile(dir + "/" + name, photo + Steering(steering)));
      }
      tree_.WriteFile(dir + "/notes.txt");
    }
  }
  std::vector<fs::path> photos_;
};

TEST_F(CliJobsTest, TheLogIsTheSameForAnyNumberOfJobs) {
  const ProgramResult one = Run({"--jobs", "1", (tree_.Path() / "j").string()});
  ASSERT_EQ(one.exit_status, 1) << "the photos named 'fail' fail";
  EXPECT_THAT(one.standard_output, HasSubstr(" fail.jpg\t - Error #2\n"));
  EXPECT_THAT(one.standard_error, HasSubstr("16 photos stamped, 0 already dated, 4 failed, in 4 directories"));
  // Without --jobs: one per processor.
  for (const std::string jobs : {"-j4", "--jobs=3", "-j0", ""}) {
    fs::remove(log_);
    // The photos are dated by now: --rewrite has the tool write them again.
    std::vector<std::string> arguments{"--rewrite", (tree_.Path() / "j").string()};
    if (!jobs.empty()) arguments.insert(arguments.begin(), jobs);
    const ProgramResult many = Run(arguments);
    EXPECT_EQ(many.exit_status, 1) << jobs;
    EXPECT_EQ(many.standard_output, one.standard_output) << jobs;
    EXPECT_THAT(many.standard_error, HasSubstr("16 photos stamped, 0 already dated, 4 failed, in 4 directories")) << jobs;
    EXPECT_EQ(ReadFakeToolLog(log_).size(), 20u) << jobs;
  }
}

/// The most tool runs that the fake tool's log shows at once: each run
/// records its start and its end.
int MostRunsAtOnce(const std::string& records) {
  int running = 0;
  int most = 0;
  for (std::size_t at = 0; at < records.size();) {
    const std::size_t end = records.find('\0', at);
    const std::string field = records.substr(at, end - at);
    if (field == "run") most = std::max(most, ++running);
    if (field == "done") --running;
    at = end + 1;
  }
  return most;
}

TEST_F(CliJobsTest, RunsUpToNToolsAtOnceAndNeverMore) {
  // The runs are held at their start until as many as may run are under
  // way, so that they overlap however slow the machine is; at no start may
  // that many others be running. By default, one per processor that the run
  // may use, of the five photos of a directory (the second time, --rewrite
  // has the tool write the dated photos again).
  const int by_default = static_cast<int>(std::min(DefaultJobs(*CreateSystemPlatform()), 5u));
  const struct {
    std::vector<std::string> options;
    int at_once;
  } cases[] = {{{"-j", "3"}, 3}, {{"--rewrite"}, by_default}};
  for (const auto& c : cases) {
    fs::remove(log_);
    const HeldToolRuns held;
    std::vector<std::string> command{cli_.string()};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.push_back((tree_.Path() / "j").string());
    ChildProcess cli(command);
    ASSERT_TRUE(WaitForToolRuns(log_, static_cast<std::size_t>(c.at_once))) << c.options[0];
    held.Release();
    const ProgramResult result = cli.Wait();
    EXPECT_EQ(result.exit_status, 1) << c.options[0];
    EXPECT_EQ(ReadFakeToolLog(log_).size(), 20u) << c.options[0];
    EXPECT_EQ(MostRunsAtOnce(ReadFile(log_)), c.at_once) << c.options[0];
  }
}

TEST_F(CliJobsTest, AStopLetsTheRunningToolsFinishAndStartsNoOther) {
  const HeldToolRuns held;
  ChildProcess cli({cli_.string(), "-j", "3", (tree_.Path() / "j").string()});
  ASSERT_TRUE(WaitForToolRuns(log_, 3));
  cli.SignalGroup(SIGINT);
  held.Release();
  const ProgramResult result = cli.Wait();

  EXPECT_EQ(result.exit_status, 130);
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 3u) << "no tool started after the stop";
  for (const auto& run : runs) EXPECT_TRUE(run.finished);
  EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'), 1 + 3)
      << "a header and the three photos' lines";
  // The photos whose tool ran have their lines, and are written as these
  // say; the others are as they were.
  std::map<fs::path, std::string> lines;  // by photo, its line's note
  std::istringstream log(result.standard_output);
  std::string directory;
  for (std::string line; std::getline(log, line);) {
    if (line.empty() || line[0] != '\t') {
      directory = line;
      continue;
    }
    const std::size_t note = line.find('\t', 1);
    lines[fs::path(directory) / line.substr(1, note - 1)] = note == std::string::npos ? "" : line.substr(note);
  }
  EXPECT_EQ(lines.size(), 3u);
  for (const fs::path& photo : photos_) {
    const std::string name = photo.filename().string();
    const auto line = lines.find(photo);
    const bool stamped = line != lines.end() && line->second.empty();
    if (line != lines.end() && !stamped) {
      EXPECT_EQ(line->second, "\t - Error #2") << photo;
    }
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"),
              stamped ? "2010:03:27 14:05:" + name.substr(16, 2) : "2001:01:01 00:00:00")
        << photo;
  }
}

TEST_F(CliJobsTest, AProgressLineShowsOnATerminalWhileTheLogGoesToAFile) {
  const fs::path saved = install_.Path() / "log.txt";
  // The real tool prints nothing when it succeeds, so that only the program
  // itself takes the line away.
  const ScopedEnvironment quiet("MIRELTA_FAKE_QUIET", "1");
  const ProgramResult terminal = RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/script", "-qec",
       "exec '" + cli_.string() + "' -j2 '" + (tree_.Path() / "j").string() + "' > '" + saved.string() + "'",
       "/dev/null"});
  EXPECT_EQ(terminal.exit_status, 1);
  EXPECT_THAT(terminal.standard_output, HasSubstr(" stamped, "));
  EXPECT_THAT(terminal.standard_output, HasSubstr(" photos/s, in " + Dir("j")));
  const std::string& seen = terminal.standard_output;
  const std::size_t summary = seen.find("mirelta-cli: 16 photos stamped, 0 already dated, 4 failed");
  ASSERT_NE(summary, std::string::npos);
  const std::size_t last_drawn = seen.rfind("photos/s", summary);
  ASSERT_NE(last_drawn, std::string::npos);
  EXPECT_LT(seen.find("\r\033[K", last_drawn), summary) << "the line is cleared before the summary";
  const std::string log = ReadFile(saved);
  EXPECT_EQ(log.find('\r'), std::string::npos) << "nothing of it reaches the file";
  EXPECT_EQ(log, Run({"-j1", (tree_.Path() / "j").string()}).standard_output);
}

/// The columns that a UTF-8 text takes on a terminal; -1 where it holds
/// something that is not a printable character.
int DisplayColumns(const std::string& text) {
  const ScopedCharacterLocale utf8("C.UTF-8");
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (!utf8.Set() || length == static_cast<std::size_t>(-1)) return -1;
  return wcswidth(wide.c_str(), length);
}

TEST_F(CliTest, TheProgressLineFillsTheTerminalAsItShowsCharactersAndNeverMore) {
  // A tree whose names are wider than the 60 columns of the terminal: CJK
  // letters take two columns each, an "é" one, as the UTF-8 locale says.
  const std::string wide = "写真の夏休み写真の夏休み写真の夏休み写真の夏休み";
  const std::string narrow = wide + "/éééééééééééééééééééééééééééééééééééééééé";
  tree_.WritePhoto(wide + "/" + kPhoto1);
  tree_.WritePhoto(narrow + "/" + kPhoto2);
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "300");
  const ProgramResult terminal = RunProgram(
      {"/usr/bin/timeout", "60", "/usr/bin/script", "-qec",
       "stty cols 60 && exec '" + cli_.string() + "' '" + (tree_.Path() / wide).string() + "' > /dev/null",
       "/dev/null"});
  ASSERT_EQ(terminal.exit_status, 0) << terminal.standard_output;

  // A frame is drawn from the line's start and ends by erasing what is left.
  const std::string& seen = terminal.standard_output;
  int wide_frames = 0;
  int narrow_frames = 0;
  for (std::size_t end = seen.find("\033[K"); end != std::string::npos; end = seen.find("\033[K", end + 1)) {
    const std::size_t start = seen.rfind('\r', end);
    ASSERT_NE(start, std::string::npos);
    const std::string frame = seen.substr(start + 1, end - start - 1);
    if (frame.empty()) continue;  // the line taken away
    const int columns = DisplayColumns(frame);
    EXPECT_GE(columns, 0) << frame;
    EXPECT_LT(columns, 60) << "the last column stays free: " << frame;
    if (frame.find("éé") != std::string::npos) {
      ++narrow_frames;
      EXPECT_EQ(columns, 59) << "a one-column letter takes one column: " << frame;
    } else if (frame.find("夏") != std::string::npos) {
      ++wide_frames;
    }
  }
  EXPECT_GT(wide_frames, 0) << seen;
  EXPECT_GT(narrow_frames, 0) << seen;
}

TEST(CliRealToolTest, TheBuiltProgramStampsWithTheRealTool) {
  const ScopedTempDir tree;
  const fs::path photo = tree.Path() / kPhoto1;
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg", photo);
  const ProgramResult result = RunProgram({MIRELTA_CLI, tree.Path().string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, tree.Path().string() + "/\n\t" + kPhoto1 + "\n");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), "2010:03:27 14:05:09");
}

TEST(CliRealToolTest, APhotoWhoseNameStartsWithADashIsStampedAsAFile) {
  // A template may read such a name; the tool must not take it for options.
  const ScopedTempDir tree;
  const std::string name = "-10-03-27 14.05.09 -Mdel Exif.Image.Make.jpg";
  const fs::path photo = tree.Path() / name;
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg", photo);
  const std::string make = ReadTagWithExiftool(photo, "EXIF:Make");
  const ProgramResult result = RunProgram({MIRELTA_CLI, "--name-pattern", "-%y-%m-%d %H.%M.%S*", tree.Path().string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, tree.Path().string() + "/\n\t" + name + "\n");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:Make"), make);
}

// A photo that the real tool cannot write, one that is no JPEG, beside one
// that the user may read but not write (as nobody, where the tests run as
// root), which its owner made read-only: it is left alone, and says so.
TEST(CliRealToolTest, AFailedPhotosLineSaysWhyInTheRealToolsWords) {
  const ScopedTempDir tree;
  fs::permissions(tree.Path(), fs::perms::all);
  const std::string not_jpeg = "'10-03-27 14.05.09 not a photo.jpg";
  const std::string read_only = "'10-03-27 14.05.10 read-only.jpg";
  const std::string contents = "not a photo at all\n";
  { std::ofstream(tree.Path() / not_jpeg) << contents; }
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg", tree.Path() / read_only);
  fs::permissions(tree.Path() / read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::string& name : {not_jpeg, read_only}) {
    // The run's own photos, also where it runs as nobody.
    if (geteuid() == 0) {
      ASSERT_EQ(chown((tree.Path() / name).c_str(), 65534, 65534), 0);
    }
  }
  const ProgramResult result = RunProgram(Unprivileged({MIRELTA_CLI, tree.Path().string()}));
  EXPECT_EQ(result.exit_status, 1);
  // The photos come in the directory's order.
  EXPECT_THAT(result.standard_output, StartsWith(tree.Path().string() + "/\n\t"));
  EXPECT_THAT(result.standard_output, HasSubstr("\n\t" + read_only +
                                                "\t - not stamped, as it is read-only: make it writable to stamp it\n"));
  // The tool's words name the photo, not the copy that it wrote.
  EXPECT_THAT(result.standard_output, HasSubstr("\n\t" + not_jpeg + "\t - Error #1: Exiv2 exception in modify action for file " +
                                                not_jpeg + ": Failed to read input data\n"));
  EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'), 3);
  EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 2 failed, in 1 directory\n");
  EXPECT_EQ(ReadFile(tree.Path() / not_jpeg), contents);
  EXPECT_EQ(ReadTagWithExiftool(tree.Path() / read_only, "EXIF:DateTimeOriginal"), "") << "left as it was";
  EXPECT_EQ(fs::status(tree.Path() / read_only).permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.Path()), fs::directory_iterator()), 2)
      << "nothing of the run is left";
}

TEST(CliRealToolTest, APhotoOfAnotherUserIsLeftAloneAsTheStampedPhotoWouldBeTheRunnersOwn) {
  // Only root may give a new file another owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody over another user's photo";
  const ScopedTempDir tree;
  fs::permissions(tree.Path(), fs::perms::all);
  const std::string others = "'10-03-27 14.05.09 root's.jpg";
  const std::string own = "'10-03-27 14.05.10 nobody's.jpg";
  for (const std::string& name : {others, own}) {
    fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg", tree.Path() / name);
    fs::permissions(tree.Path() / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::last_write_time(tree.Path() / name, fs::last_write_time(tree.Path() / name) - std::chrono::hours(24 * 365));
  }
  ASSERT_EQ(chown((tree.Path() / own).c_str(), 65534, 65534), 0);
  const std::string original = ReadFile(tree.Path() / others);
  const auto others_time = fs::last_write_time(tree.Path() / others);
  const auto own_time = fs::last_write_time(tree.Path() / own);

  const ProgramResult result = RunProgram(Unprivileged({MIRELTA_CLI, tree.Path().string()}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output,
              HasSubstr("\n\t" + others + "\t - not stamped, as it belongs to another user, and the stamped photo "
                        "would be this user's: its owner (or root) can stamp it\n"));
  EXPECT_THAT(result.standard_output, HasSubstr("\n\t" + own + "\n"));
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 1 failed, in 1 directory"));
  EXPECT_EQ(ReadFile(tree.Path() / others), original);
  EXPECT_EQ(fs::last_write_time(tree.Path() / others), others_time);
  EXPECT_EQ(ReadTagWithExiftool(tree.Path() / own, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:10");
  EXPECT_EQ(fs::last_write_time(tree.Path() / own), own_time) << "its own photo keeps its times";
}

// stray_next_ifd.jpg: with_exif.jpg whose IFD0 points past the file's end
// for a next IFD (the four bytes at offset 76 patched to 0x7FFFFF00), which
// libexiv2 reads past with "Error: Directory Image: Next pointer is out of
// bounds; ignored."; undecodable_xmp.jpg has it warn "Failed to decode XMP
// metadata." (see photo_check_test.cpp).
TEST(CliRealToolTest, PhotosThatMakeTheLibraryWarnLeaveStandardErrorToTheSummary) {
  const ScopedTempDir tree;
  const fs::path stray = tree.Path() / kPhoto1;
  const fs::path xmp = tree.Path() / kPhoto2;
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "stray_next_ifd.jpg", stray);
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "undecodable_xmp.jpg", xmp);
  const ProgramResult result = RunProgram({MIRELTA_CLI, tree.Path().string()});
  EXPECT_EQ(result.standard_error, "mirelta-cli: 1 photo stamped, 0 already dated, 1 failed, in 1 directory\n");
  EXPECT_THAT(result.standard_output, HasSubstr("\n\t" + std::string(kPhoto1) + "\n"));
  EXPECT_THAT(result.standard_output,
              HasSubstr("\n\t" + std::string(kPhoto2) + "\t - not stamped, as the XMP packet changed\n"));
  EXPECT_EQ(ReadTagWithExiftool(stray, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  EXPECT_EQ(ReadTagWithExiftool(stray, "EXIF:Make"), "Mirelta Test");

  // A second run reads the stamped photo and the one left as it was, and
  // writes the latter again.
  const ProgramResult again = RunProgram({MIRELTA_CLI, tree.Path().string()});
  EXPECT_EQ(again.standard_error, "mirelta-cli: 0 photos stamped, 1 already dated, 1 failed, in 1 directory\n");
}

}  // namespace
}  // namespace mirelta
