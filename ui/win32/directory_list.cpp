/*
 * Keeps an owner-drawn list box in step with a vector of rows, where a list index is also a row
 * index. SetDirectory is the way in: it resolves and checks the path, has Fill rebuild the rows
 * and the list box, reports a new directory through the callback, and ends in ChooseSelected,
 * which sets the chosen path and has the label written. EnterSelected feeds a row's path back into
 * SetDirectory. Draw looks its row up by list index too, so rows and list items must change
 * together.
 */
#include "ui/win32/directory_list.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>

#include "ui/win32/path_shortening.h"

namespace mirelta::ui::win32 {

namespace {

/// Pixels of indentation per level, at 16-pixel rows.
constexpr int kIndentPerLevel = 10;

/// The system's small folder image: its stock icon, else the shell
/// library's icon resource `shell_resource` (4 closed, 5 open).
OwnedIcon FolderIcon(SHSTOCKICONID id, int shell_resource) {
  SHSTOCKICONINFO info{};
  info.cbSize = sizeof info;
  if (SUCCEEDED(SHGetStockIconInfo(id, SHGSI_ICON | SHGSI_SMALLICON, &info)) && info.hIcon != nullptr) {
    return OwnedIcon(info.hIcon);
  }
  HICON small = nullptr;
  // A negative index asks for a resource by its identifier, not its position; `small` stays null
  // when nothing is extracted.
  ExtractIconExW(L"shell32.dll", -shell_resource, nullptr, &small, 1);
  return OwnedIcon(small);
}

/// `path` made absolute, without "." and ".." steps and without a
/// backslash at its end unless it is a root.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[32768];
  const DWORD length = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
  if (length == 0 || length >= 32768) return {};
  std::wstring full(buffer, length);
  // The root sets the shortest length: "C:\Photos\" loses its last backslash, while "C:\" keeps
  // it, since a bare "C:" means the current directory of that drive.
  const std::wstring root = std::filesystem::path(full).root_path().wstring();
  while (full.size() > root.size() && full.back() == L'\\') full.pop_back();
  return full;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// `directory` must not be empty, as its last character is read; a root such as "C:\" gets no
// second backslash.
std::wstring Joined(const std::wstring& directory, const std::wstring& name) {
  return directory.back() == L'\\' ? directory + name : directory + L'\\' + name;
}

/// The names of the subdirectories of `directory` that a user sees, sorted
/// without regard to case.
std::vector<std::wstring> SubdirectoryNames(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const FileSearch search(FindFirstFileExW(Joined(directory, L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchLimitToDirectories, nullptr, 0));
  if (!search.Valid()) return names;
  do {
    const std::wstring name = found.cFileName;
    const DWORD attributes = found.dwFileAttributes;
    // The search's limit to directories is only a hint to the file system, so plain files still
    // have to be dropped here.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name == L"." || name == L".." ||
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    names.push_back(name);
  } while (FindNextFileW(search.Get(), &found));
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) < 0; });
  return names;
}

}  // namespace

DirectoryList::DirectoryList(HWND list, HWND label, int row_height,
                             std::function<void(const std::wstring&)> changed)
    : list_(list),
      label_(label),
      row_height_(row_height),
      changed_(std::move(changed)),
      open_folder_(FolderIcon(SIID_FOLDEROPEN, 5)),
      closed_folder_(FolderIcon(SIID_FOLDER, 4)) {
  // `changed` can already be called from here, before the constructor has returned.
  SetDirectory(L".");
}

bool DirectoryList::SetDirectory(const std::wstring& path) {
  // EnterSelected passes a reference into rows_, which Fill clears, so everything after this line
  // works on the copy.
  const std::wstring directory = path.empty() ? std::wstring() : FullPath(path);
  if (directory.empty() || !IsDirectory(directory)) return false;
  const bool changed = directory != directory_;
  directory_ = directory;
  Fill();
  if (changed && changed_) changed_(directory_);
  // LB_SETCURSEL in Fill sends no LBN_SELCHANGE, so the new selection has to be taken over by
  // hand.
  ChooseSelected();
  return true;
}

void DirectoryList::ChooseSelected() {
  const LRESULT index = SendMessageW(list_, LB_GETCURSEL, 0, 0);
  const std::wstring chosen =
      index >= 0 && static_cast<std::size_t>(index) < rows_.size() ? rows_[index].path : directory_;
  if (chosen == chosen_) return;
  chosen_ = chosen;
  WriteLabel();
}

void DirectoryList::EnterSelected() {
  const LRESULT index = SendMessageW(list_, LB_GETCURSEL, 0, 0);
  if (index >= 0 && static_cast<std::size_t>(index) < rows_.size()) SetDirectory(rows_[index].path);
}

void DirectoryList::Fill() {
  rows_.clear();
  const std::filesystem::path whole(directory_);
  std::wstring path = whole.root_path().wstring();
  // For "C:\Photos\2010" the rows are "C:\" at level 0, "Photos" at 1 and "2010" at 2; `current`
  // is then 2 and the subdirectories get level 3. A root alone gives `current` 0.
  rows_.push_back({path, path, 0, true});
  for (const std::filesystem::path& name : whole.relative_path()) {
    path = Joined(path, name.wstring());
    rows_.push_back({name.wstring(), path, static_cast<int>(rows_.size()), true});
  }
  const int current = static_cast<int>(rows_.size()) - 1;
  for (const std::wstring& name : SubdirectoryNames(directory_)) {
    rows_.push_back({name, Joined(directory_, name), current + 1, false});
  }

  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) SendMessageW(list_, LB_ADDSTRING, 0, static_cast<LPARAM>(i));
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(current), 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  // Turning redraw back on does not repaint what changed meanwhile.
  InvalidateRect(list_, nullptr, TRUE);
}

void DirectoryList::WriteLabel() const {
  if (label_ == nullptr) return;
  RECT area{};
  GetClientRect(label_, &area);
  const WindowDc dc(label_);
  // A fresh device context does not carry the label's font, and the width must be measured in the
  // font the label draws with.
  const Selection font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(label_, WM_GETFONT, 0, 0)));
  SetWindowTextW(label_, ShortenedPath(dc.Get(), chosen_, area.right - area.left).c_str());
}

void DirectoryList::Draw(const DRAWITEMSTRUCT& item) const {
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= rows_.size()) return;
  const Row& row = rows_[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = IsWindowEnabled(list_) != 0;
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));

  const int icon_size = row_height_;
  // The indent grows with the row height: at 24 pixels a level takes 10 * 24 / 16 = 15, so level 2
  // starts 2 + 30 = 32 pixels in.
  int left = item.rcItem.left + 2 + MulDiv(kIndentPerLevel, row_height_, 16) * row.level;
  const HICON icon = row.on_path ? open_folder_.Get() : closed_folder_.Get();
  if (icon != nullptr) {
    DrawIconEx(dc, left, item.rcItem.top, icon, icon_size, icon_size, 0, nullptr, DI_NORMAL);
  }
  left += icon_size + 3;

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text = item.rcItem;
  text.left = left;
  DrawTextW(dc, row.text.c_str(), static_cast<int>(row.text.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    DrawFocusRect(dc, &item.rcItem);
  }
}

std::vector<std::wstring> DirectoryList::RowTexts() const {
  std::vector<std::wstring> texts;
  for (const Row& row : rows_) texts.push_back(row.text);
  return texts;
}

}  // namespace mirelta::ui::win32
