// POSIX implementation of the engine's platform operations.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "log_text.h"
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

/// Standard input from /dev/null, and standard output and error both into
/// `output`: the child never touches the terminal, so it can neither read
/// from it nor be stopped for writing to it from its own process group.
class SpawnFileActions {
 public:
  explicit SpawnFileActions(int output) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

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
  PosixPlatform() {
    RaiseDescriptorLimit();
    RestoreChildSignal();
  }
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  /// Waits for every program still running: none is left behind, and none is
  /// cut short in the middle of writing a photo.
  ~PosixPlatform() override {
    while (CollectProgramEnd(true)) {
    }
  }

  bool EnterDirectory(const std::string& path) override {
    // The directory a subdirectory is entered from is held open, and leaving
    // goes back to it by that handle: ".." would lead elsewhere after a link,
    // or after a directory on the way was moved while the walk was in it.
    FileDescriptor way_back;
    if (IsBareName(path)) {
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
    return EscapedForLog(directory);
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    DIR* dir = opendir(".");
    if (dir == nullptr) return nullptr;
    return std::make_unique<PosixListing>(dir);
  }

  bool IsHiddenName(const std::string& name) const override {
    return !name.empty() && name[0] == '.';
  }

  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    const ProgramId id = next_program_++;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
      ended_.push_back({id, kCannotStart, {}});
      return id;
    }
    FileDescriptor output_read(output[0]);
    const FileDescriptor output_write(output[1]);
    const SpawnAttributes attributes;
    const SpawnFileActions actions(output_write.Get());
    pid_t child = 0;
    if (argv[0] == nullptr ||
        posix_spawn(&child, argv[0], actions.Get(), attributes.Get(), argv.data(), environ) != 0) {
      ended_.push_back({id, kCannotStart, {}});
      return id;
    }
    running_.push_back({id, child, std::move(output_read), {}});
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(bool wait) override {
    if (!ended_.empty()) {
      ProgramEnd end = std::move(ended_.front());
      ended_.pop_front();
      return end;
    }
    // A program has ended once it has closed its output; its output is read
    // as it comes, so that none of them ever waits on a full pipe.
    std::vector<pollfd> outputs;
    while (!running_.empty()) {
      outputs.clear();
      for (const RunningProgram& program : running_) outputs.push_back({program.output.Get(), POLLIN, 0});
      if (poll(outputs.data(), outputs.size(), wait ? -1 : 0) < 0) {
        if (errno == EINTR) continue;
        // Without poll, the oldest program is read to its end alone.
        return Reap(0, /*read_to_end=*/true);
      }
      for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].revents != 0 && !ReadOutput(running_[i])) return Reap(i, /*read_to_end=*/false);
      }
      if (!wait) break;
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

  /// A started program whose end has not been collected.
  struct RunningProgram {
    ProgramId id;
    pid_t pid;
    FileDescriptor output;  ///< the reading end of its output pipe
    std::string captured;
  };

  /// Reads what is waiting in the program's output; false at its end.
  static bool ReadOutput(RunningProgram& program) {
    char buffer[4096];
    ssize_t size;
    do {
      size = read(program.output.Get(), buffer, sizeof buffer);
    } while (size < 0 && errno == EINTR);
    if (size <= 0) return false;
    const std::size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, program.captured.size());
    program.captured.append(buffer, std::min(room, static_cast<std::size_t>(size)));
    return true;
  }

  /// Collects the end of running_[index], whose output has ended (or, with
  /// `read_to_end`, is first read to its end).
  ProgramEnd Reap(std::size_t index, bool read_to_end) {
    RunningProgram program = std::move(running_[index]);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
    if (read_to_end) {
      while (ReadOutput(program)) {
      }
    }
    program.output = FileDescriptor();
    int status = 0;
    std::uint32_t exit_code = kCannotStart;
    pid_t waited;
    do {
      waited = waitpid(program.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == program.pid) {
      if (WIFEXITED(status)) exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    }
    return {program.id, exit_code, std::move(program.captured)};
  }

  std::vector<EnteredDirectory> entered_;
  std::vector<RunningProgram> running_;
  std::deque<ProgramEnd> ended_;
  ProgramId next_program_ = 1;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace mirelta
