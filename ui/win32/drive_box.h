#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace mirelta::ui::win32 {

/// The drive box: a drop-down list of the system's drives, each shown by its
/// letter and volume name ("C: [System]").
class DriveBox {
 public:
  /// Fills the combo box `combo` with the drives present now.
  explicit DriveBox(HWND combo);

  /// Shows the drive that holds `directory`; shows none for a directory on
  /// no listed drive.
  void SetDriveOf(const std::wstring& directory);

  /// The root of the drive shown ("C:\"); empty when none is.
  std::wstring Drive() const;

  /// The roots of all drives listed, in their order.
  const std::vector<std::wstring>& Drives() const { return roots_; }

  /// The directory that choosing the drive shown leads to: the drive's
  /// current directory, as the system keeps one for each drive; its root
  /// where that does not exist. Empty when the drive holds no readable
  /// file system (no disc, for instance).
  std::wstring ChosenDirectory() const;

 private:
  HWND combo_;
  std::vector<std::wstring> roots_;
};

}  // namespace mirelta::ui::win32
