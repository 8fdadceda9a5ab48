#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirelta {

/// One line of the kernel's mount table (/proc/self/mountinfo), with the
/// kernel's octal escapes (\040 for a blank, \011, \012, \134) undone.
struct MountEntry {
  std::string device;       ///< the file system's device numbers, "MAJOR:MINOR" ("8:17", "0:50")
  std::string root;         ///< the directory of the file system that is mounted here; "/" for all of it
  std::string mount_point;  ///< where it is mounted
  std::string options;      ///< the mount's own options ("rw,nosuid,...")
  std::string type;         ///< the file system's type, with its subtype ("ext4", "fuse.sshfs")
  std::string source;       ///< the device or what stands for it ("/dev/sdb1", "tmpfs")
  std::string super_options;  ///< the file system's options ("rw,subvol=/@data")
};

/// The entries of a mount table's text, in its order; a line that is not a
/// whole entry is left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

/// A field of the mount table with its octal escapes undone: a backslash and
/// three octal digits stand for that byte; any other backslash is itself.
std::string UnescapeMountField(std::string_view field);

}  // namespace mirelta
