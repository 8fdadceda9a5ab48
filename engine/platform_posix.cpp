// POSIX implementation of the engine's platform operations.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform.h"

extern char** environ;

namespace mirelta {
namespace {

#ifdef O_PATH
constexpr int kDirectoryHandleFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandleFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// A file descriptor that is closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

class PosixListing : public DirectoryListing {
 public:
  explicit PosixListing(DIR* dir) : dir_(dir) {}
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;
  ~PosixListing() override { closedir(dir_); }

  bool Next() override {
    // readdir signals both the end and an error by null; either ends the listing.
    entry_ = readdir(dir_);
    if (entry_ == nullptr) return false;
    name_.assign(entry_->d_name);
    return true;
  }

  const std::string& Name() const override { return name_; }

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
};

/// One directory the walk is in: its identity, and the directory to return
/// to where ".." would not lead back (it was entered through a link).
struct EnteredDirectory {
  dev_t device;
  ino_t inode;
  FileDescriptor way_back;
};

/// Attributes of a spawned child that restore what a program expects to
/// find: default signal handling, no blocked signals, and a process group of
/// its own so that a Ctrl-C at the terminal reaches the host alone.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETPGROUP);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

/// Standard input from /dev/null and standard output joined to standard
/// error, so that the child never reads the terminal nor writes into the
/// host's output.
class SpawnFileActions {
 public:
  SpawnFileActions() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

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
  PosixPlatform() { RaiseDescriptorLimit(); }

  bool EnterDirectory(const std::string& path) override {
    FileDescriptor way_back;
    struct stat link;
    if (path.find('/') == std::string::npos && lstat(path.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      way_back = FileDescriptor(open(".", kDirectoryHandleFlags));
      if (!way_back.Valid()) return false;
    }
    if (chdir(path.c_str()) != 0) return false;

    struct stat here;
    if (stat(".", &here) != 0 || IsEntered(here)) {
      GoBack(way_back);
      return false;
    }
    entered_.push_back({here.st_dev, here.st_ino, std::move(way_back)});
    return true;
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
    return directory;
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    DIR* dir = opendir(".");
    if (dir == nullptr) return nullptr;
    return std::make_unique<PosixListing>(dir);
  }

  bool IsHiddenName(const std::string& name) const override {
    return !name.empty() && name[0] == '.';
  }

  std::uint32_t RunProgram(const std::vector<std::string>& arguments) override {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const SpawnAttributes attributes;
    const SpawnFileActions actions;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], actions.Get(), attributes.Get(), argv.data(), environ) != 0) {
      return kCannotStart;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return kCannotStart;
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return kCannotStart;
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

 private:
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

  std::vector<EnteredDirectory> entered_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace mirelta
