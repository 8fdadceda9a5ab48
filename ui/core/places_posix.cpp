#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ui/core/environment_variable.h"
#include "ui/core/places.h"

namespace mirelta::ui {

namespace {

/// A file's whole text; empty where it cannot be read.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> SystemPlaces() {
  const std::string home = EnvironmentVariable("HOME");
  std::filesystem::path config_home = EnvironmentVariable("XDG_CONFIG_HOME");
  if (config_home.empty() || config_home.is_relative()) config_home = std::filesystem::path(home) / ".config";
  const std::string pictures =
      home.empty() ? std::string() : PicturesDirectory(ReadText(config_home / "user-dirs.dirs"), home);
  return ListPlaces(ReadText("/proc/self/mountinfo"), home, pictures, [](const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  });
}

}  // namespace mirelta::ui
