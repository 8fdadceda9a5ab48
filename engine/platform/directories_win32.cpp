// Win32 implementation of the walk's directories.

#include "engine/platform/system_directories.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/log/log_text.h"
#include "engine/platform/common_win32.h"

namespace mirelta {
namespace {

/// A Windows path as the progress log shows it: each name on it escaped as
/// EscapedForLog escapes names, the backslashes between them kept (no name
/// can hold one).
std::string PathForLog(std::string_view path) {
  std::string shown;
  for (std::size_t start = 0;;) {
    const std::size_t separator = path.find('\\', start);
    shown += EscapedForLog(path.substr(start, separator - start));
    if (separator == std::string_view::npos) return shown;
    shown.push_back('\\');
    start = separator + 1;
  }
}

std::string CurrentDirectoryPath() { return Narrowed(CurrentDirectoryWide()); }

class Win32Listing : public DirectoryListing {
 public:
  /// A listing from a search and its first entry; without a search
  /// (INVALID_HANDLE_VALUE), an empty one.
  Win32Listing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
  Win32Listing(const Win32Listing&) = delete;
  Win32Listing& operator=(const Win32Listing&) = delete;
  ~Win32Listing() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }

  bool Next() override {
    if (find_ == INVALID_HANDLE_VALUE) return false;
    // FindFirstFileW has fetched the first entry already.
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileW(find_, &data_)) {
      if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) error_ = SystemMessage(error);
      return false;
    }
    name_ = Narrowed(data_.cFileName);
    return true;
  }

  const std::string& Name() const override { return name_; }

  bool IsDirectory() override {
    // A link is followed to where it leads; any other entry is what the
    // listing says, also one that the system's path rules cannot reach (a
    // name ending in a dot), which the walk then reports.
    DWORD attributes = data_.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      attributes = GetFileAttributesW(SystemPath(name_).c_str());
    }
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool IsHiddenOrSystem() const override {
    return (data_.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  }

  std::string Error() const override { return error_; }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool first_pending_ = true;
  std::string name_;
  std::string error_;
};

/// A name of the current directory's own entries, which ".." leaves again.
bool IsBareName(const std::string& path) {
  return path != "." && path != ".." && path.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

SystemDirectories::SystemDirectories(const LogMessages& messages) : messages_(messages) {}

EnterResult SystemDirectories::EnterDirectory(const std::string& path) {
  // A bare name is left again by "..", which goes back lexically, to the
  // directory it was entered from; any other path by where it started.
  const std::wstring way_back = IsBareName(path) ? L".." : CurrentDirectoryWide();
  if (!SetCurrentDirectoryW(Widened(path).c_str())) return {false, LastErrorMessage()};
  // No program starts in a directory whose path is too long, so the walk
  // stays out of it, and the directory is reported.
  if (CurrentDirectoryWide().size() + 1 > kLongestOrdinaryPath) {
    SetCurrentDirectoryW(way_back.c_str());
    return {false, SystemMessage(ERROR_FILENAME_EXCED_RANGE)};
  }
  // A directory whose identity the system cannot tell is taken as new.
  const std::optional<FileIdentity> here = IdentityOfPath(".");
  if (here && IsEntered(*here)) {
    SetCurrentDirectoryW(way_back.c_str());
    return {};
  }
  entered_.push_back(here);
  return {true, {}};
}

void SystemDirectories::LeaveDirectory() {
  if (entered_.empty()) return;
  // A failure to go back is ignored: there is nowhere better to be.
  SetCurrentDirectoryW(L"..");
  entered_.pop_back();
}

std::string SystemDirectories::CurrentDirectory() const { return WithSeparator(PathForLog(CurrentDirectoryPath())); }

std::string SystemDirectories::DirectoryForLog(const std::string& directory) const {
  // A bare name is shown as it is: the system's path rules would drop a
  // dot or a blank at its end, which may be why it could not be entered.
  if (IsBareName(directory)) return WithSeparator(CurrentDirectory() + EscapedForLog(directory));
  return WithSeparator(PathForLog(ResolvedPath(directory)));
}

std::unique_ptr<DirectoryListing> SystemDirectories::ListCurrentDirectory(std::string& error) {
  WIN32_FIND_DATAW first{};
  const HANDLE find = FindFirstFileW(L"*", &first);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A drive's empty root has not even "." and "..".
    if (code == ERROR_FILE_NOT_FOUND) return std::make_unique<Win32Listing>(INVALID_HANDLE_VALUE, first);
    error = SystemMessage(code);
    return nullptr;
  }
  return std::make_unique<Win32Listing>(find, first);
}

/// Windows hides by attribute (DirectoryListing::IsHiddenOrSystem), not by name.
bool SystemDirectories::IsHiddenName(const std::string&) const { return false; }

std::string SystemDirectories::WithSeparator(std::string path) {
  if (path.empty() || path.back() != '\\') path.push_back('\\');
  return path;
}

bool SystemDirectories::IsEntered(const FileIdentity& directory) const {
  return std::any_of(entered_.begin(), entered_.end(),
                     [&](const std::optional<FileIdentity>& entered) { return entered == directory; });
}

}  // namespace mirelta
