// The window program, bin/mirelta, run as a process where no window opens:
// --help and --version without any display, a wrong command line, and a
// session without a display that answers. The window opened on a directory
// argument is tested in window_settings_test.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// The line of a session without a display that answers, for `reason`.
std::string NoDisplay(const std::string& reason) {
  // The line break belongs to the text, because the tests compare the whole of standard error with
  // it: a second line, or a missing end of line, fails them.
  return "mirelta: there is no display to open the window on (" + reason + "); in a terminal, use mirelta-cli\n";
}

/// Whether an X server listens for display `number` on this machine, at its
/// abstract or its file system socket.
bool XServerListens(int number) {
  // Both sockets carry the same name, for number 4000 "/tmp/.X11-unix/X4000"; they differ only in
  // the zero byte that comes before an abstract one.
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {true, false}) {
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte. The address is zeroed above, so copying the path
    // from offset 1 leaves that byte in place; the file system name starts at offset 0.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.c_str(), path.size());
    // In an abstract name every byte within the length counts, trailing zeros too, so passing
    // sizeof(address) would ask for a different socket. The 20 characters of
    // "/tmp/.X11-unix/X4000" give, with the 2 bytes before sun_path on Linux, 2 + 1 + 20 = 23 for
    // the abstract name and 22 for the other.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    // Closed before the result is looked at, so neither way out of the loop leaves a descriptor
    // open.
    close(socket_fd);
    if (connected) return true;
  }
  // A socket file at which nobody accepts a connection still makes the number count as taken.
  return fs::exists(path);
}

/// Each run starts with no display named and no platform asked for, whatever
/// the environment of the test is, and with a configuration of its own.
class WindowProgramTest : public ::testing::Test {
 protected:
  // The program's path comes first and the arguments follow in their order, so Run({}) starts it
  // with no argument at all.
  static ProgramResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{MIRELTA_WINDOW};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command);
  }

  // Declared before config_variable_, whose initializer reads its path. Members go in reverse
  // order, so the variable is gone before the directory it names.
  ScopedTempDir config_;
  ScopedEnvironment config_variable_{"XDG_CONFIG_HOME", config_.Path().string()};
  // A null value stands for a variable that is not set. A test that needs a value puts a
  // ScopedEnvironment of its own over this one.
  ScopedEnvironment display_{"DISPLAY", nullptr};
  ScopedEnvironment wayland_display_{"WAYLAND_DISPLAY", nullptr};
  ScopedEnvironment platform_{"QT_QPA_PLATFORM", nullptr};
};

TEST_F(WindowProgramTest, HelpAndVersionPrintAndEndWithoutAnyDisplay) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const ProgramResult help = Run({option});
    EXPECT_EQ(help.exit_status, 0);
    // rfind with position 0 can match at the very start only, so this asks whether the output
    // begins with the usage line and leaves the rest of the help open.
    EXPECT_EQ(help.standard_output.rfind("Usage: mirelta [DIRECTORY]\n", 0), 0u) << help.standard_output;
    EXPECT_EQ(help.standard_error, "");
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    const ProgramResult version = Run({option});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.standard_output, std::string("mirelta ") + MIRELTA_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.standard_error, "");
  }
  EXPECT_FALSE(fs::exists(config_.Path() / "mirelta")) << "no window, no settings";
}

// The fixture names no display, so a program that looked for one first would end with status 1 and
// the line of NoDisplay instead of status 2.
TEST_F(WindowProgramTest, AWrongCommandLineIsOneLineAndStatusTwoBeforeAnyDisplayIsAskedFor) {
  const ScopedTempDir tree;
  const std::string file = tree.WriteFile("note.txt").string();
  const std::string missing = (tree.Path() / "missing").string();
  // The "-platform" case is an option that Qt takes for itself when it is given the arguments, so
  // the program has to refuse it before that. Its value "offscreen" is not reported: the first
  // wrong argument ends the check with one line.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "mirelta: unknown option '--bogus' (see 'mirelta --help')\n"},
      {{"-platform", "offscreen"}, "mirelta: unknown option '-platform' (see 'mirelta --help')\n"},
      {{missing}, "mirelta: there is no directory '" + missing + "'\n"},
      {{file}, "mirelta: '" + file + "' is not a directory\n"},
      {{tree.Path().string(), tree.Path().string()},
       "mirelta: one DIRECTORY only, but '" + tree.Path().string() + "' follows '" + tree.Path().string() +
           "' (see 'mirelta --help')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, c.error);
  }
}

TEST_F(WindowProgramTest, WithoutADisplayItSaysSoInOneLineAndEndsWithStatusOne) {
  const ScopedTempDir tree;
  // The cast gives the list one element type: a bare nullptr beside string literals would not let
  // the compiler deduce it.
  for (const char* platform : {static_cast<const char*>(nullptr), "xcb", "wayland;xcb"}) {
    SCOPED_TRACE(platform ? platform : "QT_QPA_PLATFORM unset");
    const ScopedEnvironment asked("QT_QPA_PLATFORM", platform);
    // Once with no argument and once with a directory that exists: a good DIRECTORY does not
    // change the answer.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {tree.Path().string()}}) {
      const ProgramResult result = Run(arguments);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_output, "");
      // With "xcb" the reason ends in "is set for QT_QPA_PLATFORM=xcb"; with the variable unset it
      // ends at "is set".
      EXPECT_EQ(result.standard_error,
                NoDisplay(std::string("neither DISPLAY nor WAYLAND_DISPLAY is set") +
                          (platform ? std::string(" for QT_QPA_PLATFORM=") + platform : std::string())));
    }
  }
  EXPECT_FALSE(fs::exists(config_.Path() / "mirelta")) << "no window, no settings";
}

TEST_F(WindowProgramTest, ADisplayThatDoesNotAnswerIsNoDisplayEitherAndQtSaysNothing) {
  // Goes up from 4000 to the first number at which no X server is found, so that the display named
  // below is one where nobody answers.
  int number = 4000;
  while (XServerListens(number)) ++number;
  const std::string display = ":" + std::to_string(number);
  const ScopedTempDir runtime;
  // A Wayland display given by a plain name is looked up in XDG_RUNTIME_DIR. The fresh directory
  // holds no socket, so "wayland-none" cannot be found whatever the session of the test is.
  const ScopedEnvironment runtime_variable("XDG_RUNTIME_DIR", runtime.Path().string());
  const struct {
    const char* x11;
    const char* wayland;
    std::string reason;
  } cases[] = {
      {display.c_str(), nullptr, "no window system answers at DISPLAY=" + display},
      {nullptr, "wayland-none", "no window system answers at WAYLAND_DISPLAY=wayland-none"},
      {display.c_str(), "wayland-none",
       "no window system answers at DISPLAY=" + display + " or WAYLAND_DISPLAY=wayland-none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The null entries leave their variable unset, and the expected reason names just those
    // variables that are set.
    const ScopedEnvironment x11("DISPLAY", c.x11);
    const ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
    const ProgramResult result = Run({});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, NoDisplay(c.reason)) << "one line, none of Qt's messages";
  }
  EXPECT_FALSE(fs::exists(config_.Path() / "mirelta")) << "no window, no settings";
}

}  // namespace
}  // namespace mirelta
