#pragma once

// What the POSIX files and the photos' copies share: opening a file for
// reading without following a link or blocking, reading it whole, copying
// it, and its times and identity.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/platform/file_descriptor_posix.h"
#include "engine/platform/files.h"

namespace mirelta {

struct LogMessages;

std::int64_t ToNanoseconds(const timespec& time);
FileTimes TimesOf(const struct stat& st);
/// Gives the open file `fd` the access and modification times `times`.
bool SetTimes(int fd, const FileTimes& times);
FileIdentity IdentityOf(const struct stat& st);

/// What kind of file other than a regular one `mode` says it is, for a
/// log line: "it is a FIFO, not a regular file".
std::string NotRegularReason(mode_t mode, const LogMessages& messages);

/// An open regular file for reading, and what fstat says of it.
struct OpenedForReading {
  FileDescriptor file;
  struct stat st {};
};

/// Opens the regular file `name` of the folder `folder` (AT_FDCWD: the
/// current directory) for reading, with `extra_flags` (O_NOFOLLOW):
/// opening never blocks (a FIFO would wait for a writer for good), anything
/// but a regular file fails with its kind, and where the system allows it
/// (the file's owner, or a process with CAP_FOWNER), reading does not change
/// its access time.
FileOutcome OpenForReading(int folder, const char* name, int extra_flags, const LogMessages& messages,
                           OpenedForReading& opened);

/// Where reading changed the access time of `opened` (without O_NOATIME, or
/// a FUSE driver that keeps the time itself), puts it back as it was; where
/// the system refuses, it stays. Whether it put the time back, which
/// changes the file's ctime.
bool KeepAccessTime(const OpenedForReading& opened);

/// Copies all that is left of `from` to `to`: in the kernel where it can
/// (which may share blocks), else through a buffer.
bool CopyContents(int from, int to);

/// Reads all of `file` from where it stands, whose fstat is `st`, into
/// `contents`.
FileOutcome ReadOpenFile(const FileDescriptor& file, const struct stat& st, std::string& contents);

/// Takes an exclusive flock of the open file `fd` without waiting: it
/// belongs to the open file, so that closing another descriptor of the same
/// file does not let it go, as it would a process's fcntl lock. False where
/// another open file holds it.
bool LockFile(int fd);

/// Takes that lock where the file system has such locks; true only where
/// another open file holds it. A file system without them (some network and
/// FUSE ones) gives no lock, and says so by no holder.
bool HeldByOther(int fd);

}  // namespace mirelta
