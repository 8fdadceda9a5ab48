/*
 * Checks how a photo's name and time become the argument list of a metadata tool, how the tool's
 * output and exit code become lines of text, and how the tool is started, awaited and found. The
 * text functions are called directly, while the process tests start a fake tool that is steered
 * through environment variables and writes its runs to a log, which the tests read back. Working
 * directory, environment and signal actions belong to the whole process, so tests set them before
 * the tool starts and put them back afterwards.
 */
#include "engine/write/metadata_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/platform.h"
#include "support/child_process.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::HeldToolRuns;
using testing::ReadFakeToolLog;
using testing::WaitForToolRuns;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

TEST(MetadataToolArgumentsTest, KeepsFileTimesAndSetsBothTagsInOneRun) {
  // Blanks inside the tool's path, a -M command or the name must not split it: each stays one
  // element of the list, because no shell takes it apart later.
  EXPECT_THAT(MetadataToolArguments("/opt/my tools/exiv2", "'10-03-27 14.05.09 Beach.jpg",
                                    "2010:03:27 14:05:09"),
              ElementsAre("/opt/my tools/exiv2", "-k",
                          "-Mset Exif.Photo.DateTimeOriginal 2010:03:27 14:05:09",
                          "-Mset Exif.Photo.DateTimeDigitized 2010:03:27 14:05:09",
                          "'10-03-27 14.05.09 Beach.jpg"));
  // A name that would read as options reaches the tool as a file's name.
  for (const std::string name : {"-10-03-27 14.05.09.jpg", "--help.jpg", "-Mdel Exif.Image.Make.jpg"}) {
    // The name is the last argument. Only one with a leading dash needs the "./": the name above
    // starts with an apostrophe and is passed as it is.
    EXPECT_EQ(MetadataToolArguments("exiv2", name, "2010:03:27 14:05:09").back(), "./" + name);
  }
}

TEST(ResultLineTest, ShowsTheExitCodeOnlyOnFailureAndNeverNegative) {
  // The last two codes do not fit a signed 32-bit integer. Printed through one, 4294967295 would
  // read "Error #-1".
  const struct {
    std::uint32_t code;
    std::string line;
  } cases[] = {
      {0, "\t'10-03-27 14.05.09.jpg"},
      {1, "\t'10-03-27 14.05.09.jpg\t - Error #1"},
      {127, "\t'10-03-27 14.05.09.jpg\t - Error #127"},
      {3221225781u, "\t'10-03-27 14.05.09.jpg\t - Error #3221225781"},
      {4294967295u, "\t'10-03-27 14.05.09.jpg\t - Error #4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultLine("'10-03-27 14.05.09.jpg", c.code), c.line) << c.code;
  }
}

TEST(ToolErrorReasonTest, TakesTheToolsOwnFirstErrorLineAsOneEscapedLine) {
  // The reason is the first line that is not blank and not a "Warning:" or "Error:" of the
  // library, trimmed at both ends. A line that ends in a colon takes the next non-blank line
  // along. If only such library lines exist, an "Error:" is preferred to a "Warning:" before it.
  const struct {
    // Some outputs are split into two adjacent literals because a hex escape takes in every hex
    // digit that follows: "\xa8a" would be read as one escape, not as a byte and the letter a.
    std::string output;
    std::string reason;
  } cases[] = {
      {"", ""},
      {" \r\n\n\t\n", ""},
      {"x.jpg: Failed to open the file\n", "x.jpg: Failed to open the file"},
      {"x.jpg: Failed to open the file", "x.jpg: Failed to open the file"},
      {"x.jpg: Failed to open the file\r\n", "x.jpg: Failed to open the file"},
      // exiv2 names the action and the file on one line and the fault on the next.
      {"Exiv2 exception in modify action for file x.jpg:\nx.jpg: Failed to open file (w+b): Permission denied\n",
       "Exiv2 exception in modify action for file x.jpg: x.jpg: Failed to open file (w+b): Permission denied"},
      {"Exiv2 exception in modify action for file x.jpg:\n\n  Failed to read input data  \n",
       "Exiv2 exception in modify action for file x.jpg: Failed to read input data"},
      {"ends in a colon:", "ends in a colon:"},
      // The library's warnings and errors of what the tool read past come
      // before the tool's own line.
      {"Warning: Failed to decode XMP metadata.\nError: XMP Toolkit error 201\nx.jpg: No space left on device\n",
       "x.jpg: No space left on device"},
      {"Warning: Failed to decode XMP metadata.\nError: XMP Toolkit error 201: Error in XMLValidator\n",
       "Error: XMP Toolkit error 201: Error in XMLValidator"},
      {"Info: one\nWarning: two\n", "Info: one"},
      // Control characters, bytes that are no UTF-8 and backslashes, escaped.
      {"\x1b]0;owned\a x\x9b\\y\tz\rw\n", "\\033]0;owned\\a x\\233\\\\y\\tz\\rw"},
      {"\xe2\x80\xa8" "a\xc2\x9b" "b\n", "\\342\\200\\250a\\302\\233b"},
  };
  // Valid UTF-8 is escaped too where it encodes a control character or a line separator, so the
  // result stays one line on a terminal. A backslash is doubled, which keeps a real one apart from
  // one that starts an escape.
  for (const auto& c : cases) EXPECT_EQ(ToolErrorReason(c.output), c.reason) << c.output;
}

TEST(ToolErrorReasonTest, AVeryLongLineIsCutAtACharactersStart) {
  // The limit counts bytes, so with characters of two bytes it can fall inside one of them.
  const std::string wide = "\xc5\xbe";  // one character in two bytes
  // The single "x" moves every wide character to an odd offset. With a limit of 4, the bytes are x
  // at 0 and characters at 1-2 and 3-4; a cut at 4 would split the second one, so the cut goes
  // back to 3, the limit less one. This expectation holds for an even kMaxToolReason.
  const std::string line = "x" + [&] {
    std::string many;
    for (std::size_t i = 0; i < kMaxToolReason; ++i) many += wide;
    return many;
  }();
  // The three dots come on top of the limit and are not counted in it.
  EXPECT_EQ(ToolErrorReason(line + "\n"), line.substr(0, kMaxToolReason - 1) + "...");
  const std::string longest(kMaxToolReason, 'x');
  EXPECT_EQ(ToolErrorReason(longest), longest) << "not cut";
  EXPECT_EQ(ToolErrorReason(longest + "y"), longest + "...");
}

TEST(ToolErrorNoteTest, PutsTheReasonAfterTheNumber) {
  // Without a reason, left out or empty, the colon must go as well.
  EXPECT_EQ(ToolErrorNote(1), "Error #1");
  EXPECT_EQ(ToolErrorNote(1, ""), "Error #1");
  EXPECT_EQ(ToolErrorNote(255, "x.jpg: Failed to open the file"), "Error #255: x.jpg: Failed to open the file");
  // The whole chain from raw output to the line of a photo: of "a\nb\n" only "a" is kept, then the
  // number goes before it and the name before both.
  EXPECT_EQ(PhotoLine("'10-03-27 14.05.09.jpg", ToolErrorNote(1, ToolErrorReason("a\nb\n"))),
            "\t'10-03-27 14.05.09.jpg\t - Error #1: a");
}

TEST(AttributedToolOutputTest, EachLineNamesThePhotoAndKeepsItsLineEnd) {
  const std::string path = "/p/'10-03-27 14.05.09.jpg";
  EXPECT_EQ(AttributedToolOutput(path, ""), "");
  // Blank lines are dropped altogether, so no line is left that holds a path and nothing else.
  EXPECT_EQ(AttributedToolOutput(path, "\n \r\n"), "");
  // Each line keeps the end it came with: "\r\n" stays, and "last", which has none, gets none. The
  // backslash in "two\three" is left single here, whereas ToolErrorReason doubles it.
  EXPECT_EQ(AttributedToolOutput(path, "Warning: one\r\n\r\ntwo\\three\nlast"),
            path + ": Warning: one\r\n" + path + ": two\\three\n" + path + ": last");
  // A "\r" counts as part of a line end only right before "\n". In the middle of a line it is
  // escaped, as it would move the cursor back over the path.
  EXPECT_EQ(AttributedToolOutput(path, "\x1b[2J\rx\n"), path + ": \\033[2J\\rx\n");
}

class RunMetadataToolTest : public ::testing::Test {
 protected:
  // Waits for the tool's end and keeps only the exit code. The one-digit hour with a blank before
  // it shows that the stamp is passed on without being reformatted.
  std::uint32_t Run(const std::string& tool, const std::string& name) {
    return RunMetadataTool(*platform_, tool, name, "2010:03:27  9:05:09").exit_code;
  }

  // The order of the members matters: the log's path is made from the folder, and the variable
  // from the path, and members are initialised in the order in which they are declared.
  ScopedTempDir dir_;
  std::filesystem::path log_ = dir_.Path() / "tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.string()};
  // No photo lies here: the fake tool only reports.
  ScopedEnvironment no_stamp_{"MIRELTA_FAKE_NO_STAMP", "1"};
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
};

TEST_F(RunMetadataToolTest, NamesReachTheToolUnchangedWithoutAShell) {
  const ScopedTempDir photos;
  ASSERT_EQ(chdir(photos.Path().c_str()), 0);
  // Each name holds something that a shell would change or act on: repeated blanks, quotes,
  // substitutions, separators, a line break, wildcards. One holds bytes that are not valid UTF-8.
  const std::string names[] = {
      "'10-03-27 14.05.09 two  blanks.jpg", "'10-03-27 14.05.09 \"quoted\" 'it'.jpg",
      "'10-03-27 14.05.09 $HOME `id` $(id).jpg", "'10-03-27 14.05.09 a;b|c&d>e.jpg",
      "'10-03-27 14.05.09 new\nline.jpg", "'10-03-27 14.05.09 \xff\xfe bytes.jpg",
      "'10-03-27 14.05.09 * ? [a].jpg"};
  for (const std::string& name : names) EXPECT_EQ(Run(MIRELTA_FAKE_TOOL, name), 0u);

  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), std::size(names));
  // Run returns only after the tool's exit code is known, so the runs lie in the log in the order
  // of the names and can be compared by index.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].working_directory, photos.Path().string());
    EXPECT_THAT(runs[i].arguments,
                ElementsAre(MIRELTA_FAKE_TOOL, "-k",
                            "-Mset Exif.Photo.DateTimeOriginal 2010:03:27  9:05:09",
                            "-Mset Exif.Photo.DateTimeDigitized 2010:03:27  9:05:09", names[i]));
  }
  // Leaves the temporary folder before it is removed, so that later tests do not run in a
  // directory that no longer exists.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(RunMetadataToolTest, ReportsTheToolsExitCode) {
  for (const std::uint32_t code : {0u, 1u, 3u, 255u}) {
    // The guard lives for one round of the loop, so each code is set afresh. 255 is the highest
    // status a POSIX process can hand to its parent.
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", std::to_string(code));
    EXPECT_EQ(Run(MIRELTA_FAKE_TOOL, "'x.jpg"), code);
  }
}

TEST_F(RunMetadataToolTest, AToolKilledBySignalNReports128PlusN) {
  const ScopedEnvironment signal_number("MIRELTA_FAKE_SIGNAL", std::to_string(SIGKILL));
  // SIGKILL is 9, so the code is 137, the number a shell would report as well.
  EXPECT_EQ(Run(MIRELTA_FAKE_TOOL, "'x.jpg"), 128u + SIGKILL);
}

TEST_F(RunMetadataToolTest, AToolThatCannotStartReports127) {
  const std::filesystem::path not_executable = dir_.WriteFile("exiv2", "#!/bin/sh\nexit 0\n");
  chmod(not_executable.c_str(), 0644);
  // A tool that does not start gives an exit code like any other and no exception, so a caller
  // handles both the same way.
  EXPECT_EQ(Run((dir_.Path() / "missing").string(), "'x.jpg"), 127u);
  EXPECT_EQ(Run(dir_.Path().string(), "'x.jpg"), 127u);  // a directory
  // Root may open any file but still cannot run one without execute permission.
  EXPECT_EQ(Run(not_executable.string(), "'x.jpg"), 127u);
}

/// SIGCHLD ignored for the guard's life, as a program inherits it from a
/// parent that ignores it.
class ChildSignalsIgnored {
 public:
  ChildSignalsIgnored() {
    // The empty braces zero all fields, so no flag is set by chance.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The old action is stored by the same call that replaces it, and the destructor puts it back.
    sigaction(SIGCHLD, &ignore, &previous_);
  }
  // A copy would restore the old action a second time, possibly while the first guard still needs
  // it ignored.
  ChildSignalsIgnored(const ChildSignalsIgnored&) = delete;
  ChildSignalsIgnored& operator=(const ChildSignalsIgnored&) = delete;
  ~ChildSignalsIgnored() { sigaction(SIGCHLD, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

TEST_F(RunMetadataToolTest, ReportsTheExitCodeAlsoWhenStartedWithChildSignalsIgnored) {
  // With SIGCHLD ignored, the system reaps the tool by itself and no exit code
  // could be read: every success would show as an error.
  const ChildSignalsIgnored ignored;
  const ScopedEnvironment no_stamp("MIRELTA_FAKE_NO_STAMP", "1");
  // The fixture's platform was created before the signal was ignored. Only one created under the
  // guard meets the state that a program inherits at its start.
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  for (const std::uint32_t code : {0u, 3u}) {
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", std::to_string(code));
    EXPECT_EQ(RunMetadataTool(*platform, MIRELTA_FAKE_TOOL, "'x.jpg", "2010:03:27 14:05:09").exit_code, code);
  }
}

TEST_F(RunMetadataToolTest, CollectingNeverWaitsLongerThanAskedForAToolThatClosedItsOutput) {
  // The tool closes its output at once and works on: its output has ended,
  // but it has not.
  const ScopedEnvironment closed("MIRELTA_FAKE_CLOSE_OUTPUT", "1");
  // The handshake's byte comes once the tool has closed its output; the
  // tool then waits at the hold.
  const ScopedTempDir handshake;
  // Named pipes let the two processes wait for each other without sleeping, since opening one end
  // blocks until the other end is opened.
  ASSERT_EQ(mkfifo((handshake.Path() / "started").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((handshake.Path() / "release").c_str(), 0600), 0);
  const ScopedEnvironment notice("MIRELTA_FAKE_HANDSHAKE", handshake.Path().string());
  // Must exist before the tool starts, or the tool could run to its end before the checks below.
  const HeldToolRuns held;
  const ProgramId program = StartMetadataTool(*platform_, MIRELTA_FAKE_TOOL, "'x.jpg", "2010:03:27 14:05:09");
  ASSERT_TRUE(WaitForToolRuns(log_, 1));
  {
    const int started = open((handshake.Path() / "started").c_str(), O_RDONLY);
    char byte;
    // Blocks until the tool writes its byte, so from here on its output is known to be closed.
    ASSERT_EQ(read(started, &byte, 1), 1);
    close(started);
  }
  // Opening for writing waits until the tool has the pipe open for reading. Closing it without a
  // byte gives the tool an end of file, which lets it go on to the hold.
  close(open((handshake.Path() / "release").c_str(), O_WRONLY));

  // An ended output must not be taken for an ended program: both calls have to come back empty
  // while the tool is still held.
  EXPECT_FALSE(platform_->CollectProgramEnd(kNoWait));
  EXPECT_FALSE(platform_->CollectProgramEnd(WaitTime{50}));
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].finished) << "neither call waited for the tool";
  held.Release();

  // Waiting without limit is possible only after the release; before it, the tool would never end
  // and neither would this call.
  const std::optional<ProgramEnd> end = platform_->CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, program);
  EXPECT_EQ(end->exit_code, 0u);
  EXPECT_TRUE(ReadFakeToolLog(log_)[0].finished);
}

TEST(LocateMetadataToolTest, FallsBackToTheSearchPathsAbsoluteEntriesOnly) {
  // The test program's own folder holds no exiv2, so the search path decides.
  const ScopedTempDir first;
  const ScopedTempDir second;
  const std::filesystem::path tool = second.WriteFile("exiv2", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  // This file comes first on the search path but lacks execute permission, so the search has to
  // pass over it and go on to the second folder.
  first.WriteFile("exiv2", "not executable");
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  {
    const ScopedEnvironment path("PATH", first.Path().string() + ":" + second.Path().string());
    EXPECT_EQ(LocateMetadataTool(*platform), tool.string());
  }
  {
    // The working directory holds a runnable exiv2. If ".", the empty entry or "relative" were
    // searched from here, the first two would find it.
    ASSERT_EQ(chdir(second.Path().c_str()), 0);
    const ScopedEnvironment path("PATH", ".::relative");
    // With nothing found, the result is still a path, the one beside the test program, though no
    // file lies there. Starting it then reports 127.
    EXPECT_EQ(LocateMetadataTool(*platform), std::string(MIRELTA_TEST_BIN_DIR) + "/exiv2");
    ASSERT_EQ(chdir("/"), 0);
  }
}

}  // namespace
}  // namespace mirelta
