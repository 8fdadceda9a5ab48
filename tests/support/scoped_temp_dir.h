#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirelta::testing {

/// A fresh directory under the system's temporary folder, removed with
/// everything in it when the guard goes.
class ScopedTempDir {
 public:
  ScopedTempDir() {
#ifdef _WIN32
    // No mkdtemp here: a random name, taken only if it is new.
    std::random_device random;
    std::filesystem::path created;
    do {
      created = std::filesystem::temp_directory_path() / ("mirelta-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(created));
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "mirelta-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path created = pattern;
#endif
    // Canonical, so that paths compare equal to what getcwd reports.
    path_ = std::filesystem::canonical(created);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }

  /// Creates the file `relative` (UTF-8, and its folders) holding `contents`.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& contents = "") const {
    const std::filesystem::path file = path_ / std::filesystem::u8path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

#ifdef MIRELTA_FIXTURES_DIR
  /// Creates the file `relative` as a small real photo (a JPEG with EXIF),
  /// which the tool can stamp.
  std::filesystem::path WritePhoto(const std::string& relative) const {
    std::ifstream fixture(std::string(MIRELTA_FIXTURES_DIR) + "/with_exif.jpg", std::ios::binary);
    return WriteFile(relative, std::string(std::istreambuf_iterator<char>(fixture), std::istreambuf_iterator<char>()));
  }
#endif

  /// Creates the directory `relative` with its parents.
  std::filesystem::path MakeDirectory(const std::string& relative) const {
    const std::filesystem::path directory = path_ / std::filesystem::u8path(relative);
    std::filesystem::create_directories(directory);
    return directory;
  }

 private:
  std::filesystem::path path_;
};

/// Reads a whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The names in a directory, hidden ones included, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mirelta::testing
