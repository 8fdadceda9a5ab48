#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process_win32.h"
#include "support/scoped_temp_dir.h"

namespace mirelta::testing {

/// A copy of mirelta-cli.exe with the fake tool beside it as exiv2.exe,
/// where the program looks for its tool; the built program keeps its own.
class CliCopy {
 public:
  CliCopy() {
    const std::filesystem::path tests = std::filesystem::u8path(TestProgramDirectory());
    std::filesystem::copy_file(tests / ".." / "bin" / "mirelta-cli.exe", Directory() / "mirelta-cli.exe");
    std::filesystem::copy_file(tests / "fake" / "exiv2.exe", Directory() / "exiv2.exe");
  }

  const std::filesystem::path& Directory() const { return install_.Path(); }

  /// Where the fake tool records its runs (through MIRELTA_FAKE_LOG).
  std::filesystem::path ToolLog() const { return logs_.Path() / "tool.log"; }

  /// The command line that runs the copy with `arguments`.
  std::vector<std::string> Command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{(Directory() / "mirelta-cli.exe").u8string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

 private:
  ScopedTempDir install_;
  ScopedTempDir logs_;
};

}  // namespace mirelta::testing
