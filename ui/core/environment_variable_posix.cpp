/*
 * Reads environment variables with an unset one and an empty one both giving an empty string, so
 * an XDG variable set to nothing also falls back to the folder under home.
 */
#include "ui/core/environment_variable.h"

#include <cstdlib>

namespace mirelta {

std::string EnvironmentVariable(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::filesystem::path XdgBaseDirectory(const char* variable, const std::string& home, const char* under_home) {
  std::filesystem::path directory = EnvironmentVariable(variable);
  if (!directory.empty() && directory.is_absolute()) return directory;
  if (home.empty()) return {};
  return std::filesystem::path(home) / under_home;
}

}  // namespace mirelta
