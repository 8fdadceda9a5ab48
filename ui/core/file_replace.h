#pragma once

#include <filesystem>
#include <string>

namespace mirelta {

/// Replaces the whole of `file` with `contents` at once: the new contents are
/// written beside it and then take its place, so that a crash leaves either
/// the old file or the new one, never a part of either. An existing file
/// keeps its permissions, and a symbolic link stays one: its target is
/// replaced. A file that does not exist yet is created; its folder must
/// exist. Returns false when the file could not be replaced, leaving it and
/// its folder as they were, and `reason` set to the system's reason in words.
bool ReplaceFileContents(const std::filesystem::path& file, const std::string& contents, std::string& reason);

/// The same, where the reason is not wanted.
inline bool ReplaceFileContents(const std::filesystem::path& file, const std::string& contents) {
  std::string reason;
  return ReplaceFileContents(file, contents, reason);
}

}  // namespace mirelta
