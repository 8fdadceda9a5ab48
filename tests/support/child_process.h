#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

extern char** environ;

namespace mirelta::testing {

/// What a finished program left behind.
struct ProgramResult {
  int exit_status = -1;  // the exit code, or 128 + N after signal N
  std::string standard_output;
  std::string standard_error;
};

/// A program started in a process group of its own, the way a shell starts
/// a foreground job, with its output captured in files.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments) {
    const std::filesystem::path out = output_.Path() / "stdout";
    const std::filesystem::path err = output_.Path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  /// Sends a signal to the whole process group, as a terminal does for Ctrl-C.
  void SignalGroup(int signal_number) const { kill(-pid_, signal_number); }

  ProgramResult Wait() {
    ProgramResult result;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    pid_ = 0;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standard_output = ReadFile(output_.Path() / "stdout");
    result.standard_error = ReadFile(output_.Path() / "stderr");
    return result;
  }

 private:
  ScopedTempDir output_;
  pid_t pid_ = 0;
};

/// Runs a program to its end.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  ChildProcess child(arguments);
  return child.Wait();
}

/// Reads one tag with the independent reader, exactly as stored.
inline std::string ReadTagWithExiftool(const std::filesystem::path& photo, const std::string& tag) {
  const ProgramResult result = RunProgram({"/usr/bin/exiftool", "-s3", "-" + tag, photo.string()});
  std::string value = result.standard_output;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

}  // namespace mirelta::testing
