/*
 * Finds and prepares the user's journal directory on Windows, and creates and reads the files in
 * it. CreateHeldFile writes and flushes a new file through one handle, closes it, then opens a
 * second that the returned Win32HeldFile owns until it is destroyed. ReadOwnFile opens the file
 * itself, never a link's target, checks what it got, and reads it to the end.
 */
#include <windows.h>

#include <ctime>
#include <system_error>

#include "ui/core/environment_variable.h"
#include "ui/core/journal_location.h"

namespace mirelta {

namespace {

// Takes the code as an argument because a later call may replace the thread's last error; callers
// fetch it first.
std::string SystemReason(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

class Win32HeldFile : public HeldFile {
 public:
  explicit Win32HeldFile(HANDLE handle) : handle_(handle) {}
  ~Win32HeldFile() override { CloseHandle(handle_); }
  Win32HeldFile(const Win32HeldFile&) = delete;
  Win32HeldFile& operator=(const Win32HeldFile&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

std::filesystem::path JournalsDirectoryPath() {
  const std::wstring local = EnvironmentVariable(L"LOCALAPPDATA");
  if (local.empty()) return {};
  return std::filesystem::path(local) / L"Mirelta" / L"journals";
}

std::string PrepareJournalsDirectory(const std::filesystem::path& directory, const LogMessages& messages) {
  if (directory.empty()) return std::string(messages.journals_no_local_app_data);
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  // Paths go into messages as UTF-8; string() would convert them to the system's narrow code page
  // and could lose letters.
  if (error) return Filled(messages.journals_cannot_make, {directory.u8string(), error.message()});
  const DWORD attributes = GetFileAttributesW(directory.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Filled(messages.journals_cannot_look, {directory.u8string(), SystemReason(GetLastError())});
  }
  // Tested before the directory bit, since a junction carries both attributes and would pass as a
  // plain directory.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Filled(messages.journals_link, {directory.u8string()});
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Filled(messages.journals_not_directory, {directory.u8string()});
  }
  return {};
}

std::unique_ptr<HeldFile> CreateHeldFile(const std::filesystem::path& file, const std::string& contents,
                                         std::string& error, bool& exists) {
  exists = false;
  const std::wstring path = file.wstring();
  // CREATE_NEW makes the test for an existing name and the creation one step; the share mode 0
  // keeps others from reading a half-written file.
  HANDLE written = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (written == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = SystemReason(code);
    return nullptr;
  }
  DWORD done = 0;
  // The size is cut to 32 bits, and comparing `done` with the full size catches that: contents of
  // 4 GiB and 1 byte would write 1 byte and fail.
  bool ok = WriteFile(written, contents.data(), static_cast<DWORD>(contents.size()), &done, nullptr) != 0 &&
            done == contents.size() && FlushFileBuffers(written) != 0;
  // Fetched before CloseHandle, which could replace it.
  DWORD code = ok ? 0 : GetLastError();
  // CloseHandle stands first so that it runs even when `ok` is already false; DeleteFileW below
  // could not remove the file while this handle, which shares nothing, was open.
  ok = CloseHandle(written) != 0 && ok;
  // Held by a handle that reads and writes nothing, so that the run's own
  // appends may open it, and that shares no deletion, so that another run
  // finds it in use.
  HANDLE held = ok ? CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr)
                   : INVALID_HANDLE_VALUE;
  if (held == INVALID_HANDLE_VALUE) {
    // A code of 0 means that the writing went well, so the last error comes from closing or from
    // the second open.
    if (code == 0) code = GetLastError();
    error = SystemReason(code);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  return std::make_unique<Win32HeldFile>(held);
}

OwnFileReading ReadOwnFile(const std::filesystem::path& file, std::string* contents) {
  // A handle that asks for deletion fails while the live run's handle,
  // which shares none, holds the file.
  HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Other failures, denied access among them, count as missing. A second ReadOwnFile of the same
    // file during this one gets kHeld, as both ask for deletion and neither shares it.
    return GetLastError() == ERROR_SHARING_VIOLATION ? OwnFileReading::kHeld : OwnFileReading::kMissing;
  }
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{handle};
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return OwnFileReading::kMissing;
  // FILE_FLAG_OPEN_REPARSE_POINT opened a link itself, so its attribute shows here.
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      information.nNumberOfLinks != 1) {
    return OwnFileReading::kNotOurs;
  }
  if (contents == nullptr) return OwnFileReading::kRead;
  contents->clear();
  char buffer[1 << 16];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) return OwnFileReading::kMissing;
    // A read that succeeds with 0 bytes marks the end of the file.
    if (read == 0) return OwnFileReading::kRead;
    contents->append(buffer, read);
  }
}

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

std::string LocalMinute(std::int64_t utc_seconds) {
  const auto when = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  // Microsoft's localtime_s takes the result first and returns 0 on success, unlike localtime_r.
  if (localtime_s(&local, &when) != 0) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace mirelta
