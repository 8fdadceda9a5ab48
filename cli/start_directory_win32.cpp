/*
 * Changes the process's current directory and words a failure from the system's message table.
 */
#include <windows.h>

#include "start_directory.h"

namespace mirelta::cli {

std::optional<std::string> EnterStartDirectory(const std::string& directory) {
  if (SetCurrentDirectoryA(directory.c_str())) return std::nullopt;
  const DWORD error = GetLastError();
  char* text = nullptr;
  // The system allocates the message itself and stores its address through the cast pointer.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  // Freed only once `reason` holds its copy; LocalFree accepts the null left when no message was
  // found.
  LocalFree(text);
  // The system's texts end in a full stop and a line break.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                             reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace mirelta::cli
