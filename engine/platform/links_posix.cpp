// Following symbolic links only where they may be trusted.

#include "engine/platform/links_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/log/log_messages.h"
#include "engine/platform/errors_posix.h"

namespace mirelta {
namespace {

/// As many links as the kernel follows for one path.
constexpr int kMostLinks = 40;

FileOutcome Follow(int folder, const std::string& name, LinkTarget& target, const LogMessages& messages,
                   int& links);

/// Opens the folder that `path` names from `folder` (from the root where it
/// is absolute), each part of it in turn, following each link on the way as
/// Follow does.
FileOutcome OpenFolderPath(int folder, const std::string& path, FileDescriptor& opened,
                           const LogMessages& messages, int& links) {
  FileDescriptor here(openat(folder, !path.empty() && path[0] == '/' ? "/" : ".", kDirectoryHandleFlags));
  if (!here.Valid()) return Failure();
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    LinkTarget step;
    if (const FileOutcome followed = Follow(here.Get(), part, step, messages, links); !followed.ok()) {
      return followed;
    }
    here = FileDescriptor(openat(step.folder.Get(), step.name.c_str(), kDirectoryHandleFlags | O_NOFOLLOW));
    if (!here.Valid()) return Failure();
  }
  opened = std::move(here);
  return {};
}

FileOutcome Follow(int folder, const std::string& name, LinkTarget& target, const LogMessages& messages,
                   int& links) {
  FileDescriptor here(openat(folder, ".", kDirectoryHandleFlags));
  if (!here.Valid()) return Failure();
  std::string now = name;
  for (;;) {
    FileDescriptor entry(openat(here.Get(), now.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry.Valid() || fstat(entry.Get(), &st) != 0) return Failure();
    if (!S_ISLNK(st.st_mode)) {
      target = {std::move(here), std::move(now)};
      return {};
    }
    if (++links > kMostLinks) {
      errno = ELOOP;
      return Failure();
    }
    if (!MayFollowLinkOf(st.st_uid)) return {std::string(messages.link_of_other_user)};
    std::string to(PATH_MAX, '\0');
    const ssize_t size = readlinkat(entry.Get(), "", to.data(), to.size());
    if (size < 0) return Failure();
    to.resize(static_cast<std::size_t>(size));
    // The folders on the way to the target are followed by the same rule;
    // its last part, which may be a link in turn, is looked at here.
    const std::size_t slash = to.rfind('/');
    std::string folder_part = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    now = slash == std::string::npos ? to : to.substr(slash + 1);
    if (now.empty() || now == "." || now == "..") {
      folder_part = to;
      now = ".";
    }
    FileDescriptor next;
    if (const FileOutcome opened = OpenFolderPath(here.Get(), folder_part, next, messages, links); !opened.ok()) {
      return opened;
    }
    here = std::move(next);
  }
}

}  // namespace

bool MayFollowLinkOf(uid_t owner) { return owner == geteuid() || owner == 0; }

FileOutcome FollowLinks(int folder, const std::string& name, LinkTarget& target, const LogMessages& messages) {
  int links = 0;
  return Follow(folder, name, target, messages, links);
}

FileOutcome OpenFolderFollowingLinks(int folder, const std::string& path, FileDescriptor& opened,
                                     const LogMessages& messages) {
  int links = 0;
  return OpenFolderPath(folder, path, opened, messages, links);
}

}  // namespace mirelta
