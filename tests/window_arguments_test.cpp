// The window program's command line, read without a window: what each
// command line asks for, the directory made a full path, and the errors.

#include "ui/core/window_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using Request = ui::WindowArguments::Request;
using testing::ScopedTempDir;
using ui::ReadWindowArguments;
using ui::WindowArguments;

/// A tree to name on the command line, and the current directory in it
/// while a test runs.
class WindowArgumentsTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so previous_ holds the old directory before
  // the move into photos. Relative arguments are then resolved from photos: "2010" means
  // photos/2010 and ".." the tree's root.
  WindowArgumentsTest() {
    tree_.MakeDirectory("photos/2010");
    // Lies beside photos, so "../-dashed" after "--" reaches it, while a bare "-dashed" is read as
    // an option.
    tree_.MakeDirectory("-dashed");
    // A plain file, for the two errors that differ: the file itself is not a directory, and a path
    // that goes through it does not exist.
    tree_.WriteFile("note.txt");
    fs::current_path(tree_.Path() / "photos");
  }
  // Runs before tree_ is destroyed, so the process has left the tree by then.
  ~WindowArgumentsTest() override { fs::current_path(previous_); }

  std::string In(const std::string& relative) const { return (tree_.Path() / relative).string(); }

  fs::path previous_ = fs::current_path();
  ScopedTempDir tree_;
};

TEST_F(WindowArgumentsTest, EachCommandLineAsksForWhatItSays) {
  const struct {
    std::vector<std::string> arguments;
    Request request;
    // Compared as text, so a trailing slash or a "." left in the path fails the case. Empty when
    // no directory was named, and also for help and version, even where "2010" came first.
    std::string directory;
  } cases[] = {
      {{}, Request::kOpenWindow, ""},
      {{In("photos/2010")}, Request::kOpenWindow, In("photos/2010")},
      {{In("photos/2010/")}, Request::kOpenWindow, In("photos/2010")},
      {{In("photos/./2010/../2010/.")}, Request::kOpenWindow, In("photos/2010")},
      {{"2010"}, Request::kOpenWindow, In("photos/2010")},
      {{"."}, Request::kOpenWindow, In("photos")},
      {{".."}, Request::kOpenWindow, tree_.Path().string()},
      {{"/"}, Request::kOpenWindow, "/"},
      {{"--", "../-dashed"}, Request::kOpenWindow, In("-dashed")},
      {{"--help"}, Request::kHelp, ""},
      {{"-h"}, Request::kHelp, ""},
      {{"--version"}, Request::kVersion, ""},
      {{"-V"}, Request::kVersion, ""},
      // An answer stands where it is met: nothing after it is read.
      {{"2010", "--help", "--bogus", "missing"}, Request::kHelp, ""},
      {{"missing", "--version"}, Request::kVersion, ""},
      {{"--version", "--help"}, Request::kVersion, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += " " + argument;
    SCOPED_TRACE("mirelta" + line);
    const WindowArguments read = ReadWindowArguments(c.arguments);
    EXPECT_EQ(read.request, c.request);
    EXPECT_EQ(read.directory, c.directory);
    EXPECT_EQ(read.error, "");
  }
}

TEST_F(WindowArgumentsTest, AWrongCommandLineSaysWhatIsWrongInOneLine) {
  const struct {
    // After "--" even "--help" counts as a directory, so following "2010" it is one too many and
    // not a request for help.
    std::vector<std::string> arguments;
    // The whole message, with odd bytes escaped to keep it on one line: a newline becomes \n, byte
    // 0x1B the octal \033, byte 0xE9 \351, and a backslash is doubled.
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (see 'mirelta --help')"},
      {{"-style", "fusion"}, "unknown option '-style' (see 'mirelta --help')"},
      {{"--help=all"}, "unknown option '--help=all' (see 'mirelta --help')"},
      {{"-dashed"}, "unknown option '-dashed' (see 'mirelta --help')"},
      {{"2010", "--", "--help"}, "one DIRECTORY only, but '--help' follows '2010' (see 'mirelta --help')"},
      {{"2010", "2010"}, "one DIRECTORY only, but '2010' follows '2010' (see 'mirelta --help')"},
      {{"missing"}, "there is no directory 'missing'"},
      {{"../note.txt/inner"}, "there is no directory '../note.txt/inner'"},
      {{"../note.txt"}, "'../note.txt' is not a directory"},
      {{""}, "DIRECTORY is empty"},
      {{"new\nline\x1b[2J"}, "there is no directory 'new\\nline\\033[2J'"},
      {{"\xE9t\xE9"}, "there is no directory '\\351t\\351'"},
      {{"back\\slash"}, "there is no directory 'back\\\\slash'"},
  };
  for (const auto& c : cases) {
    // The expected message labels the case because it is printable, while the arguments may hold
    // raw control bytes.
    SCOPED_TRACE(c.error);
    const WindowArguments read = ReadWindowArguments(c.arguments);
    EXPECT_EQ(read.request, Request::kUsageError);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.directory, "");
  }
}

TEST(WindowTextsTest, TheHelpShowsTheUsageAndTheVersionNamesTheProgram) {
  const std::string help = ui::WindowHelpText();
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(help.rfind("Usage: mirelta [DIRECTORY]\n       mirelta --help | --version\n", 0), 0u) << help;
  EXPECT_NE(help.find("mirelta-cli"), std::string::npos);
  EXPECT_EQ(help.back(), '\n');
  // Exact equality: unlike the help, the version text has no newline at its end.
  EXPECT_EQ(ui::WindowVersionText(), std::string("mirelta ") + MIRELTA_PROJECT_VERSION);
}

}  // namespace
}  // namespace mirelta
