// A stand-in program for what the fake tool cannot show about a program's
// output and its end. Writes with WriteFile, so that every byte and every
// write goes out as given. One of:
//   output_tool leave-helper MS   writes "tool output, helper PID\n", leaves
//                                 a helper behind that holds its output for
//                                 MS ms, then writes "helper output\n", and
//                                 exits with 7 at once
//   output_tool close-output MS   writes "early\n", closes its output, works
//                                 MS ms more, exits with 0
//   output_tool flood BYTES FILE  writes its process id into FILE, then an
//                                 empty block and BYTES bytes, exits with 3
//   output_tool rewrite NAME TEXT writes its current directory (UTF-8) and
//                                 a line break, then puts a new file holding
//                                 TEXT in the place of the file NAME of that
//                                 directory, the way the tool writes a photo,
//                                 exits with 0 (4 where it cannot)

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

bool Write(const std::string& text) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) != 0;
}

/// Starts this program again as `hold MS`, inheriting the standard handles.
DWORD StartHelper(const char* milliseconds) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" hold ";
  for (const char* c = milliseconds; *c != '\0'; ++c) command.push_back(static_cast<wchar_t>(*c));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return process.dwProcessId;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "leave-helper" && argc == 3) {
    const DWORD helper = StartHelper(argv[2]);
    if (helper == 0) return 100;
    Write("tool output, helper " + std::to_string(helper) + "\n");
    return 7;
  }
  if (mode == "hold" && argc == 3) {
    Sleep(static_cast<DWORD>(std::atol(argv[2])));
    Write("helper output\n");
    return 0;
  }
  if (mode == "close-output" && argc == 3) {
    Write("early\n");
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    if (GetStdHandle(STD_ERROR_HANDLE) != GetStdHandle(STD_OUTPUT_HANDLE)) CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    Sleep(static_cast<DWORD>(std::atol(argv[2])));
    return 0;
  }
  if (mode == "rewrite" && argc == 4) {
    wchar_t directory[4 * MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(4 * MAX_PATH, directory);
    std::string narrow(static_cast<std::size_t>(length) * 4, '\0');
    narrow.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, directory, static_cast<int>(length),
                                                               narrow.data(), static_cast<int>(narrow.size()),
                                                               nullptr, nullptr)));
    Write(narrow + "\n");
    const std::string temporary = std::string(argv[2]) + ".new";
    const HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    const std::string text = argv[3];
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
                       written == text.size();
    if (!CloseHandle(file) || !whole || !MoveFileExA(temporary.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
  }
  if (mode == "flood" && argc == 4) {
    const HANDLE pid_file = CreateFileA(argv[3], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string pid = std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(pid_file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    CloseHandle(pid_file);
    if (!Write("")) return 101;
    if (!Write(std::string(static_cast<std::size_t>(std::atol(argv[2])), 'x'))) return 102;
    return 3;
  }
  return 99;
}
