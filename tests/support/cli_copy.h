#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_temp_dir.h"

namespace mirelta::testing {

/// Copies mirelta-cli into `install`/bin with the fake tool beside it as
/// exiv2, where the program's own lookup finds it first (the built program
/// keeps reaching the real one); returns the copy's path.
inline std::filesystem::path CopyCliWithFakeTool(const std::filesystem::path& install) {
  std::filesystem::create_directory(install / "bin");
  std::filesystem::copy_file(MIRELTA_CLI, install / "bin/mirelta-cli");
  std::filesystem::copy_file(MIRELTA_FAKE_TOOL, install / "bin/exiv2");
  return install / "bin/mirelta-cli";
}

/// A copy of mirelta-cli with the fake tool beside it, a tree to run it on
/// and the fake tool's log.
class CliFixture : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{cli_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
  }

  /// The full path of a directory of the tree, as its log line shows it.
  std::string Dir(const std::string& relative) const { return (tree_.Path() / relative).string() + "/"; }

  ScopedTempDir install_;
  ScopedTempDir tree_;
  std::filesystem::path cli_ = CopyCliWithFakeTool(install_.Path());
  std::filesystem::path log_ = install_.Path() / "tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.string()};
};

}  // namespace mirelta::testing
