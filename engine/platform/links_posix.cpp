// Following symbolic links only where they may be trusted.

#include "engine/platform/links_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/log/log_messages.h"
#include "engine/platform/errors_posix.h"

namespace mirelta {

bool MayFollowLinkOf(uid_t owner) { return owner == geteuid() || owner == 0; }

FileOutcome FollowLinks(int folder, const std::string& name, LinkTarget& target, const LogMessages& messages) {
  // As many links in a row as the kernel follows.
  constexpr int kMostLinks = 40;
  FileDescriptor here(openat(folder, ".", kDirectoryHandleFlags));
  if (!here.Valid()) return Failure();
  std::string now = name;
  for (int link = 0; link <= kMostLinks; ++link) {
    FileDescriptor entry(openat(here.Get(), now.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry.Valid() || fstat(entry.Get(), &st) != 0) return Failure();
    if (!S_ISLNK(st.st_mode)) {
      target = {std::move(here), std::move(now)};
      return {};
    }
    if (!MayFollowLinkOf(st.st_uid)) return {std::string(messages.link_of_other_user)};
    std::string to(PATH_MAX, '\0');
    const ssize_t size = readlinkat(entry.Get(), "", to.data(), to.size());
    if (size < 0) return Failure();
    to.resize(static_cast<std::size_t>(size));
    // The folders on the way to the target are the kernel's to follow; its
    // last part, which may be a link in turn, is looked at here.
    const std::size_t slash = to.rfind('/');
    std::string folder_part = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    now = slash == std::string::npos ? to : to.substr(slash + 1);
    if (now.empty() || now == "." || now == "..") {
      folder_part = to;
      now = ".";
    }
    FileDescriptor next(openat(here.Get(), folder_part.c_str(), kDirectoryHandleFlags));
    if (!next.Valid()) return Failure();
    here = std::move(next);
  }
  errno = ELOOP;
  return Failure();
}

}  // namespace mirelta
