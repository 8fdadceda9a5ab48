#include "engine/platform/program_starter_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <system_error>
#include <utility>

extern char** environ;

namespace mirelta {
namespace {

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
/// from it nor be stopped for writing to it from its own process group. It
/// starts in `directory`, whatever the directory of the process is by then.
class SpawnFileActions {
 public:
  SpawnFileActions(int output, int directory) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
    posix_spawn_file_actions_addfchdir_np(&actions_, directory);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ProgramStarter::ProgramStarter(bool own_thread) {
  if (!own_thread) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signal_ = FileDescriptor(ends[0]);
  signal_write_ = FileDescriptor(ends[1]);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without a thread of its own, each start holds its caller.
  }
}

ProgramStarter::~ProgramStarter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  asked_.notify_one();
  thread_.join();
}

bool ProgramStarter::Start(ProgramId id, const std::vector<std::string>& arguments, bool at_once, int directory) {
  FileDescriptor folder(directory < 0 ? open(".", kDirectoryHandleFlags) : fcntl(directory, F_DUPFD_CLOEXEC, 0));
  Request request{id, arguments, {}, std::move(folder), {}, {}};
  for (char** variable = environ; *variable != nullptr; ++variable) request.environment.emplace_back(*variable);
  int output[2];
  if (!request.directory.Valid() || arguments.empty() || pipe2(output, O_CLOEXEC) != 0) return false;
  request.output_read = FileDescriptor(output[0]);
  request.output_write = FileDescriptor(output[1]);
  // The output is drained without waiting once the program has ended.
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  if (at_once || !thread_.joinable()) {
    Started started = Spawn(request);
    const std::lock_guard<std::mutex> lock(mutex_);
    ++waiting_;
    started_.push_back(std::move(started));
    return true;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++waiting_;
    requests_.push_back(std::move(request));
  }
  asked_.notify_one();
  return true;
}

std::vector<ProgramStarter::Started> ProgramStarter::TakeStarted() {
  char bytes[256];
  while (signal_.Valid() && read(signal_.Get(), bytes, sizeof bytes) > 0) {
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_ -= started_.size();
  return std::exchange(started_, {});
}

void ProgramStarter::AwaitStarted() {
  std::unique_lock<std::mutex> lock(mutex_);
  delivered_.wait(lock, [this] { return !started_.empty() || waiting_ == 0; });
}

std::size_t ProgramStarter::Waiting() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

void ProgramStarter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    asked_.wait(lock, [this] { return ending_ || !requests_.empty(); });
    if (requests_.empty()) return;
    Request request = std::move(requests_.front());
    requests_.pop_front();
    lock.unlock();
    Started started = Spawn(request);
    lock.lock();
    started_.push_back(std::move(started));
    const char byte = 1;
    // A full pipe is readable already.
    [[maybe_unused]] const ssize_t written = write(signal_write_.Get(), &byte, 1);
    delivered_.notify_all();
  }
}

ProgramStarter::Started ProgramStarter::Spawn(Request& request) {
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  };
  std::vector<char*> argv = pointers(request.arguments);
  std::vector<char*> environment = pointers(request.environment);
  const SpawnAttributes attributes;
  const SpawnFileActions actions(request.output_write.Get(), request.directory.Get());
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], actions.Get(), attributes.Get(), argv.data(), environment.data()) != 0) child = 0;
  // Only the child holds the writing end now, so the pipe ends with it.
  request.output_write = FileDescriptor();
  return {request.id, child, std::move(request.output_read)};
}

}  // namespace mirelta
