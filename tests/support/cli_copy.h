#pragma once

#include <filesystem>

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

}  // namespace mirelta::testing
