#include "ui/core/settings_location.h"

#include "ui/core/environment_variable.h"

namespace mirelta {

namespace {

/// `path` without "." and ".." steps, doubled separators or a separator at
/// its end (the root stays "/").
std::string Cleaned(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string DefaultDirectory() {
  const std::string home = EnvironmentVariable("HOME");
  return home.empty() ? "/" : Cleaned(home);
}

std::filesystem::path SettingsFilePath() {
  return Cleaned(XdgBaseDirectory("XDG_CONFIG_HOME", DefaultDirectory(), ".config") / "mirelta" / "settings.ini");
}

std::string SavedDirectory(const std::string& stored) { return stored; }

std::string StoredDirectory(const std::string& directory) { return directory; }

}  // namespace mirelta
