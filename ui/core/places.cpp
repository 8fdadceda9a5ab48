#include "ui/core/places.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace mirelta::ui {

namespace {

/// File system types that hold no files of the user's, or only the system's
/// own: the kernel's views of itself, memory file systems, images of
/// packages, and the file systems that desktop services lay over others.
bool IsSystemType(const std::string& type) {
  static const char* const kTypes[] = {
      "autofs",      "binfmt_misc", "bpf",       "cgroup",     "cgroup2",         "configfs",
      "debugfs",     "devpts",      "devtmpfs",  "efivarfs",   "fuse.gvfsd-fuse", "fuse.lxcfs",
      "fuse.portal", "fuse.snapfuse", "fusectl", "hugetlbfs",  "mqueue",          "nsfs",
      "overlay",     "proc",        "pstore",    "ramfs",      "rpc_pipefs",      "securityfs",
      "selinuxfs",   "squashfs",    "sysfs",     "tmpfs",      "tracefs",         "nfsd",
      "fuse.snapd",  "erofs",       "zonefs",    "ecryptfs",
  };
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* known) { return type == known; });
}

/// Whether `path` is `area` or lies below it.
bool IsAtOrBelow(const std::string& path, std::string_view area) {
  return path.compare(0, area.size(), area) == 0 && (path.size() == area.size() || path[area.size()] == '/');
}

/// Whether `path` lies strictly below `area`.
bool IsBelow(const std::string& path, std::string_view area) {
  return path.size() > area.size() + 1 && IsAtOrBelow(path, area);
}

bool HasHiddenStep(const std::string& path) { return path.find("/.") != std::string::npos; }

/// Whether the comma-separated `options` hold `option` whole.
bool HasOption(const std::string& options, const std::string& option) {
  std::size_t start = 0;
  while (start <= options.size()) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    if (options.compare(start, end - start, option) == 0) return true;
    start = end + 1;
  }
  return false;
}

/// `path` without a separator at its end; the root stays "/".
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool IsUserVolume(const MountEntry& entry) {
  const std::string& path = entry.mount_point;
  const bool in_user_area = IsAtOrBelow(path, "/media") || IsAtOrBelow(path, "/mnt") || IsBelow(path, "/run/media");
  if (!in_user_area || HasHiddenStep(path) || IsSystemType(entry.type)) return false;
  // A bind mount shows a directory of a file system mounted elsewhere; a
  // Btrfs subvolume mounted whole has that subvolume as its root.
  return entry.root == "/" || (entry.type == "btrfs" && HasOption(entry.super_options, "subvol=" + entry.root));
}

std::string PicturesDirectory(std::string_view user_dirs_text, const std::string& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::string found = home;
  std::size_t start = 0;
  while (start < user_dirs_text.size()) {
    const std::size_t end = std::min(user_dirs_text.find('\n', start), user_dirs_text.size());
    std::string_view line = user_dirs_text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    line.remove_prefix(kKey.size());
    // A value in double quotes, a backslash taking the next byte as it is.
    if (line.empty() || line.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    constexpr std::string_view kHome = "$HOME";
    if (IsAtOrBelow(value, kHome)) {
      found = WithoutTrailingSeparator(home + value.substr(kHome.size()));
    } else if (!value.empty() && value.front() == '/') {
      found = WithoutTrailingSeparator(value);
    }
  }
  return found;
}

std::vector<std::string> ListPlaces(std::string_view mountinfo, const std::string& home, const std::string& pictures,
                                    const std::function<bool(const std::string&)>& is_directory) {
  std::vector<std::string> places{"/"};
  const auto add = [&](const std::string& path) {
    if (path.empty() || path.front() != '/') return;
    if (std::find(places.begin(), places.end(), path) != places.end() || !is_directory(path)) return;
    places.push_back(path);
  };
  add(WithoutTrailingSeparator(home));
  add(WithoutTrailingSeparator(pictures));

  // A mount point mounted over again shows what was mounted last.
  std::map<std::string, bool> volumes;
  for (const MountEntry& entry : ParseMountInfo(mountinfo)) volumes[entry.mount_point] = IsUserVolume(entry);
  for (const auto& [path, is_volume] : volumes) {
    if (is_volume) add(path);
  }
  return places;
}

int PlaceOf(const std::vector<std::string>& places, const std::string& directory) {
  int found = -1;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string& place = places[i];
    const bool holds = place == "/" ? !directory.empty() && directory.front() == '/' : IsAtOrBelow(directory, place);
    if (holds && (found < 0 || place.size() > longest)) {
      found = static_cast<int>(i);
      longest = place.size();
    }
  }
  return found;
}

}  // namespace mirelta::ui
