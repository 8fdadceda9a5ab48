// POSIX implementation of the walk's directories.

#include "engine/platform/system_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/log/log_text.h"
#include "engine/platform/errors_posix.h"
#include "engine/platform/links_posix.h"

namespace mirelta {
namespace {

class PosixListing : public DirectoryListing {
 public:
  explicit PosixListing(DIR* dir) : dir_(dir) {}
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;
  ~PosixListing() override { closedir(dir_); }

  bool Next() override {
    // readdir signals both the end and an error by null; errno tells them apart.
    errno = 0;
    entry_ = readdir(dir_);
    if (entry_ == nullptr) {
      if (errno != 0) error_ = std::strerror(errno);
      return false;
    }
    name_.assign(entry_->d_name);
    return true;
  }

  const std::string& Name() const override { return name_; }

  std::string Error() const override { return error_; }

  bool IsDirectory() override {
    if (entry_->d_type == DT_DIR) return true;
    if (entry_->d_type != DT_LNK && entry_->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(dirfd(dir_), entry_->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

 private:
  DIR* dir_;
  dirent* entry_ = nullptr;
  std::string name_;
  std::string error_;
};

/// Whether `path` names an entry of the current directory by itself.
bool IsBareName(const std::string& path) {
  return path != "." && path != ".." && path.find('/') == std::string::npos;
}

/// The walk keeps one listing open per level of the tree, so a deep tree
/// needs as many descriptors as it has levels: the soft limit is raised to
/// the hard one, which every process may do.
void RaiseDescriptorLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

SystemDirectories::SystemDirectories(const LogMessages& messages) : messages_(messages) { RaiseDescriptorLimit(); }

EnterResult SystemDirectories::EnterDirectory(const std::string& path) {
  // The directory a subdirectory is entered from is held open, and leaving
  // goes back to it by that handle: ".." would lead elsewhere after a link,
  // or after a directory on the way was moved while the walk was in it.
  // A link on the way, of a subdirectory or of any folder of a path, is
  // followed only where it may be (MayFollowLinkOf), each link by a handle
  // of its own.
  FileDescriptor way_back;
  if (IsBareName(path)) {
    way_back = FileDescriptor(open(".", kDirectoryHandleFlags));
    if (!way_back.Valid()) return {false, LastError()};
  }
  FileDescriptor folder;
  if (const FileOutcome opened = OpenFolderFollowingLinks(AT_FDCWD, path, folder, messages_); !opened.ok()) {
    return {false, opened.error};
  }
  if (fchdir(folder.Get()) != 0) return {false, LastError()};

  struct stat here;
  if (stat(".", &here) != 0) {
    const std::string error = LastError();
    GoBack(way_back);
    return {false, error};
  }
  if (IsEntered(here)) {
    GoBack(way_back);
    return {};
  }
  entered_.push_back({here.st_dev, here.st_ino, std::move(way_back)});
  return {true, {}};
}

void SystemDirectories::LeaveDirectory() {
  if (entered_.empty()) return;
  GoBack(entered_.back().way_back);
  entered_.pop_back();
}

std::string SystemDirectories::CurrentDirectory() const {
  std::string directory;
  if (char* cwd = getcwd(nullptr, 0)) {
    directory = cwd;
    std::free(cwd);
  }
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return EscapedForLog(directory);
}

std::string SystemDirectories::DirectoryForLog(const std::string& directory) const {
  std::string shown = !directory.empty() && directory[0] == '/'
                          ? EscapedForLog(directory)
                          : CurrentDirectory() + EscapedForLog(directory);
  if (shown.back() != '/') shown.push_back('/');
  return shown;
}

std::unique_ptr<DirectoryListing> SystemDirectories::ListCurrentDirectory(std::string& error) {
  DIR* dir = opendir(".");
  if (dir == nullptr) {
    error = LastError();
    return nullptr;
  }
  return std::make_unique<PosixListing>(dir);
}

bool SystemDirectories::IsHiddenName(const std::string& name) const {
  return !name.empty() && name[0] == '.';
}

bool SystemDirectories::IsEntered(const struct stat& directory) const {
  for (const EnteredDirectory& entered : entered_) {
    if (entered.device == directory.st_dev && entered.inode == directory.st_ino) return true;
  }
  return false;
}

void SystemDirectories::GoBack(const FileDescriptor& way_back) {
  // A failure to go back is ignored: there is nowhere better to be.
  const int result = way_back.Valid() ? fchdir(way_back.Get()) : chdir("..");
  static_cast<void>(result);
}

}  // namespace mirelta
