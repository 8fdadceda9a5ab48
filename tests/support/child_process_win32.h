/*
 * Starts a program with its standard streams redirected, waits for it and hands back its exit code
 * and everything it wrote. The constructor opens the three stream files and launches the process;
 * Wait collects the result, and the destructor kills a process that was never waited for. Both end
 * paths share the process handle, where null means that nothing is left to end.
 */
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/windows_command_line.h"
#include "support/scoped_temp_dir.h"
#include "support/windows_process_start.h"

namespace mirelta::testing {

/// What a finished program left behind.
struct ProgramResult {
  std::uint32_t exit_status = 0;
  std::string standard_output;
  std::string standard_error;
};

/// A program started the way a console starts a command: on the same
/// console (if any), with its standard input from NUL and its output and
/// errors captured in files.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments) {
    // CreateProcessA passes on just those handles that are marked inheritable, so TRUE is needed
    // here as well as in its own call.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& path, DWORD access, DWORD disposition) {
      return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    input_ = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
    output_file_ = open(output_.Path() / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    error_file_ = open(output_.Path() / "stderr", GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = output_file_;
    startup.hStdError = error_file_;
    std::string command_line = WindowsCommandLine(arguments);
    if (!StartProcessRetrying([&] {
          return CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process_);
        })) {
      // Read the error first, as closing handles may overwrite it. The files are closed by hand
      // because a constructor that throws never reaches its destructor.
      const DWORD error = GetLastError();
      CloseFiles();
      throw std::runtime_error("cannot start " + command_line + ": error " + std::to_string(error));
    }
    CloseHandle(process_.hThread);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      // Termination is asynchronous: without this wait the process could still hold its output
      // files when output_ is destroyed.
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
    }
    CloseFiles();
  }

  // Call at most once, since it gives up the process handle.
  ProgramResult Wait() {
    ProgramResult result;
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process_.hProcess, &exit_code);
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
    CloseFiles();
    result.exit_status = exit_code;
    result.standard_output = ReadFile(output_.Path() / "stdout");
    result.standard_error = ReadFile(output_.Path() / "stderr");
    return result;
  }

 private:
  // Resetting each handle makes a repeated call harmless, as when the destructor follows Wait.
  void CloseFiles() {
    for (HANDLE* handle : {&input_, &output_file_, &error_file_}) {
      if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
      *handle = INVALID_HANDLE_VALUE;
    }
  }

  ScopedTempDir output_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_file_ = INVALID_HANDLE_VALUE;
  HANDLE error_file_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

/// Runs a program to its end.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  ChildProcess child(arguments);
  return child.Wait();
}

/// The directory of the running test program, with its backslash at the end.
inline std::string TestProgramDirectory() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string program(path, length);
  // For C:\t\a.exe the last backslash is at index 4, so the first 5 characters, C:\t\, remain.
  // With no backslash, npos + 1 wraps to 0 and the result is empty.
  return program.substr(0, program.find_last_of('\\') + 1);
}

}  // namespace mirelta::testing
