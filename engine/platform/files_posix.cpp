// POSIX implementation of the files a run reads and writes.

#include "engine/platform/system_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/log/log_text.h"
#include "engine/platform/errors_posix.h"
#include "engine/platform/links_posix.h"
#include "engine/platform/open_files_posix.h"
#include "engine/platform/mount_table.h"
#include "engine/platform/write_all_posix.h"

namespace mirelta {
namespace {

/// A run reads every photo and its copy whole, into memory of their size,
/// one photo after the other. Left to itself, glibc hands such blocks back
/// to the system when they are freed and maps them anew for the next photo,
/// which has the system zero every page again (about as long as reading the
/// photo): blocks of up to 32 MiB come from the heap instead, and up to 64
/// MiB freed at its top stay there for the next photo.
void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

/// Whether the file `name` of `folder`, whose stat is `st`, lies on a FAT file system
/// mounted through fusefat: a FUSE mount (rare, so only then is the mount
/// table read) whose type the table gives as fuse.fusefat.
bool OnFusefat(int folder, const std::string& name, const struct stat& st) {
  constexpr long kFuseMagic = 0x65735546;
  const FileDescriptor opened(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct statfs volume;
  if (!opened.Valid() || fstatfs(opened.Get(), &volume) != 0 || static_cast<long>(volume.f_type) != kFuseMagic) {
    return false;
  }
  std::ifstream file("/proc/self/mountinfo");
  const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const std::vector<MountEntry> entries = ParseMountInfo(table);
  return std::any_of(entries.begin(), entries.end(), [&](const MountEntry& entry) {
    return entry.device == device && entry.type == "fuse.fusefat";
  });
}

/// A journal through its descriptor; a new file's name reaches the disk
/// with its first append, through its directory's.
class PosixJournalFile : public JournalFile {
 public:
  PosixJournalFile(FileDescriptor file, FileDescriptor folder, bool created)
      : file_(std::move(file)), folder_(std::move(folder)), created_(created) {}

  FileOutcome Read(std::string& contents) override {
    struct stat st;
    if (lseek(file_.Get(), 0, SEEK_SET) != 0 || fstat(file_.Get(), &st) != 0) return Failure();
    return ReadOpenFile(file_, st, contents);
  }

  FileOutcome Append(const std::string& bytes) override {
    if (!WriteAll(file_.Get(), bytes.data(), bytes.size()) || fdatasync(file_.Get()) != 0) return Failure();
    if (created_) {
      if (fsync(folder_.Get()) != 0) return Failure();
      created_ = false;
    }
    return {};
  }

 private:
  FileDescriptor file_;
  FileDescriptor folder_;
  bool created_;
};

}  // namespace

SystemFiles::SystemFiles(const LogMessages& messages) : messages_(messages) { KeepFreedMemory(); }

std::optional<FileIdentity> SystemFiles::IdentifyFile(const std::string& name) const {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

FileOutcome SystemFiles::InspectPhoto(const std::string& name, PhotoFile& file) const {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return Failure();
  file.through_link = S_ISLNK(st.st_mode);
  LinkTarget target;
  if (file.through_link) {
    if (const FileOutcome followed = FollowLinks(AT_FDCWD, name, target, messages_); !followed.ok()) return followed;
    if (fstatat(target.folder.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failure();
  }
  if (!S_ISREG(st.st_mode)) return {NotRegularReason(st.st_mode, messages_)};
  file.identity = IdentityOf(st);
  file.names = static_cast<std::uint64_t>(st.st_nlink);
  file.owned_by_other = geteuid() != 0 && st.st_uid != geteuid();
  file.read_only = faccessat(file.through_link ? target.folder.Get() : AT_FDCWD,
                             (file.through_link ? target.name : name).c_str(), W_OK, AT_EACCESS) != 0 &&
                   errno == EACCES;
  file.cannot_rewrite = OnFusefat(file.through_link ? target.folder.Get() : AT_FDCWD,
                                  file.through_link ? target.name : name, st);
  return {};
}

FileOutcome SystemFiles::RenameFile(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Failure();
#endif
  // A link fails where `to` exists; the old name then goes.
  if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0 ? FileOutcome{} : Failure();
  // A file system without either (exFAT and FAT through FUSE: EINVAL, then
  // EPERM) is left a rename where `to` is not there just before.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return Failure();
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) errno = EEXIST;
  if (errno != ENOENT || rename(from.c_str(), to.c_str()) != 0) return Failure();
  return {};
}

FileOutcome SystemFiles::RemoveFile(const std::string& name) {
  return unlink(name.c_str()) == 0 ? FileOutcome{} : Failure();
}

FileOutcome SystemFiles::ReadWholeFile(const std::string& name, std::string& contents) const {
  OpenedForReading opened;
  if (const FileOutcome outcome = OpenForReading(AT_FDCWD, name.c_str(), 0, messages_, opened); !outcome.ok()) {
    return outcome;
  }
  const FileOutcome read = ReadOpenFile(opened.file, opened.st, contents);
  KeepAccessTime(opened);
  return read;
}

FileOutcome SystemFiles::ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                                       std::string& contents) const {
  OpenedForReading opened;
  if (const FileOutcome outcome = OpenForReading(AT_FDCWD, name.c_str(), 0, messages_, opened); !outcome.ok()) {
    return outcome;
  }
  // Only what is asked for comes from the disk: the kernel's readahead
  // would read past it, into the photo's image data, which a run over dated
  // photos never needs.
  posix_fadvise(opened.file.Get(), 0, 0, POSIX_FADV_RANDOM);
  FileOutcome outcome;
  ReadFileStartWith(wanted, contents, [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
    for (;;) {
      const ssize_t read_now = read(opened.file.Get(), buffer, size);
      if (read_now >= 0) return static_cast<std::size_t>(read_now);
      if (errno != EINTR) {
        outcome = Failure();
        return std::nullopt;
      }
    }
  });
  KeepAccessTime(opened);
  return outcome;
}

std::string SystemFiles::FullPath(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  std::string full;
  if (char* cwd = getcwd(nullptr, 0)) {
    full = cwd;
    std::free(cwd);
  }
  if (full.empty() || full.back() != '/') full.push_back('/');
  return full + path;
}

std::unique_ptr<JournalFile> SystemFiles::OpenJournal(const std::string& path, bool writing, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Whoever else may write the directory could put another file, or a
  // link, under the journal's name.
  FileDescriptor folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!folder.Valid() || fstat(folder.Get(), &st) != 0) {
    error = LastError();
    return nullptr;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    error = Filled(messages_.journals_other_user, {directory});
    return nullptr;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = Filled(messages_.journals_open_to_others, {directory});
    return nullptr;
  }
  bool created = false;
  FileDescriptor file;
  const int access = writing ? O_RDWR | O_APPEND : O_RDONLY;
  if (writing) {
    file = FileDescriptor(openat(folder.Get(), name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    created = file.Valid();
  }
  if (!file.Valid() && (!writing || errno == EEXIST)) {
    file = FileDescriptor(openat(folder.Get(), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }
  if (!file.Valid()) {
    error = errno == ELOOP ? std::string(messages_.not_ours_link) : LastError();
    return nullptr;
  }
  if (fstat(file.Get(), &st) != 0) {
    error = LastError();
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) error = messages_.not_ours_not_regular;
  else if (st.st_uid != geteuid()) error = messages_.not_ours_other_user;
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) error = messages_.journal_open_to_others;
  if (!error.empty()) return nullptr;

  // The file is read and written as it is, not waited for.
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags >= 0) fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<PosixJournalFile>(std::move(file), std::move(folder), created);
}

}  // namespace mirelta
