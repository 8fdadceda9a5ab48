#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace mirelta::ui::qt {

class DirectoryListBox;

/// The drive box: the mounted file systems that hold files (no proc, sysfs,
/// cgroup and the like), each shown by its root path and name. Choosing one
/// moves the linked directory list to its root; the list moving to another
/// file system moves the box along.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  /// Lists the file systems and shows the one holding the working directory.
  explicit DriveComboBox(QWidget* parent = nullptr);

  /// Links the box with the directory list, both ways, and shows the list's
  /// drive.
  void SetDirList(DirectoryListBox* list);

  /// The root path of the drive shown.
  QString Drive() const;

  /// The root paths of all drives listed, in their order.
  QStringList Drives() const;

  /// Shows the drive that holds `directory`, without moving the list.
  void SetDriveOf(const QString& directory);

 private:
  void ChooseDrive(int index);

  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace mirelta::ui::qt
