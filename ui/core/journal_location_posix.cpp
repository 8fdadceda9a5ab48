/*
 * Finds and prepares the user's journal directory on POSIX, and uses flock to tell files of live
 * runs from those of ended ones. CreateHeldFile locks the file it makes and keeps the descriptor
 * open in a PosixHeldFile; ReadOwnFile tries for the same lock and takes a refusal to mean that
 * the file is held. The lock goes when the descriptor closes, also when the process dies, so a
 * crashed run leaves no file held.
 */
#include "ui/core/journal_location.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/platform/write_all_posix.h"
#include "ui/core/environment_variable.h"

namespace mirelta {

namespace {

// Reads errno, so it must run before another call can change it; an errno of 0 is told as EIO, so
// that no failure reads as success.
std::string SystemReason() { return std::strerror(errno != 0 ? errno : EIO); }

}  // namespace

std::filesystem::path JournalsDirectoryPath() {
  const std::filesystem::path data_home =
      XdgBaseDirectory("XDG_DATA_HOME", EnvironmentVariable("HOME"), ".local/share");
  if (data_home.empty()) return {};
  return (data_home / "mirelta" / "journals").lexically_normal();
}

std::string PrepareJournalsDirectory(const std::filesystem::path& directory, const LogMessages& messages) {
  if (directory.empty()) return std::string(messages.journals_no_home);
  // Each missing step is made for its owner alone; the existing ones are
  // left as they are.
  std::filesystem::path made;
  for (const std::filesystem::path& step : directory) {
    made /= step;
    // EEXIST also comes back for a file or link of that name, so the checks after the loop still
    // have to look at the last step.
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return Filled(messages.journals_cannot_make, {made.string(), SystemReason()});
    }
  }
  struct stat st;
  if (lstat(directory.c_str(), &st) != 0) {
    return Filled(messages.journals_cannot_look, {directory.string(), SystemReason()});
  }
  if (S_ISLNK(st.st_mode)) return Filled(messages.journals_symbolic_link, {directory.string()});
  if (!S_ISDIR(st.st_mode)) return Filled(messages.journals_not_directory, {directory.string()});
  if (st.st_uid != geteuid()) return Filled(messages.journals_other_user, {directory.string()});
  // Reading by others is let through: 0755 passes, 0775 does not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Filled(messages.journals_open_to_others, {directory.string()});
  return {};
}

namespace {

class PosixHeldFile : public HeldFile {
 public:
  explicit PosixHeldFile(int fd) : fd_(fd) {}
  ~PosixHeldFile() override { close(fd_); }
  PosixHeldFile(const PosixHeldFile&) = delete;
  PosixHeldFile& operator=(const PosixHeldFile&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<HeldFile> CreateHeldFile(const std::filesystem::path& file, const std::string& contents,
                                         std::string& error, bool& exists) {
  exists = false;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    exists = errno == EEXIST;
    error = SystemReason();
    return nullptr;
  }
  auto held = std::make_unique<PosixHeldFile>(fd);
  // Held from its first moment.
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  const std::string parent = file.parent_path().empty() ? "." : file.parent_path().string();
  const int directory = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock comes before the contents, and syncing the directory as well puts the new name on
  // disk, not just the data.
  const bool written = locked == 0 && WriteAll(fd, contents) && fdatasync(fd) == 0 && directory >= 0 &&
                       fsync(directory) == 0;
  // Taken before close and unlink, which may change errno.
  if (!written) error = SystemReason();
  if (directory >= 0) close(directory);
  if (!written) {
    unlink(file.c_str());
    return nullptr;
  }
  return held;
}

OwnFileReading ReadOwnFile(const std::filesystem::path& file, std::string* contents) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? OwnFileReading::kNotOurs : OwnFileReading::kMissing;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  // Asks the open descriptor, not the path, so the checks hold for the very file that is read,
  // even if its name is replaced meanwhile.
  if (fstat(fd, &st) != 0) return OwnFileReading::kMissing;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 ||
      st.st_nlink != 1) {
    return OwnFileReading::kNotOurs;
  }
  int locked = 0;
  do {
    // flock locks belong to each open, so a file that this same process holds through
    // CreateHeldFile is refused here too.
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return OwnFileReading::kHeld;
  if (contents == nullptr) return OwnFileReading::kRead;
  contents->clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t size = read(fd, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    // What was read before the failure stays in `contents`, so callers must go by the result.
    if (size < 0) return OwnFileReading::kMissing;
    if (size == 0) return OwnFileReading::kRead;
    contents->append(buffer, static_cast<std::size_t>(size));
  }
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(getpid()); }

std::string LocalMinute(std::int64_t utc_seconds) {
  const auto when = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace mirelta
