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
#include "engine/platform/mount_table.h"
#include "engine/platform/write_all_posix.h"

namespace mirelta {
namespace {

std::int64_t ToNanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// What kind of file other than a regular one `mode` says it is, for a
/// log line: "it is a FIFO, not a regular file".
std::string NotRegularReason(mode_t mode, const LogMessages& messages) {
  return std::string(S_ISFIFO(mode)   ? messages.not_regular_fifo
                     : S_ISCHR(mode)  ? messages.not_regular_character_device
                     : S_ISBLK(mode)  ? messages.not_regular_block_device
                     : S_ISDIR(mode)  ? messages.not_regular_directory
                     : S_ISSOCK(mode) ? messages.not_regular_socket
                     : S_ISLNK(mode)  ? messages.not_regular_symbolic_link
                                      : messages.not_regular_other);
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

/// An open regular file for reading, and what fstat says of it.
struct OpenedForReading {
  FileDescriptor file;
  struct stat st {};
  /// Whether reading leaves its access time alone (O_NOATIME was granted).
  bool keeps_access_time = false;
};

/// Opens the regular file `name` for reading: opening never blocks (a FIFO
/// would wait for a writer for good), anything but a regular file fails with
/// its kind, and where the system allows it (the file's owner, or a process
/// with CAP_FOWNER), reading does not change its access time.
FileOutcome OpenForReading(const char* name, int extra_flags, const LogMessages& messages,
                           OpenedForReading& opened) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#ifdef O_NOATIME
  opened.file = FileDescriptor(open(name, kFlags | extra_flags | O_NOATIME));
  opened.keeps_access_time = opened.file.Valid();
  if (!opened.file.Valid() && errno == EPERM) opened.file = FileDescriptor(open(name, kFlags | extra_flags));
#else
  opened.file = FileDescriptor(open(name, kFlags | extra_flags));
#endif
  if (!opened.file.Valid() || fstat(opened.file.Get(), &opened.st) != 0) return Failure();
  if (!S_ISREG(opened.st.st_mode)) return {NotRegularReason(opened.st.st_mode, messages)};
  const int flags = fcntl(opened.file.Get(), F_GETFL);
  if (flags < 0 || fcntl(opened.file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Failure();
  return {};
}

/// Where reading changed the access time of `opened` (no O_NOATIME), puts
/// it back as it was; where the system refuses, it stays.
void KeepAccessTime(const OpenedForReading& opened) {
  if (opened.keeps_access_time) return;
  struct stat now;
  if (fstat(opened.file.Get(), &now) != 0 || ToNanoseconds(now.st_atim) == ToNanoseconds(opened.st.st_atim)) {
    return;
  }
  const timespec times[2] = {opened.st.st_atim, {0, UTIME_OMIT}};
  static_cast<void>(futimens(opened.file.Get(), times));
}

/// Copies all that is left of `from` to `to`: in the kernel where it can
/// (which may share blocks), else through a buffer.
bool CopyContents(int from, int to) {
#ifdef __linux__
  for (;;) {
    const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied < 0) {
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      break;
    }
  }
#endif
  char buffer[1 << 16];
  for (;;) {
    const ssize_t size = read(from, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return false;
    if (size == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(size))) return false;
  }
}

timespec ToTimespec(std::int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

FileTimes TimesOf(const struct stat& st) {
  return {ToNanoseconds(st.st_atim), ToNanoseconds(st.st_mtim), 0};
}

bool SetTimes(int fd, const FileTimes& times) {
  const timespec both[2] = {ToTimespec(times.access), ToTimespec(times.modification)};
  return futimens(fd, both) == 0;
}

/// Takes the lock by which a run says that it holds a file: an exclusive
/// flock, which belongs to the open file, so that closing another descriptor
/// of the same file (a flush, a read) does not let it go, as it would a
/// process's fcntl lock. False where another open file holds it.
bool LockFile(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

/// A file under a backup's name, opened without following a link and
/// locked, where it is a regular file; see LeftFile.
class PosixLeftFile : public LeftFile {
 public:
  PosixLeftFile(std::string name, const struct stat& st, OpenedForReading opened, bool held_elsewhere,
                const LogMessages& messages)
      : name_(std::move(name)),
        st_(st),
        opened_(std::move(opened)),
        held_elsewhere_(held_elsewhere),
        messages_(messages) {}

  bool Regular() const override { return S_ISREG(st_.st_mode); }
  bool Link() const override { return S_ISLNK(st_.st_mode); }
  bool OwnedByUser() const override { return st_.st_uid == geteuid(); }
  bool OpenToOthers() const override { return (st_.st_mode & (S_IRWXG | S_IRWXO)) != 0; }
  std::uint64_t Links() const override { return static_cast<std::uint64_t>(st_.st_nlink); }
  bool HeldByLiveRun() const override { return held_elsewhere_; }
  FileIdentity Identity() const override { return IdentityOf(st_); }

  FileOutcome Read(std::string& contents, FileTimes& times) override {
    if (!opened_.file.Valid()) return {NotRegularReason(st_.st_mode, messages_)};
    struct stat st;
    if (fstat(opened_.file.Get(), &st) != 0) return Failure();
    times = TimesOf(opened_.st);
    contents.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < contents.size()) {
      const ssize_t size = pread(opened_.file.Get(), contents.data() + done, contents.size() - done,
                                 static_cast<off_t>(done));
      if (size < 0 && errno == EINTR) continue;
      if (size < 0) return Failure();
      if (size == 0) break;
      done += static_cast<std::size_t>(size);
    }
    contents.resize(done);
    return {};
  }

  FileOutcome Remove() override {
    struct stat now;
    if (lstat(name_.c_str(), &now) != 0) return Failure();
    if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) return {std::string(messages_.name_leads_elsewhere)};
    if (unlink(name_.c_str()) != 0) return Failure();
    return {};
  }

 private:
  std::string name_;
  struct stat st_;
  OpenedForReading opened_;
  bool held_elsewhere_;
  const LogMessages& messages_;
};

/// A run reads every photo and its backup whole, into memory of their size,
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

/// Reads all of `file`, whose fstat is `st`, into `contents`.
FileOutcome ReadOpenFile(const FileDescriptor& file, const struct stat& st, std::string& contents) {
  // Read into the size the file has; only a file that grew meanwhile goes
  // on through a small buffer, so that a photo's bytes are never moved to
  // a larger allocation once read.
  contents.clear();
  contents.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t size = read(file.Get(), contents.data() + done, contents.size() - done);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return Failure();
    if (size == 0) break;
    done += static_cast<std::size_t>(size);
  }
  contents.resize(done);
  if (done < static_cast<std::size_t>(st.st_size)) return {};
  char more[4096];
  for (;;) {
    const ssize_t size = read(file.Get(), more, sizeof more);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return Failure();
    if (size == 0) return {};
    contents.append(more, static_cast<std::size_t>(size));
  }
}

/// Whether the file `name`, whose stat is `st`, lies on a FAT file system
/// mounted through fusefat: a FUSE mount (rare, so only then is the mount
/// table read) whose type the table gives as fuse.fusefat.
bool OnFusefat(const std::string& name, const struct stat& st) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs volume;
  if (statfs(name.c_str(), &volume) != 0 || static_cast<long>(volume.f_type) != kFuseMagic) return false;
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
  if (file.through_link && stat(name.c_str(), &st) != 0) return Failure();
  if (!S_ISREG(st.st_mode)) return {NotRegularReason(st.st_mode, messages_)};
  file.identity = IdentityOf(st);
  file.owned_by_other = geteuid() != 0 && st.st_uid != geteuid();
  file.cannot_rewrite = OnFusefat(name, st);
  return {};
}

std::unique_ptr<LeftFile> SystemFiles::OpenLeftFile(const std::string& name, std::string& error) {
  // Nothing but a regular file is opened: not a link's target, not a
  // FIFO, not a device.
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    error = LastError();
    return nullptr;
  }
  OpenedForReading opened;
  // Nor is another user's file: it is left alone as it is.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return std::make_unique<PosixLeftFile>(name, st, std::move(opened), false, messages_);
  }
  if (const FileOutcome outcome = OpenForReading(name.c_str(), O_NOFOLLOW, messages_, opened); !outcome.ok()) {
    // A link or another kind of file swapped in since the look.
    if (errno == ELOOP) {
      st.st_mode = S_IFLNK;
      return std::make_unique<PosixLeftFile>(name, st, OpenedForReading(), false, messages_);
    }
    error = outcome.error;
    return nullptr;
  }
  const bool held_elsewhere = !LockFile(opened.file.Get());
  const struct stat opened_st = opened.st;
  return std::make_unique<PosixLeftFile>(name, opened_st, std::move(opened), held_elsewhere, messages_);
}

FileOutcome SystemFiles::CopyToNewFile(const std::string& original, const std::string& copy,
                                       const FileIdentity& identity) {
  OpenedForReading from;
  if (const FileOutcome opened = OpenForReading(original.c_str(), 0, messages_, from); !opened.ok()) return opened;
  if (IdentityOf(from.st) != identity) return {std::string(messages_.replaced_by_other_file)};
  FileDescriptor to(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to.Valid()) return Failure();
  // Held from its first moment: another run that finds it sees it in use.
  if (!LockFile(to.Get())) return {std::string(messages_.name_held_by_other_run)};
  bool copied = false;
#ifdef FICLONE
  copied = ioctl(to.Get(), FICLONE, from.file.Get()) == 0;
#endif
  struct stat made;
  if ((copied || CopyContents(from.file.Get(), to.Get())) && SetTimes(to.Get(), TimesOf(from.st)) &&
      fstat(to.Get(), &made) == 0) {
    KeepAccessTime(from);
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held_[{made.st_dev, made.st_ino}] = std::move(to);
    return {};
  }
  const FileOutcome failure = Failure();
  KeepAccessTime(from);
  unlink(copy.c_str());
  return failure;
}

void SystemFiles::ReleaseFile(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return;
  const std::lock_guard<std::mutex> lock(held_mutex_);
  held_.erase({st.st_dev, st.st_ino});
}

FileOutcome SystemFiles::FlushFiles(const std::vector<std::string>& names) {
  // A large file is flushed by itself, so that the flush waits for its own
  // bytes only, not for all else written to the file system meanwhile: the
  // backups copied ahead for the next photos, or another program's files.
  // Small files share one flush of the whole file system (Linux), which
  // costs less than one flush each: each flush also has the disk empty its
  // cache, which takes longer than writing a small file's bytes.
  // A photo reached through a link may lie on another file system than
  // the directory: each small file's flush is one of its own file system,
  // through its own descriptor, once for each file system. A file this
  // run holds (a backup) is flushed through the descriptor that wrote it,
  // which is told of every write that failed since.
  std::vector<FileDescriptor> large;
  std::map<dev_t, FileDescriptor> small;
  for (const std::string& name : names) {
    FileDescriptor file(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.Valid() || fstat(file.Get(), &st) != 0) return Failure();
    if (FileDescriptor held = HeldDuplicate(st); held.Valid()) file = std::move(held);
#ifdef __linux__
    if (st.st_size < kLargeFile) {
      small.emplace(st.st_dev, std::move(file));
      continue;
    }
    // Only a start, so that the large files' bytes go to the disk together
    // and each fsync below waits for what is left of its own.
    sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    large.push_back(std::move(file));
  }
  for (const FileDescriptor& file : large) {
    if (fsync(file.Get()) != 0) return Failure();
  }
  FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat directory;
  if (!here.Valid() || fstat(here.Get(), &directory) != 0) return Failure();
#ifdef __linux__
  if (!small.empty()) {
    // The directory's entries go with its file system's flush.
    small.emplace(directory.st_dev, std::move(here));
    for (const auto& file_system : small) {
      if (syncfs(file_system.second.Get()) != 0) return Failure();
    }
    return {};
  }
#endif
  if (fsync(here.Get()) != 0) return Failure();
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
  // EPERM) is left a rename where `to` is not there just before: no other
  // run makes that name while this one holds the unfinished one.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return Failure();
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) errno = EEXIST;
  if (errno != ENOENT || rename(from.c_str(), to.c_str()) != 0) return Failure();
  return {};
}

FileOutcome SystemFiles::RemoveFile(const std::string& name) {
  // A backup held by this run is let go once its name is gone, or once it
  // is to stay where it cannot be removed.
  struct stat st;
  const bool known = lstat(name.c_str(), &st) == 0;
  const FileOutcome outcome = unlink(name.c_str()) == 0 ? FileOutcome{} : Failure();
  if (known) {
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held_.erase({st.st_dev, st.st_ino});
  }
  return outcome;
}

FileOutcome SystemFiles::ReadWholeFile(const std::string& name, std::string& contents) const {
  OpenedForReading opened;
  if (const FileOutcome outcome = OpenForReading(name.c_str(), 0, messages_, opened); !outcome.ok()) return outcome;
  const FileOutcome read = ReadOpenFile(opened.file, opened.st, contents);
  KeepAccessTime(opened);
  return read;
}

FileOutcome SystemFiles::ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                                       std::string& contents) const {
  OpenedForReading opened;
  if (const FileOutcome outcome = OpenForReading(name.c_str(), 0, messages_, opened); !outcome.ok()) return outcome;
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

FileOutcome SystemFiles::ReadFileTimes(const std::string& name, FileTimes& times) const {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return Failure();
  times = TimesOf(st);
  return {};
}

FileOutcome SystemFiles::RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                                     const PhotoFile& photo) {
  // No O_TRUNC and no new file: the photo keeps its inode, and with it its
  // links, owner, mode, access lists and extended attributes. Only the
  // very file that was backed up is written: a link put in its place (or
  // another file) is not written through.
  const int no_link = photo.through_link ? 0 : O_NOFOLLOW;
  FileDescriptor file(open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_link));
  if (!file.Valid() && errno == ELOOP) {
    return {std::string(messages_.name_now_symbolic_link)};
  }
  struct stat st;
  if (!file.Valid() || fstat(file.Get(), &st) != 0) return Failure();
  if (!S_ISREG(st.st_mode) || IdentityOf(st) != photo.identity) {
    return {std::string(messages_.name_leads_to_other_than_backed_up)};
  }
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !WriteAll(file.Get(), contents.data(), contents.size()) ||
      ftruncate(file.Get(), static_cast<off_t>(contents.size())) != 0 || !SetTimes(file.Get(), times) ||
      fsync(file.Get()) != 0 || !file.Close()) {
    return Failure();
  }
  return {};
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

FileDescriptor SystemFiles::HeldDuplicate(const struct stat& st) {
  const std::lock_guard<std::mutex> lock(held_mutex_);
  const auto held = held_.find({st.st_dev, st.st_ino});
  if (held == held_.end()) return FileDescriptor();
  return FileDescriptor(fcntl(held->second.Get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace mirelta
