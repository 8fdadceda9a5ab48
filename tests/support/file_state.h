#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace mirelta::testing {

/// All that stat tells of a file that a write of it would change, times to
/// the nanosecond: equal before and after, nothing wrote the file, nor its
/// attributes, nor put another file in its place.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  off_t size = 0;
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  /// The state of what `path` names itself (a link, not its target).
  static FileState Of(const std::filesystem::path& path) {
    struct stat st {};
    FileState state;
    if (lstat(path.c_str(), &st) != 0) return state;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.links = st.st_nlink;
    state.mode = st.st_mode;
    state.owner = st.st_uid;
    state.group = st.st_gid;
    state.size = st.st_size;
    state.accessed_ns = Nanoseconds(st.st_atim);
    state.modified_ns = Nanoseconds(st.st_mtim);
    state.changed_ns = Nanoseconds(st.st_ctim);
    return state;
  }

  bool operator==(const FileState& o) const {
    return device == o.device && inode == o.inode && links == o.links && mode == o.mode && owner == o.owner &&
           group == o.group && size == o.size && accessed_ns == o.accessed_ns && modified_ns == o.modified_ns &&
           changed_ns == o.changed_ns;
  }
  bool operator!=(const FileState& o) const { return !(*this == o); }

  friend void PrintTo(const FileState& s, std::ostream* out) {
    *out << "{inode " << s.inode << ", links " << s.links << ", mode 0" << std::oct << s.mode << std::dec
         << ", owner " << s.owner << ":" << s.group << ", size " << s.size << ", atime " << s.accessed_ns
         << ", mtime " << s.modified_ns << ", ctime " << s.changed_ns << "}";
  }

 private:
  static std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  }
};

/// The extended attributes of `path` (following a link), access lists among
/// them, by name.
inline std::map<std::string, std::string> ExtendedAttributes(const std::filesystem::path& path) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return attributes;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t start = 0; start < names.size();) {
    const std::string name = names.c_str() + start;
    std::string value(65536, '\0');
    const ssize_t length = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    attributes[name] = value;
    start += name.size() + 1;
  }
  return attributes;
}

/// A file's bytes, read without changing its access time (as its owner, or
/// root) and without following a link, and all that stat tells of it: what
/// a run that does not write it must leave exactly as it was.
struct Untouched {
  std::string bytes;
  FileState state;

  static Untouched Of(const std::filesystem::path& file) {
    std::string bytes;
    const int fd = open(file.c_str(), O_RDONLY | O_NOATIME | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t size; fd >= 0 && (size = read(fd, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(size));
    }
    if (fd >= 0) close(fd);
    return {std::move(bytes), FileState::Of(file)};
  }
  bool operator==(const Untouched& o) const { return bytes == o.bytes && state == o.state; }
  friend void PrintTo(const Untouched& u, std::ostream* out) {
    *out << u.bytes.size() << " bytes, ";
    PrintTo(u.state, out);
  }
};

}  // namespace mirelta::testing
