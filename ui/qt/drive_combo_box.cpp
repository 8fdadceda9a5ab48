/*
 * Keeps the drive box and the directory list in step. A user's pick goes through ChooseDrive to
 * the list's SetDirectory, and the resulting DirectoryChanged comes back to SetDriveOf, which
 * selects the place for the new directory. The places are read once, in the constructor; until
 * SetDirList links a list, a pick moves nothing.
 */
#include "ui/qt/drive_combo_box.h"

#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <string>
#include <vector>

#include "ui/core/places.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/error_box.h"

namespace mirelta::ui::qt {

namespace {

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  for (const std::string& place : SystemPlaces()) {
    const QString path = FromPath(place);
    addItem(path, path);
  }
  // activated comes only from a user's choice, so that setCurrentIndex in SetDriveOf cannot lead
  // back into ChooseDrive.
  connect(this, &QComboBox::activated, this,
          ShowingExceptions([this] { ChooseDrive(currentIndex()); }));
  SetDriveOf(QDir::currentPath());
}

void DriveComboBox::SetDirList(DirectoryListBox* list) {
  dir_list_ = list;
  connect(list, &DirectoryListBox::DirectoryChanged, this, &DriveComboBox::SetDriveOf);
  SetDriveOf(list->Directory());
}

QString DriveComboBox::Drive() const { return currentData().toString(); }

QStringList DriveComboBox::Drives() const {
  QStringList roots;
  for (int i = 0; i < count(); ++i) roots.append(itemData(i).toString());
  return roots;
}

void DriveComboBox::SetDriveOf(const QString& directory) {
  std::vector<std::string> places;
  for (int i = 0; i < count(); ++i) places.push_back(ToPath(itemData(i).toString()));
  // Listeners on the box hear nothing when it merely follows the list.
  const QSignalBlocker blocker(this);
  setCurrentIndex(PlaceOf(places, ToPath(directory)));
}

void DriveComboBox::ChooseDrive(int index) {
  if (dir_list_ == nullptr || index < 0) return;
  // A place gone since it was listed (a volume taken out): the box goes
  // back to the list's.
  if (!dir_list_->SetDirectory(itemData(index).toString())) SetDriveOf(dir_list_->Directory());
}

}  // namespace mirelta::ui::qt
