#include "ui/core/file_replace.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

#include "engine/platform/write_all_posix.h"

namespace mirelta {

namespace {

namespace fs = std::filesystem;

/// Links are followed this many times at most, as the system does.
constexpr int kMaxLinks = 40;

/// The file that a write to `file` reaches: `file` itself, or the end of the
/// chain of symbolic links that starts there (which need not exist yet).
std::optional<fs::path> FinalTarget(fs::path file) {
  for (int links = 0; links < kMaxLinks; ++links) {
    std::error_code error;
    if (!fs::is_symlink(file, error)) return file;
    const fs::path target = fs::read_symlink(file, error);
    if (error) return std::nullopt;
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return std::nullopt;
}

/// Creates a new file beside `file`, named after it with a random ending,
/// open for writing. New files get the usual permissions (0666 less the
/// umask); one that replaces an existing file gets only the owner's until
/// its own are copied.
int CreateBeside(const fs::path& file, bool replaces_existing, fs::path& created) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = file.string() + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    const int descriptor =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces_existing ? 0600 : 0666);
    if (descriptor >= 0) {
      created = name;
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

/// Sets `reason` to the system's words for `error` (errno) and fails.
bool Failed(std::string& reason, int error) {
  reason = std::strerror(error != 0 ? error : EIO);
  return false;
}

}  // namespace

bool ReplaceFileContents(const fs::path& file, const std::string& contents, std::string& reason) {
  errno = 0;
  const std::optional<fs::path> target = FinalTarget(file);
  if (!target) return Failed(reason, errno);
  struct stat existing {};
  const bool replaces_existing = stat(target->c_str(), &existing) == 0;

  fs::path temporary;
  const int descriptor = CreateBeside(*target, replaces_existing, temporary);
  if (descriptor < 0) return Failed(reason, errno);
  bool written = WriteAll(descriptor, contents) &&
                 (!replaces_existing || fchmod(descriptor, existing.st_mode & 07777) == 0) &&
                 fsync(descriptor) == 0;
  written = close(descriptor) == 0 && written;
  if (!written || rename(temporary.c_str(), target->c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failed(reason, error);
  }
  return true;
}

}  // namespace mirelta
