#pragma once

#include <optional>
#include <string>

namespace mirelta::cli {

/// Makes `directory` the current directory, where the walk starts. Returns
/// nothing on success, and otherwise the system's reason in its own words.
std::optional<std::string> EnterStartDirectory(const std::string& directory);

}  // namespace mirelta::cli
