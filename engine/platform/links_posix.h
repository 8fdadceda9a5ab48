#pragma once

#include <string>

#include "engine/platform/file_descriptor_posix.h"
#include "engine/platform/files.h"

namespace mirelta {

struct LogMessages;

/// Where a name leads: a folder, held by a handle, and a bare name in it
/// that is no symbolic link ("." for the folder itself).
struct LinkTarget {
  FileDescriptor folder;
  std::string name;
};

/// Whether a symbolic link owned by `owner` may be followed by this
/// process: only where it belongs to the user this process runs as, or to
/// root. A link of another user (a co-user of a shared folder) could lead a
/// run to files of its runner's that the run was never asked to touch, as
/// the kernel's protected_symlinks rule says for sticky folders; here it
/// holds in every folder.
bool MayFollowLinkOf(uid_t owner);

/// Where the name `name` of the folder `folder` (AT_FDCWD: the current
/// directory) leads, following each symbolic link that it is, that its
/// target is in turn, or that lies on the way to a target, where
/// MayFollowLinkOf allows it. Each link is read through a handle of the
/// link itself, so that no other link can be swapped in for one that was
/// looked at. Fails where a link belongs to another user
/// (messages.link_of_other_user), or with the system's reason.
FileOutcome FollowLinks(int folder, const std::string& name, LinkTarget& target, const LogMessages& messages);

/// Opens the folder that `path` names from `folder` (from the root where it
/// is absolute) as a handle, each part in turn, each link on the way
/// followed as FollowLinks follows it.
FileOutcome OpenFolderFollowingLinks(int folder, const std::string& path, FileDescriptor& opened,
                                     const LogMessages& messages);

}  // namespace mirelta
