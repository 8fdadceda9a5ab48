#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace mirelta::ui::qt {

class DirectoryListBox;

/// The drive box: the places a user knows (the root, the home and pictures
/// folders, and the user's volumes; ui/core/places.h), each shown by its
/// path. Choosing one moves the linked directory list to it; the list
/// moving shows the place that holds its directory.
class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  /// Lists the places and shows the one holding the working directory.
  explicit DriveComboBox(QWidget* parent = nullptr);

  /// Links the box with the directory list, both ways, and shows the list's
  /// drive.
  void SetDirList(DirectoryListBox* list);

  /// The path of the place shown; empty when none is.
  QString Drive() const;

  /// The paths of all places listed, in their order.
  QStringList Drives() const;

  /// Shows the place that holds `directory` (the longest that does),
  /// without moving the list.
  void SetDriveOf(const QString& directory);

 private:
  void ChooseDrive(int index);

  DirectoryListBox* dir_list_ = nullptr;
};

}  // namespace mirelta::ui::qt
