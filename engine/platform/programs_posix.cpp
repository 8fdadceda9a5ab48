// POSIX implementation of the programs a run starts.

#include "engine/platform/system_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace mirelta {
namespace {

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

}  // namespace

SystemPrograms::SystemPrograms() { RestoreChildSignal(); }

SystemPrograms::~SystemPrograms() {
  while (CollectProgramEnd(kWaitForever)) {
  }
}

ProgramId SystemPrograms::StartProgram(const std::vector<std::string>& arguments) {
  return StartProgramIn(arguments, ProgramFolder{});
}

ProgramId SystemPrograms::StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) {
  const ProgramId id = next_program_++;
  if (!starter_) starter_ = std::make_unique<ProgramStarter>(Processors() >= kStartsOnOwnThread);
  // A start while no other program runs or waits to start has nothing to
  // overlap with: this thread would only wait for it.
  const bool alone = running_.empty() && starter_->Waiting() == 0;
  if (!starter_->Start(id, arguments, alone, folder.descriptor)) ended_.push_back({id, kCannotStart, {}});
  return id;
}

std::optional<ProgramEnd> SystemPrograms::CollectProgramEnd(WaitTime wait) {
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

std::string SystemPrograms::LocateProgram(const std::string& name) const {
  const std::string beside = JoinPath(ExecutableDirectory(), name);
  if (IsExecutableFile(beside)) return beside;
  for (const std::string& directory : AbsoluteSearchPath()) {
    const std::string candidate = JoinPath(directory, name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return beside;
}

bool SystemPrograms::LocatesProgramsOnSearchPath() const { return true; }

unsigned SystemPrograms::Processors() const {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  return Programs::Processors();
}

void SystemPrograms::ReadOutput(RunningProgram& program) {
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

std::optional<ProgramEnd> SystemPrograms::NextEnded() {
  if (ended_.empty()) return std::nullopt;
  ProgramEnd end = std::move(ended_.front());
  ended_.pop_front();
  return end;
}

void SystemPrograms::TakeStarted() {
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

std::optional<ProgramEnd> SystemPrograms::ReapEnded(bool look) {
  for (std::size_t i = 0; i < running_.size(); ++i) {
    RunningProgram& program = running_[i];
    if (program.ended || (look && !program.process.Valid())) {
      if (std::optional<ProgramEnd> end = Reap(i, /*block=*/false)) return end;
    }
  }
  return std::nullopt;
}

std::optional<ProgramEnd> SystemPrograms::Reap(std::size_t i, bool block) {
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

}  // namespace mirelta
