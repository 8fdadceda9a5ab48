/*
 * Replaces a file by writing the new contents to a randomly named file in the same folder,
 * flushing and closing it, and then swapping it in. An existing file is replaced through
 * ReplaceFileW, a new one is moved into place. A failure after the temporary file is made deletes
 * it again, and the system's error code is turned into UTF-8 words for the caller.
 */
#include "ui/core/file_replace.h"

#include <windows.h>

#include <random>
#include <string_view>

namespace mirelta {

namespace {

namespace fs = std::filesystem;

/// Creates a new file beside `file`, named after it with a random ending.
HANDLE CreateBeside(const fs::path& file, fs::path& created) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The range includes both ends: 36 letters and the terminating null make 37 elements, so the
  // last index is 35.
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters / sizeof(wchar_t) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = file.wstring() + L".";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    // CREATE_NEW fails on a name already taken, so no other file is overwritten. Sharing is 0, so
    // the handle must be closed before the file can be moved.
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      created = name;
      return handle;
    }
    // A name clash is worth another random name; other errors would come back, so they end the
    // loop.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE handle, const std::string& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    // WriteFile takes a 32-bit length, so longer contents go out in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - written, 1U << 30));
    DWORD n = 0;
    // A write of zero bytes counts as a failure, as the loop would otherwise not advance.
    if (!WriteFile(handle, contents.data() + written, chunk, &n, nullptr) || n == 0) return false;
    written += n;
  }
  return true;
}

/// The system's words for an error code, as one line without its full stop.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer
  // passed, hence the cast; LocalFree releases it below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring wide = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  LocalFree(text);
  while (!wide.empty() && std::wstring_view(L"\r\n .").find(wide.back()) != std::wstring_view::npos) wide.pop_back();
  // The first call measures the UTF-8 length, the second fills the string. The length passed
  // leaves out the terminating null, so none ends up in the result.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

bool Failed(std::string& reason, DWORD code) {
  reason = SystemMessage(code);
  return false;
}

}  // namespace

bool ReplaceFileContents(const fs::path& file, const std::string& contents, std::string& reason) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  // A folder is refused before a temporary file is created.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failed(reason, ERROR_DIRECTORY);
  }
  const bool replaces_existing = attributes != INVALID_FILE_ATTRIBUTES;

  fs::path temporary;
  const HANDLE handle = CreateBeside(file, temporary);
  if (handle == INVALID_HANDLE_VALUE) return Failed(reason, GetLastError());
  // Flushed before the swap, so that the file's name does not come to stand for contents still
  // waiting to be written.
  bool written = WriteAll(handle, contents) && FlushFileBuffers(handle);
  // CloseHandle comes first in the condition so that the handle is closed even after a failed
  // write.
  written = CloseHandle(handle) && written;
  // The new contents take the existing file's attributes (hidden, for
  // instance) with them, and ReplaceFile keeps its security; a new file is
  // moved into place.
  constexpr DWORD kKeptAttributes =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (written && replaces_existing && (attributes & kKeptAttributes) != 0) {
    written = SetFileAttributesW(temporary.c_str(), attributes & kKeptAttributes) != 0;
  }
  const bool replaced =
      written && (replaces_existing
                      ? ReplaceFileW(file.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr) != 0
                      : MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH) != 0);
  if (!replaced) {
    // Taken before DeleteFileW, which may set an error code of its own.
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return Failed(reason, code);
  }
  return true;
}

}  // namespace mirelta
