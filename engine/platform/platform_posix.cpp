// POSIX implementation of the engine's platform operations.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/platform/file_descriptor_posix.h"
#include "engine/platform/local_offset.h"
#include "engine/log/log_messages.h"
#include "engine/log/log_text.h"
#include "engine/platform/platform.h"
#include "engine/platform/program_starter_posix.h"
#include "engine/platform/write_all_posix.h"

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

std::int64_t ToNanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// The system's reason for the last failed call.
std::string LastError() { return std::strerror(errno); }

/// A failed file operation, in the system's words.
FileOutcome Failure() {
  const bool no_space = errno == ENOSPC || errno == EDQUOT;
  return {LastError(), no_space};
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

/// A descriptor that becomes readable when the process `pid` (a child not
/// yet waited for) ends; invalid where the system has none (before Linux
/// 5.3), and the child's end is then polled for.
FileDescriptor OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return FileDescriptor(static_cast<int>(fd));
  }
#else
  static_cast<void>(pid);
#endif
  return FileDescriptor();
}

/// One directory the walk is in: its identity, and the directory it was
/// entered from, held open (none for a directory entered by a path).
struct EnteredDirectory {
  dev_t device;
  ino_t inode;
  FileDescriptor way_back;
};

/// Whether `path` names an entry of the current directory by itself.
bool IsBareName(const std::string& path) {
  return path != "." && path != ".." && path.find('/') == std::string::npos;
}

/// With SIGCHLD ignored, which a program inherits from whoever started it,
/// the system reaps every child at once and its exit code is lost: the
/// default disposition comes back.
void RestoreChildSignal() {
  struct sigaction current {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ExecutableDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return ".";
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      const std::size_t slash = path.rfind('/');
      if (slash == std::string::npos) return ".";
      return slash == 0 ? "/" : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

/// The search path's entries, absolute ones only: a relative entry would be
/// resolved against whatever directory the walk is in.
std::vector<std::string> AbsoluteSearchPath() {
  std::string path;
  if (const char* variable = std::getenv("PATH")) {
    path = variable;
  } else {
    path.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, path.data(), path.size());
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  }
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string entry = path.substr(start, end == std::string::npos ? end : end - start);
    if (!entry.empty() && entry[0] == '/') entries.push_back(std::move(entry));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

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

class PosixPlatform : public Platform {
 public:
  explicit PosixPlatform(const LogMessages& messages) : messages_(messages) {
    RaiseDescriptorLimit();
    RestoreChildSignal();
    KeepFreedMemory();
  }
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  /// Waits for every program still running: none is left behind, and none is
  /// cut short in the middle of writing a photo.
  ~PosixPlatform() override {
    while (CollectProgramEnd(kWaitForever)) {
    }
  }

  EnterResult EnterDirectory(const std::string& path) override {
    // The directory a subdirectory is entered from is held open, and leaving
    // goes back to it by that handle: ".." would lead elsewhere after a link,
    // or after a directory on the way was moved while the walk was in it.
    FileDescriptor way_back;
    if (IsBareName(path)) {
      way_back = FileDescriptor(open(".", kDirectoryHandleFlags));
      if (!way_back.Valid()) return {false, LastError()};
    }
    if (chdir(path.c_str()) != 0) return {false, LastError()};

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

  void LeaveDirectory() override {
    if (entered_.empty()) return;
    GoBack(entered_.back().way_back);
    entered_.pop_back();
  }

  std::string CurrentDirectory() const override {
    std::string directory;
    if (char* cwd = getcwd(nullptr, 0)) {
      directory = cwd;
      std::free(cwd);
    }
    if (directory.empty() || directory.back() != '/') directory.push_back('/');
    return EscapedForLog(directory);
  }

  std::string DirectoryForLog(const std::string& directory) const override {
    std::string shown = !directory.empty() && directory[0] == '/'
                            ? EscapedForLog(directory)
                            : CurrentDirectory() + EscapedForLog(directory);
    if (shown.back() != '/') shown.push_back('/');
    return shown;
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) override {
    DIR* dir = opendir(".");
    if (dir == nullptr) {
      error = LastError();
      return nullptr;
    }
    return std::make_unique<PosixListing>(dir);
  }

  std::optional<FileIdentity> IdentifyFile(const std::string& name) const override {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }

  FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const override {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return Failure();
    file.through_link = S_ISLNK(st.st_mode);
    if (file.through_link && stat(name.c_str(), &st) != 0) return Failure();
    if (!S_ISREG(st.st_mode)) return {NotRegularReason(st.st_mode, messages_)};
    file.identity = IdentityOf(st);
    return {};
  }

  std::unique_ptr<LeftFile> OpenLeftFile(const std::string& name, std::string& error) override {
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

  FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                            const FileIdentity& identity) override {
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

  void ReleaseFile(const std::string& name) override {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return;
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held_.erase({st.st_dev, st.st_ino});
  }

  FileOutcome FlushFiles(const std::vector<std::string>& names) override {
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

  FileOutcome RenameFile(const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return Failure();
#endif
    // A link fails where `to` exists; the old name then goes.
    if (link(from.c_str(), to.c_str()) != 0) return Failure();
    if (unlink(from.c_str()) != 0) return Failure();
    return {};
  }

  FileOutcome RemoveFile(const std::string& name) override {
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

  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override {
    OpenedForReading opened;
    if (const FileOutcome outcome = OpenForReading(name.c_str(), 0, messages_, opened); !outcome.ok()) return outcome;
    const FileOutcome read = ReadOpenFile(opened.file, opened.st, contents);
    KeepAccessTime(opened);
    return read;
  }

  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override {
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

  /// Reads all of `file`, whose fstat is `st`, into `contents`.
  static FileOutcome ReadOpenFile(const FileDescriptor& file, const struct stat& st, std::string& contents) {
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

  FileOutcome ReadFileTimes(const std::string& name, FileTimes& times) const override {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return Failure();
    times = TimesOf(st);
    return {};
  }

  FileOutcome RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                          const PhotoFile& photo) override {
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

  std::string FullPath(const std::string& path) const override {
    if (!path.empty() && path[0] == '/') return path;
    std::string full;
    if (char* cwd = getcwd(nullptr, 0)) {
      full = cwd;
      std::free(cwd);
    }
    if (full.empty() || full.back() != '/') full.push_back('/');
    return full + path;
  }

  FileOutcome AppendToFile(const std::string& path, const std::string& bytes) override {
    bool created = true;
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.Valid() && errno == EEXIST) {
      created = false;
      file = FileDescriptor(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    }
    if (!file.Valid() || !WriteAll(file.Get(), bytes.data(), bytes.size()) || fdatasync(file.Get()) != 0 ||
        !file.Close()) {
      return Failure();
    }
    if (created) {
      // A new file's name is on disk once its directory is.
      const std::size_t slash = path.rfind('/');
      const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      const FileDescriptor parent(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!parent.Valid() || fsync(parent.Get()) != 0) return Failure();
    }
    return {};
  }

  std::optional<int> UtcOffsetAt(const LocalTime& moment) const override {
    // Not mktime: in the hours that summer time changes, it goes by its own
    // last guess, so by the moment asked for before.
    tzset();
    return OffsetAtLocalMoment(moment, [](std::int64_t seconds) -> std::optional<int> {
      const auto when = static_cast<std::time_t>(seconds);
      std::tm local{};
      if (localtime_r(&when, &local) == nullptr) return std::nullopt;
      return static_cast<int>(local.tm_gmtoff / 60);
    });
  }

  std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const override {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    return static_cast<int>(local.tm_gmtoff / 60);
  }

  unsigned Processors() const override {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return Platform::Processors();
  }

  bool IsHiddenName(const std::string& name) const override {
    return !name.empty() && name[0] == '.';
  }

  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    const ProgramId id = next_program_++;
    if (!starter_) starter_ = std::make_unique<ProgramStarter>(Processors() >= kStartsOnOwnThread);
    // A start while no other program runs or waits to start has nothing to
    // overlap with: this thread would only wait for it.
    const bool alone = running_.empty() && starter_->Waiting() == 0;
    if (!starter_->Start(id, arguments, alone)) ended_.push_back({id, kCannotStart, {}});
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    TakeStarted();
    if (std::optional<ProgramEnd> end = NextEnded()) return end;
    // A program has ended once its process has exited; whatever it started
    // may hold its output open for longer. Every output is read as it comes,
    // so that no program ever waits on a full pipe. A program asked for is
    // waited for from before it has started: its start wakes the wait.
    using Clock = std::chrono::steady_clock;
    const bool forever = wait == kWaitForever;
    const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + wait;
    std::vector<pollfd> watched;
    while (!running_.empty() || (starter_ && starter_->Waiting() > 0)) {
      bool unwatched_end = false;
      watched.clear();
      for (const RunningProgram& program : running_) {
        if (program.process.Valid()) {
          watched.push_back({program.process.Get(), POLLIN, 0});
        } else {
          unwatched_end = true;
        }
        if (program.output.Valid()) watched.push_back({program.output.Get(), POLLIN, 0});
      }
      if (starter_) watched.push_back({starter_->StartedSignal(), POLLIN, 0});
      if (std::optional<ProgramEnd> end = ReapEnded(unwatched_end)) return end;

      int timeout = -1;
      if (!forever) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
      }
      // Without a descriptor for a process's end, its end is looked for
      // every few milliseconds.
      if (unwatched_end && (timeout < 0 || timeout > kEndPollMilliseconds)) timeout = kEndPollMilliseconds;
      const int ready = poll(watched.data(), watched.size(), timeout);
      if (ready < 0 && errno != EINTR) {
        // Without poll, the oldest program is waited for to its end, once
        // it has started.
        if (running_.empty()) starter_->AwaitStarted();
        TakeStarted();
        if (std::optional<ProgramEnd> end = NextEnded()) return end;
        return Reap(0, /*block=*/true);
      }
      if (ready > 0) {
        for (RunningProgram& program : running_) {
          for (const pollfd& ready_fd : watched) {
            if (ready_fd.revents == 0) continue;
            if (ready_fd.fd == program.output.Get()) ReadOutput(program);
            if (ready_fd.fd == program.process.Get()) program.ended = true;
          }
        }
        if (std::optional<ProgramEnd> end = ReapEnded(false)) return end;
        if (starter_ && watched.back().revents != 0) {
          TakeStarted();
          if (std::optional<ProgramEnd> end = NextEnded()) return end;
        }
      }
      if (!forever && Clock::now() >= deadline) break;
    }
    return std::nullopt;
  }

  std::string LocateProgram(const std::string& name) const override {
    const std::string beside = JoinPath(ExecutableDirectory(), name);
    if (IsExecutableFile(beside)) return beside;
    for (const std::string& directory : AbsoluteSearchPath()) {
      const std::string candidate = JoinPath(directory, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    return beside;
  }

  bool LocatesProgramsOnSearchPath() const override { return true; }

 private:
  /// The texts of this platform's own reasons.
  const LogMessages& messages_;

  /// From this size on, a file is flushed by itself (FlushFiles): writing a
  /// mebibyte takes the disk about as long as emptying its cache.
  static constexpr off_t kLargeFile = 1 << 20;

  /// A second descriptor of the file `st` where this run holds it, for a
  /// flush that sees every failed write of the descriptor that wrote it;
  /// invalid otherwise.
  FileDescriptor HeldDuplicate(const struct stat& st) {
    const std::lock_guard<std::mutex> lock(held_mutex_);
    const auto held = held_.find({st.st_dev, st.st_ino});
    if (held == held_.end()) return FileDescriptor();
    return FileDescriptor(fcntl(held->second.Get(), F_DUPFD_CLOEXEC, 0));
  }

  /// The backups this run made and still holds (CopyToNewFile), by their
  /// device and inode: each one's descriptor holds its lock.
  std::mutex held_mutex_;
  std::map<std::pair<dev_t, ino_t>, FileDescriptor> held_;

  /// The exit code that shells give a command they cannot run.
  static constexpr std::uint32_t kCannotStart = 127;

  bool IsEntered(const struct stat& directory) const {
    for (const EnteredDirectory& entered : entered_) {
      if (entered.device == directory.st_dev && entered.inode == directory.st_ino) return true;
    }
    return false;
  }

  static void GoBack(const FileDescriptor& way_back) {
    // A failure to go back is ignored: there is nowhere better to be.
    const int result = way_back.Valid() ? fchdir(way_back.Get()) : chdir("..");
    static_cast<void>(result);
  }

  /// How often the end of a program without a process descriptor is looked for.
  static constexpr int kEndPollMilliseconds = 5;

  /// A started program whose end has not been collected.
  struct RunningProgram {
    ProgramId id;
    pid_t pid;
    FileDescriptor process;  ///< readable once the process has ended
    FileDescriptor output;   ///< the reading end of its output pipe, until it ends
    std::string captured;
    bool ended = false;      ///< its process descriptor has said so
  };

  /// Reads what is waiting in the program's output; closes the output at
  /// its end.
  static void ReadOutput(RunningProgram& program) {
    char buffer[4096];
    for (;;) {
      const ssize_t size = read(program.output.Get(), buffer, sizeof buffer);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (size <= 0) {
        program.output = FileDescriptor();
        return;
      }
      const std::size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, program.captured.size());
      program.captured.append(buffer, std::min(room, static_cast<std::size_t>(size)));
    }
  }

  /// The first end noted and not yet collected: of a program that could
  /// not be started.
  std::optional<ProgramEnd> NextEnded() {
    if (ended_.empty()) return std::nullopt;
    ProgramEnd end = std::move(ended_.front());
    ended_.pop_front();
    return end;
  }

  /// Takes over the programs started since the last look, and notes those
  /// that could not be started as ended.
  void TakeStarted() {
    if (!starter_) return;
    for (ProgramStarter::Started& started : starter_->TakeStarted()) {
      if (started.pid == 0) {
        ended_.push_back({started.id, kCannotStart, {}});
      } else {
        running_.push_back(
            {started.id, started.pid, OpenProcessDescriptor(started.pid), std::move(started.output), {}});
      }
    }
  }

  /// Collects the first program that has ended: one whose process
  /// descriptor said so, or, with `look`, one without a descriptor that
  /// has ended by now.
  std::optional<ProgramEnd> ReapEnded(bool look) {
    for (std::size_t i = 0; i < running_.size(); ++i) {
      RunningProgram& program = running_[i];
      if (program.ended || (look && !program.process.Valid())) {
        if (std::optional<ProgramEnd> end = Reap(i, /*block=*/false)) return end;
      }
    }
    return std::nullopt;
  }

  /// Collects the end of running_[i] when its process has exited (with
  /// `block`, once it has), with everything it wrote before; nothing while
  /// it still runs.
  std::optional<ProgramEnd> Reap(std::size_t i, bool block) {
    RunningProgram& program = running_[i];
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(program.pid, &status, block ? 0 : WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
      program.ended = false;
      return std::nullopt;
    }
    std::uint32_t exit_code = kCannotStart;
    if (waited == program.pid) {
      if (WIFEXITED(status)) exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    }
    // All it wrote is in the pipe by now; what comes later is a helper's.
    if (program.output.Valid()) ReadOutput(program);
    ProgramEnd end{program.id, exit_code, std::move(program.captured)};
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    return end;
  }

  std::vector<EnteredDirectory> entered_;
  std::vector<RunningProgram> running_;
  std::deque<ProgramEnd> ended_;
  ProgramId next_program_ = 1;
  /// Made with the first program started; it ends after every program
  /// asked for has been waited for.
  std::unique_ptr<ProgramStarter> starter_;
  /// From how many processors on programs that start while others run are
  /// started on a thread of their own. With fewer, the tools keep every
  /// processor busy while a start holds this thread, and the thread's
  /// wake-ups cost more than they save: 200 short tool runs at a time per
  /// processor took 0.69 s that way against 0.55 s on 2 processors, the
  /// same on 4 and 6, and 0.20 s against 0.25 s on 8.
  static constexpr unsigned kStartsOnOwnThread = 8;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform(const LogMessages& messages) {
  return std::make_unique<PosixPlatform>(messages);
}

std::unique_ptr<Platform> CreateSystemPlatform() { return CreateSystemPlatform(EnglishLogMessages()); }

}  // namespace mirelta
