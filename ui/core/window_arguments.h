#pragma once

#include <string>
#include <vector>

namespace mirelta::ui {

/// What the window program's command line asks for: `[DIRECTORY]`, or
/// `--help` (`-h`) or `--version` (`-V`), which are answered where they
/// stand, before any argument after them is read. An argument `--` ends
/// the options, so that a directory may start with '-'.
struct WindowArguments {
  enum class Request {
    kOpenWindow,  // open the window, on `directory` where it is not empty
    kHelp,        // show WindowHelpText() and end
    kVersion,     // show WindowVersionText() and end
    kUsageError,  // show `error` and end with status kWindowUsageStatus
  };
  Request request = Request::kOpenWindow;
  /// The full path of the directory given, without a separator at its end
  /// unless it is a root; empty where none was given: the window then
  /// opens on the saved directory.
  std::string directory;
  /// What is wrong with the command line: one line without the program's
  /// name; names in it escaped as the progress log escapes them.
  std::string error;
};

/// The exit status of a command line that is wrong, as terminal programs
/// have it.
inline constexpr int kWindowUsageStatus = 2;

/// Reads the arguments after the program's name (UTF-8 on Windows, the file
/// system's bytes on POSIX). A DIRECTORY must be an existing directory; it
/// is made a full path against the current directory.
WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments);

/// The usage of the window program, lines ending in '\n'.
std::string WindowHelpText();

/// "mirelta " and the program's version, without a line end.
std::string WindowVersionText();

}  // namespace mirelta::ui
