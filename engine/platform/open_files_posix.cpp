// The POSIX helpers that the files and the photos' copies share.

#include "engine/platform/open_files_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/log/log_messages.h"
#include "engine/platform/errors_posix.h"
#include "engine/platform/write_all_posix.h"

namespace mirelta {

std::int64_t ToNanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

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

FileOutcome OpenForReading(int folder, const char* name, int extra_flags, const LogMessages& messages,
                           OpenedForReading& opened) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#ifdef O_NOATIME
  opened.file = FileDescriptor(openat(folder, name, kFlags | extra_flags | O_NOATIME));
  if (!opened.file.Valid() && errno == EPERM) opened.file = FileDescriptor(openat(folder, name, kFlags | extra_flags));
#else
  opened.file = FileDescriptor(openat(folder, name, kFlags | extra_flags));
#endif
  if (!opened.file.Valid() || fstat(opened.file.Get(), &opened.st) != 0) return Failure();
  if (!S_ISREG(opened.st.st_mode)) return {NotRegularReason(opened.st.st_mode, messages)};
  const int flags = fcntl(opened.file.Get(), F_GETFL);
  if (flags < 0 || fcntl(opened.file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Failure();
  return {};
}

bool KeepAccessTime(const OpenedForReading& opened) {
  // Also where O_NOATIME was granted: a FUSE driver (exfat-fuse, ntfs-3g)
  // keeps the access time itself, and changes it all the same.
  struct stat now;
  if (fstat(opened.file.Get(), &now) != 0 || ToNanoseconds(now.st_atim) == ToNanoseconds(opened.st.st_atim)) {
    return false;
  }
  // The access time alone; where the file system drops that (FUSE drivers
  // on libfuse 2's high-level interface, such as exfat-fuse, set both times
  // or none), with the modification time it has.
  timespec times[2] = {opened.st.st_atim, {0, UTIME_OMIT}};
  if (futimens(opened.file.Get(), times) != 0) return false;
  if (fstat(opened.file.Get(), &now) == 0 && ToNanoseconds(now.st_atim) != ToNanoseconds(opened.st.st_atim)) {
    times[1] = now.st_mtim;
    static_cast<void>(futimens(opened.file.Get(), times));
  }
  return true;
}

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

namespace {

timespec ToTimespec(std::int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace

FileTimes TimesOf(const struct stat& st) {
  return {ToNanoseconds(st.st_atim), ToNanoseconds(st.st_mtim), 0};
}

bool SetTimes(int fd, const FileTimes& times) {
  const timespec both[2] = {ToTimespec(times.access), ToTimespec(times.modification)};
  return futimens(fd, both) == 0;
}

bool LockFile(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool HeldByOther(int fd) { return !LockFile(fd) && errno == EWOULDBLOCK; }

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

}  // namespace mirelta
