// The helpers that the Win32 services share (common_win32.h).

#include "engine/platform/common_win32.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstring>

#include "engine/platform/handle_win32.h"

namespace mirelta {

std::wstring Widened(std::string_view text) {
  // The conversion call treats a size of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures, the second converts. As the size is given explicitly, no
  // terminating null is counted: the two bytes of "é" give length 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrowed(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string SystemMessage(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // which is why the address of the pointer is passed and LocalFree releases it. If there is no
  // text for the code, the pointer stays null, which LocalFree accepts.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrowed({text, length}) : "error " + std::to_string(code);
  LocalFree(text);
  // Strips from the end only: "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && std::string_view(".\r\n \t").find(message.back()) != std::string_view::npos) {
    message.pop_back();
  }
  return message;
}

std::string LastErrorMessage() { return SystemMessage(GetLastError()); }

std::wstring CurrentDirectoryWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // On success the length leaves out the terminating null and so is below the buffer size. For a
    // path of 300 characters the first call returns 301, the buffer grows to that, and the second
    // returns 300. It is a loop because the directory may change between calls.
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return std::wstring();
    // Too small a buffer: the length returned counts the terminating null.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

std::wstring LongForm(const std::wstring& full) {
  // This test must come first, as a path in long form also starts with the two backslashes of a
  // network path. \\server\share\a becomes \\?\UNC\server\share\a, and C:\a becomes \\?\C:\a.
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring SystemPath(const std::string& name) {
  const std::wstring wide = Widened(name);
  std::wstring full = CurrentDirectoryWide();
  // The 1 is for the separator. With a directory of 250 characters, a name of 8 gives 259 and is
  // passed as it is; a name of 9 gives 260 and takes the long form.
  if (full.size() + 1 + wide.size() <= kLongestOrdinaryPath) return wide;
  // A drive's root, such as C:\, already ends in a separator.
  if (!full.empty() && full.back() != L'\\') full.push_back(L'\\');
  return LongForm(full + wide);
}

std::string ResolvedPath(const std::string& path) {
  const std::wstring wide = Widened(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A path that cannot be resolved comes back unchanged.
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return Narrowed(full);
    }
    full.resize(length);
  }
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  FILE_ID_INFO id_info;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id_info, sizeof id_info)) {
    FileIdentity identity{id_info.VolumeSerialNumber, 0, 0};
    static_assert(sizeof id_info.FileId.Identifier == 2 * sizeof identity.id_low);
    std::memcpy(&identity.id_low, id_info.FileId.Identifier, sizeof identity.id_low);
    std::memcpy(&identity.id_high, id_info.FileId.Identifier + sizeof identity.id_low, sizeof identity.id_high);
    // An id of 0 is no answer yet: the older call below may still give a usable index.
    if (identity.id_high != 0 || identity.id_low != 0) return identity;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  const std::uint64_t index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  if (index == 0) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, 0, index};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Without
  // FILE_FLAG_OPEN_REPARSE_POINT the open follows links to their target.
  const Handle file(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return std::nullopt;
  return IdentityOf(file.Get());
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t ticks) {
  const auto bits = static_cast<std::uint64_t>(ticks);
  // The low half comes first, as FILETIME declares it: 0x100000002 ticks give low 2 and high 1.
  return {static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

FileOutcome LastErrorOutcome() {
  // The code is taken before anything else, since the calls in SystemMessage may overwrite the
  // last error.
  const DWORD code = GetLastError();
  return {SystemMessage(code), code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL};
}

bool IsRegular(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  // The file type is asked first, which rules out pipes and consoles; a directory counts as a disk
  // file too, so its attribute is checked as well.
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces: 2.5 MiB takes at least
    // three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kCopyChunk));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      // WriteFile reported success here, so an error is set for the caller to find; going on could
      // loop forever.
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

FileOutcome ReadToEnd(HANDLE file, std::string& contents) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return LastErrorOutcome();
  // The size is where reading starts; a file that grows meanwhile is read
  // to its end all the same.
  contents.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  for (;;) {
    // A full buffer does not prove the end of the file; only a read of 0 bytes does. A file of 3
    // MiB fills the buffer, which then grows by 1 MiB for that last read and is cut back to 3 MiB
    // below.
    if (done == contents.size()) contents.resize(done + kCopyChunk);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, kCopyChunk));
    DWORD read = 0;
    // After a failure `contents` still has its padding, so it is to be used only when the outcome
    // is ok.
    if (!ReadFile(file, contents.data() + done, wanted, &read, nullptr)) return LastErrorOutcome();
    if (read == 0) break;
    done += read;
  }
  contents.resize(done);
  return {};
}

bool OwnedBy(HANDLE file, const OwnSids& own) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // `owner` points into `descriptor`, so it must be compared before the descriptor is freed.
  const bool owned = own.Owns(owner);
  LocalFree(descriptor);
  return owned;
}

}  // namespace mirelta
