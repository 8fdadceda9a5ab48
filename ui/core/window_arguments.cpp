/*
 * Turns the command line into a WindowArguments value: a request, a directory or an error line.
 * ReadWindowArguments scans the arguments once, answering help, version and wrong usage at once
 * and only remembering a directory. After the scan DirectoryArgument checks that directory against
 * the file system and makes it a full path. Failures come back as results built by UsageError,
 * with the user's text passed through Quoted.
 */
#include "ui/core/window_arguments.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/log/log_text.h"

namespace mirelta::ui {

namespace {

namespace fs = std::filesystem;

constexpr char kSeeHelp[] = " (see 'mirelta --help')";

WindowArguments UsageError(std::string error) {
  WindowArguments result;
  result.request = WindowArguments::Request::kUsageError;
  result.error = std::move(error);
  return result;
}

/// An argument in quotes, escaped as the progress log escapes names; where
/// the system's separator is a backslash, it stays as typed between them.
std::string Quoted(std::string_view name) {
  if constexpr (fs::path::preferred_separator != '\\') return "'" + EscapedForLog(name) + "'";
  std::string quoted = "'";
  // Escapes the pieces between backslashes and puts each backslash back unescaped: `C:\a` gives
  // `C:`, then `\`, then `a`. On the last piece `end` is npos, and substr cuts the oversized count
  // to what is left.
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find('\\', start);
    quoted += EscapedForLog(name.substr(start, end - start));
    if (end == std::string_view::npos) break;
    quoted += '\\';
    start = end + 1;
  }
  return quoted + "'";
}

/// The argument as a full path, or what keeps it from being a directory.
WindowArguments DirectoryArgument(const std::string& argument) {
  if (argument.empty()) return UsageError("DIRECTORY is empty");
  const fs::path path = fs::u8path(argument);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before `error`, which a missing path may set too; the other order could report it as a
  // path that cannot be opened.
  if (status.type() == fs::file_type::not_found) return UsageError("there is no directory " + Quoted(argument));
  if (error) return UsageError("cannot open " + Quoted(argument) + ": " + error.message());
  if (status.type() != fs::file_type::directory) return UsageError(Quoted(argument) + " is not a directory");
  fs::path full = fs::absolute(path, error);
  if (error) return UsageError("cannot open " + Quoted(argument) + ": " + error.message());
  full = full.lexically_normal();
  // "/photos/" and "/photos/." name "/photos"; a root keeps its separator.
  if (full.has_relative_path() && !full.has_filename()) full = full.parent_path();
  WindowArguments result;
  result.directory = full.u8string();
  return result;
}

}  // namespace

WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments) {
  bool options_ended = false;
  // A pointer rather than a string, so that an empty argument still counts as given and gets its
  // own error instead of opening the window on the saved directory.
  const std::string* directory = nullptr;
  for (const std::string& argument : arguments) {
    // A lone "-" is too short to be an option and is taken as a directory, as is everything after
    // "--".
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "-h" || argument == "--help") {
        WindowArguments result;
        result.request = WindowArguments::Request::kHelp;
        return result;
      } else if (argument == "-V" || argument == "--version") {
        WindowArguments result;
        result.request = WindowArguments::Request::kVersion;
        return result;
      } else {
        return UsageError("unknown option " + Quoted(argument) + kSeeHelp);
      }
    } else if (directory != nullptr) {
      return UsageError("one DIRECTORY only, but " + Quoted(argument) + " follows " + Quoted(*directory) +
                        kSeeHelp);
    } else {
      directory = &argument;
    }
  }
  if (directory == nullptr) return WindowArguments{};
  // Checked only after the loop, so `missing --help` shows the help, not an error about `missing`.
  return DirectoryArgument(*directory);
}

std::string WindowHelpText() {
  return R"(Usage: mirelta [DIRECTORY]
       mirelta --help | --version

Opens the window of Mirelta, which writes the date taken into photos named
by Quobrin: on DIRECTORY, else on the directory selected when the window
last closed.

  -h, --help      show this help and exit
  -V, --version   show the version and exit

In a terminal, mirelta-cli does the same work without a window (see
'mirelta-cli --help').
)";
}

std::string WindowVersionText() { return std::string("mirelta ") + MIRELTA_VERSION; }

}  // namespace mirelta::ui
