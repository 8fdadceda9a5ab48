/*
 * Reads the process's mount table and the user's folder settings, and hands them with the home
 * folder to ListPlaces, which builds the list.
 */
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
  const std::filesystem::path user_dirs = XdgBaseDirectory("XDG_CONFIG_HOME", home, ".config") / "user-dirs.dirs";
  // With no home, "$HOME/Pictures" would become "/Pictures"; the empty string makes ListPlaces
  // skip the entry instead.
  const std::string pictures = home.empty() ? std::string() : PicturesDirectory(ReadText(user_dirs), home);
  return ListPlaces(ReadText("/proc/self/mountinfo"), home, pictures, [](const std::string& path) {
    // With an error code, a path that cannot be examined gives false instead of throwing, and is
    // left out.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  });
}

}  // namespace mirelta::ui
