/*
 * Fills a combo box with the system's drives and translates between its selected row and a path.
 * The constructor adds each root to roots_ and its text to the box in step, so a row number is
 * also an index into roots_; SetDriveOf and Drive depend on this, so the box must not sort its
 * rows. Calls that may touch a drive run under QuietDriveErrors, which restores the thread's error
 * mode at the end of the scope.
 */
#include "ui/win32/drive_box.h"

#include <cwctype>

namespace mirelta::ui::win32 {

namespace {

/// Keeps the system from asking for a disc while drives are looked at.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }

 private:
  DWORD previous_ = 0;
};

std::vector<std::wstring> DriveRoots() {
  std::wstring buffer(GetLogicalDriveStringsW(0, nullptr), L'\0');
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  buffer.resize(length);
  std::vector<std::wstring> roots;
  for (std::size_t start = 0; start < buffer.size();) {
    const std::size_t end = buffer.find(L'\0', start);
    roots.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return roots;
}

/// "C: [Volume]", or "C:" for a drive without a volume name. Floppy
/// drives are not asked: that would spin them up.
std::wstring DriveText(const std::wstring& root) {
  std::wstring text = root.substr(0, root.size() - 1);
  if (GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE && root.size() == 3 && (root[0] == L'A' || root[0] == L'B')) {
    return text;
  }
  wchar_t volume[MAX_PATH + 1] = {};
  if (GetVolumeInformationW(root.c_str(), volume, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) &&
      volume[0] != L'\0') {
    text += L" [" + std::wstring(volume) + L"]";
  }
  return text;
}

bool SameRoot(const std::wstring& root, const std::wstring& directory) {
  return directory.size() >= 2 && directory[1] == L':' &&
         std::towupper(directory[0]) == std::towupper(root[0]);
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

DriveBox::DriveBox(HWND combo) : combo_(combo) {
  const QuietDriveErrors quiet;
  for (const std::wstring& root : DriveRoots()) {
    roots_.push_back(root);
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DriveText(root).c_str()));
  }
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  SetDriveOf(current);
}

void DriveBox::SetDriveOf(const std::wstring& directory) {
  // -1 clears the selection; a network path such as \\server\share keeps it, as its second
  // character is no colon.
  WPARAM index = static_cast<WPARAM>(-1);
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (SameRoot(roots_[i], directory)) index = i;
  }
  SendMessageW(combo_, CB_SETCURSEL, index, 0);
}

std::wstring DriveBox::Drive() const {
  const LRESULT index = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
  return index >= 0 && static_cast<std::size_t>(index) < roots_.size() ? roots_[index] : std::wstring();
}

std::wstring DriveBox::ChosenDirectory() const {
  const std::wstring root = Drive();
  if (root.empty()) return {};
  const QuietDriveErrors quiet;
  if (!IsDirectory(root)) return {};
  // "C:" alone names the drive's current directory.
  wchar_t current[MAX_PATH] = {};
  const std::wstring drive = root.substr(0, 2);
  // The result is 0 on failure and the size needed when the buffer is too small; in both cases, or
  // if the directory is gone, the root is returned.
  const DWORD length = GetFullPathNameW(drive.c_str(), MAX_PATH, current, nullptr);
  if (length > 0 && length < MAX_PATH && IsDirectory(current)) return current;
  return root;
}

}  // namespace mirelta::ui::win32
