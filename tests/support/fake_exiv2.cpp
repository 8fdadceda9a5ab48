// A stand-in for the metadata tool, for what the real one cannot show.
// Steered by the environment it inherits:
//   MIRELTA_FAKE_LOG       file to which each run appends one record (see fake_tool_log.h)
//   MIRELTA_FAKE_EXIT      the exit code (default 0)
//   MIRELTA_FAKE_SLEEP_MS  how long to work before ending
//   MIRELTA_FAKE_HOLD_FILE wait until this file exists before working on, so
//                          that a test acts while the run is under way however
//                          slow the machine is (for two minutes at most)
//   MIRELTA_FAKE_SLEEP_PER_SECOND_MS
//                          work this long for each second of the stamp it
//                          writes (the seconds of DateTimeOriginal; without
//                          one, of the photo's name: its characters 17-18),
//                          so that runs started together end in an order of
//                          the test's
//   MIRELTA_FAKE_FAIL_IF_NAME_HAS
//                          exit with 2 when the photo's name holds this text
//                          (for a test that starts the tool on a name)
//   MIRELTA_FAKE_FAIL_IF_STAMP_HAS
//                          exit with 2 when the stamp it writes holds this
//                          text (the tool sees a copy's name, not the
//                          photo's: the stamp tells the photos apart)
//   MIRELTA_FAKE_SIGNAL    a signal to end by instead of exiting
//   MIRELTA_FAKE_QUIET     when 1, print nothing where the run ends well, as
//                          the real tool does (else "fake exiv2 output",
//                          only then: a failed run prints nothing unasked)
//   MIRELTA_FAKE_MESSAGE   print this text on standard error, as it is
//   MIRELTA_FAKE_ECHO_NAME print a message that quotes the photo's name, as
//                          exiv2's own messages do
//   MIRELTA_FAKE_CLOSE_OUTPUT
//                          close standard output and error first, then work
//   MIRELTA_FAKE_HELPER_MS leave a helper process behind that holds the
//                          output open this long; its pid goes into the log
//                          as a "helper" record
// A run that ends with 0 stamps the photo for real, with the real tool
// (MIRELTA_FAKE_REAL_TOOL, else the one the build names), unless
//   MIRELTA_FAKE_NO_STAMP  leave the photo as it is
// and then, to stand for a tool that damages the photo:
//   MIRELTA_FAKE_DROP_TAG  have the real tool delete this tag as well
//   MIRELTA_FAKE_CUT_BYTES cut this many bytes off the photo's end, as a full
//                          disk does (also with a nonzero exit code)
//   MIRELTA_FAKE_DIE       end by SIGKILL right after damaging the photo (on
//                          Windows: terminated, with the exit code 137)
//   MIRELTA_FAKE_KILL_HOST kill the program that started it by SIGKILL first,
//                          as a power cut or the OOM killer would (on
//                          Windows: terminated, with the exit code 137)
//   MIRELTA_FAKE_LINK_TO   then put a symbolic link to this path in the
//                          photo's place, as someone else might meanwhile
// and before it starts its work (POSIX):
//   MIRELTA_FAKE_HANDSHAKE a directory with the FIFOs "started" and
//                          "release": write one byte into the first, then
//                          wait for the second to be written and closed, so
//                          that a test does something while the tool runs

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include "engine/platform/windows_command_line.h"
#include "support/windows_process_start.h"
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/stamp_argument.h"

namespace {

// Wide enough for every exit code, also Windows' 32-bit unsigned ones.
long long EnvNumber(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value ? std::strtoll(value, nullptr, 10) : fallback;
}

void Append(const char* log, const std::string& record) {
  if (FILE* file = std::fopen(log, "ab")) {
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
  }
}

#ifdef _WIN32
/// A kernel handle that is closed with its owner.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

/// UTF-8 text as the system's UTF-16.
std::wstring Widened(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

/// The exit code of a process ended as SIGKILL ends one on POSIX.
constexpr UINT kKilled = 128 + 9;

/// Ends the program that started this one at once, as a power cut would.
void KillParent() {
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  {
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Get() == nullptr) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
      if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
  }
  if (parent == 0) return;
  const OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent));
  if (process.Get() != nullptr && TerminateProcess(process.Get(), kKilled)) {
    WaitForSingleObject(process.Get(), INFINITE);
  }
}
#endif

/// Runs the real tool with `arguments` after its own name; its exit code,
/// or -1 where it cannot be run.
int RunRealTool(const std::vector<std::string>& arguments) {
  const char* tool = std::getenv("MIRELTA_FAKE_REAL_TOOL");
#ifdef MIRELTA_REAL_TOOL
  if (tool == nullptr) tool = MIRELTA_REAL_TOOL;
#endif
#ifdef _WIN32
  if (tool == nullptr) return -1;
  std::vector<std::string> command{tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The arguments are UTF-8, the code page that the manifest gives both
  // programs; the tool inherits this run's standard handles.
  const std::wstring application = Widened(tool);
  std::wstring command_line = Widened(mirelta::WindowsCommandLine(command));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!mirelta::StartProcessRetrying([&] {
        // No console of its own, whose host would hold the copy's folder
        // as its current directory for a while after the tool's end.
        return CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                              nullptr, nullptr, &startup, &process);
      })) {
    std::fprintf(stderr, "fake exiv2: cannot start %s: error %lu\n", tool, GetLastError());
    return -1;
  }
  const OwnedHandle thread(process.hThread);
  const OwnedHandle child(process.hProcess);
  DWORD exit_code = 0;
  const bool ended = WaitForSingleObject(child.Get(), INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(child.Get(), &exit_code);
  if (!ended) std::fprintf(stderr, "fake exiv2: cannot wait for %s: error %lu\n", tool, GetLastError());
  return ended ? static_cast<int>(exit_code) : -1;
#else
  if (tool == nullptr) return -1;
  std::vector<char*> argv{const_cast<char*>(tool)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, tool, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

}  // namespace

/// The stamp that the arguments write (see StampOfArgument).
std::string StampOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string stamp = mirelta::testing::StampOfArgument(argv[i]); !stamp.empty()) return stamp;
  }
  return {};
}

int main(int argc, char** argv) {
  const char* log = std::getenv("MIRELTA_FAKE_LOG");
  std::string record = "run";
  record.push_back('\0');
  char cwd[4096];
  record += getcwd(cwd, sizeof cwd) ? cwd : "?";
  record.push_back('\0');
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  record += "end";
  record.push_back('\0');
  if (log) Append(log, record);

  const std::string photo = argc > 1 ? argv[argc - 1] : "";
  if (EnvNumber("MIRELTA_FAKE_CLOSE_OUTPUT", 0) != 0) {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  }
#ifndef _WIN32
  if (const long long helper_ms = EnvNumber("MIRELTA_FAKE_HELPER_MS", 0); helper_ms > 0) {
    const pid_t helper = fork();
    if (helper == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(helper_ms));
      _exit(0);
    }
    if (log && helper > 0) Append(log, std::string("helper\0", 7) + std::to_string(helper) + '\0');
  }
#endif
#ifndef _WIN32
  if (const char* handshake = std::getenv("MIRELTA_FAKE_HANDSHAKE")) {
    const int started = open((std::string(handshake) + "/started").c_str(), O_WRONLY);
    if (started >= 0) {
      const ssize_t written = write(started, "s", 1);
      static_cast<void>(written);
      close(started);
    }
    const int release = open((std::string(handshake) + "/release").c_str(), O_RDONLY);
    char byte;
    while (release >= 0 && read(release, &byte, 1) > 0) {
    }
    if (release >= 0) close(release);
  }
#endif
  if (const char* hold = std::getenv("MIRELTA_FAKE_HOLD_FILE")) {
    std::error_code error;
    // A hold whose folder has gone (its guard ended) holds nothing either.
    const std::filesystem::path folder = std::filesystem::path(hold).parent_path();
    for (int i = 0; i < 24000 && !std::filesystem::exists(hold, error) && std::filesystem::exists(folder, error); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  long long sleep_ms = EnvNumber("MIRELTA_FAKE_SLEEP_MS", 0);
  const std::string stamp = StampOf(argc, argv);
  const std::string seconds = stamp.size() >= 2 ? stamp.substr(stamp.size() - 2)
                              : photo.size() >= 18 ? photo.substr(16, 2)
                                                   : std::string();
  if (const long long per_second = EnvNumber("MIRELTA_FAKE_SLEEP_PER_SECOND_MS", 0); per_second > 0) {
    sleep_ms += per_second * std::strtol(seconds.c_str(), nullptr, 10);
  }
  if (sleep_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
  // The run's end is recorded once it has done all it does to the photo.
  const auto done = [&] {
    if (log) Append(log, std::string("done\0", 5) + photo + '\0');
  };
  if (const long long signal_number = EnvNumber("MIRELTA_FAKE_SIGNAL", 0); signal_number > 0) {
    done();
    signal(static_cast<int>(signal_number), SIG_DFL);
    raise(static_cast<int>(signal_number));
  }
  if (const char* message = std::getenv("MIRELTA_FAKE_MESSAGE")) std::fputs(message, stderr);
  if (EnvNumber("MIRELTA_FAKE_ECHO_NAME", 0) != 0) std::fprintf(stderr, "%s: fake message\n", photo.c_str());
  const char* name_mark = std::getenv("MIRELTA_FAKE_FAIL_IF_NAME_HAS");
  const char* stamp_mark = std::getenv("MIRELTA_FAKE_FAIL_IF_STAMP_HAS");
  if ((name_mark && photo.find(name_mark) != std::string::npos) ||
      (stamp_mark && stamp.find(stamp_mark) != std::string::npos)) {
    done();
    return 2;
  }
  const int exit_code = static_cast<int>(EnvNumber("MIRELTA_FAKE_EXIT", 0));
  if (exit_code == 0 && EnvNumber("MIRELTA_FAKE_NO_STAMP", 0) == 0) {
    const int stamped = RunRealTool(std::vector<std::string>(argv + 1, argv + argc));
    if (stamped != 0) {
      done();
      return stamped < 0 ? 126 : stamped;
    }
    if (const char* tag = std::getenv("MIRELTA_FAKE_DROP_TAG")) RunRealTool({"-k", std::string("-Mdel ") + tag, photo});
  }
  if (const long long cut = EnvNumber("MIRELTA_FAKE_CUT_BYTES", 0); cut > 0) {
    std::error_code error;
    const auto size = std::filesystem::file_size(photo, error);
    if (!error) std::filesystem::resize_file(photo, size > static_cast<unsigned long long>(cut) ? size - cut : 0, error);
  }
  if (const char* target = std::getenv("MIRELTA_FAKE_LINK_TO")) {
    std::error_code error;
    std::filesystem::remove(photo, error);
    std::filesystem::create_symlink(target, photo, error);
  }
  done();
  // Any output goes where the host sends it; a test can check that it never
  // reaches the host's standard output.
  if (exit_code == 0 && EnvNumber("MIRELTA_FAKE_DIE", 0) == 0 && EnvNumber("MIRELTA_FAKE_QUIET", 0) != 1) {
    std::fputs("fake exiv2 output\n", stdout);
  }
#ifdef _WIN32
  if (EnvNumber("MIRELTA_FAKE_KILL_HOST", 0) != 0) KillParent();
  if (EnvNumber("MIRELTA_FAKE_DIE", 0) != 0) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), kKilled);
  }
#else
  if (EnvNumber("MIRELTA_FAKE_KILL_HOST", 0) != 0) kill(getppid(), SIGKILL);
  if (EnvNumber("MIRELTA_FAKE_DIE", 0) != 0) {
    std::fflush(nullptr);
    signal(SIGKILL, SIG_DFL);
    raise(SIGKILL);
  }
#endif
  return exit_code;
}
