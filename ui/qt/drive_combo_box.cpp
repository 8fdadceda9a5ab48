#include "ui/qt/drive_combo_box.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>

#include "ui/qt/directory_list_box.h"
#include "ui/qt/error_box.h"

namespace mirelta::ui::qt {
namespace {

/// File systems of the kernel's own state, never a place for photos.
bool IsPseudoFileSystem(const QByteArray& type) {
  static const QSet<QByteArray> kPseudo = {
      "autofs",   "binfmt_misc", "bpf",        "cgroup",  "cgroup2",  "configfs",
      "debugfs",  "devpts",      "devtmpfs",   "efivarfs", "fusectl", "hugetlbfs",
      "mqueue",   "nsfs",        "proc",       "pstore",  "rpc_pipefs", "securityfs",
      "selinuxfs", "squashfs",   "sysfs",      "tracefs",
  };
  return kPseudo.contains(type);
}

/// Mount points below which only the system's runtime state lives.
bool IsSystemArea(const QString& root) {
  for (const QLatin1String area : {QLatin1String("/dev"), QLatin1String("/proc"),
                                   QLatin1String("/sys"), QLatin1String("/run")}) {
    if (root == area || root.startsWith(area + QLatin1Char('/'))) return true;
  }
  return false;
}

bool Holds(const QString& root, const QString& directory) {
  return root == QLatin1String("/") || directory == root ||
         directory.startsWith(root + QLatin1Char('/'));
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
    return a.rootPath() < b.rootPath();
  });
  QStringList roots;
  for (const QStorageInfo& volume : volumes) {
    const QString root = volume.rootPath();
    if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType()) ||
        IsSystemArea(root) || !QFileInfo(root).isDir() || roots.contains(root)) {
      continue;
    }
    roots.append(root);
    const QString name = volume.name();
    addItem(name.isEmpty() ? root : root + QStringLiteral("  [") + name + QLatin1Char(']'), root);
  }
  if (!roots.contains(QStringLiteral("/"))) insertItem(0, QStringLiteral("/"), QStringLiteral("/"));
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
  // The file system's own answer first; the longest listed root that is a
  // prefix of the path where that one is not listed.
  int index = findData(QStorageInfo(directory).rootPath());
  if (index < 0) {
    qsizetype longest = -1;
    for (int i = 0; i < count(); ++i) {
      const QString root = itemData(i).toString();
      if (Holds(root, directory) && root.size() > longest) index = i, longest = root.size();
    }
  }
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
}

void DriveComboBox::ChooseDrive(int index) {
  if (dir_list_ != nullptr && index >= 0) dir_list_->SetDirectory(itemData(index).toString());
}

}  // namespace mirelta::ui::qt
