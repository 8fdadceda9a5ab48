#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/win32/handles.h"

namespace mirelta::ui::win32 {

/// The directory list, drawn by the window in an owner-drawn list box: the
/// path from the drive's root down to the current directory, one row a
/// level under an open folder, then the current directory's subdirectories
/// in order under closed folders, each level indented further. Hidden and
/// system directories are left out. Selecting a row (a click, or the keys)
/// chooses its directory, which the list writes into its label, shortened
/// at the left to the label's width; a double-click or Enter on a row also
/// makes it the current directory, listed afresh.
class DirectoryList {
 public:
  /// `list` is an owner-drawn list box of rows `row_height` pixels high;
  /// `label` shows the current directory; `changed` hears of every new one.
  /// Starts at the process's working directory.
  DirectoryList(HWND list, HWND label, int row_height, std::function<void(const std::wstring&)> changed);

  /// The full path of the current directory; a root keeps its backslash.
  const std::wstring& Directory() const { return directory_; }

  /// The full path of the chosen directory: the selected row's, which is
  /// the current directory's own until another row is chosen.
  const std::wstring& Chosen() const { return chosen_; }

  /// Chooses the selected row's directory (LBN_SELCHANGE).
  void ChooseSelected();

  /// Writes the label anew for its new width.
  void LabelResized() const { WriteLabel(); }

  /// Makes `path` the current directory and lists it afresh. Returns false,
  /// changing nothing, when `path` is not an existing directory.
  bool SetDirectory(const std::wstring& path);

  /// Makes the selected row's directory the current one.
  void EnterSelected();

  /// Draws one row (WM_DRAWITEM).
  void Draw(const DRAWITEMSTRUCT& item) const;

  /// The rows' texts, from the top.
  std::vector<std::wstring> RowTexts() const;

 private:
  struct Row {
    std::wstring text;
    std::wstring path;
    int level;
    bool on_path;  ///< one of the levels down to the current directory
  };

  void Fill();
  void WriteLabel() const;

  HWND list_;
  HWND label_;
  int row_height_;
  std::function<void(const std::wstring&)> changed_;
  OwnedIcon open_folder_;
  OwnedIcon closed_folder_;
  std::wstring directory_;
  std::wstring chosen_;
  std::vector<Row> rows_;
};

}  // namespace mirelta::ui::win32
