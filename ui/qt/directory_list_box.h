#pragma once

#include <QListWidget>
#include <QString>

class QKeyEvent;
class QLabel;

namespace mirelta::ui::qt {

/// The directory list: the path from "/" down to the current directory, one
/// entry a level, then the current directory's subdirectories in sorted
/// order, hidden ones left out. A double-click or Enter on an entry makes it
/// the current directory.
class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  /// Item data roles: an entry's full path, and its indentation level.
  static constexpr int kPathRole = Qt::UserRole;
  static constexpr int kLevelRole = Qt::UserRole + 1;

  /// Starts at the process's working directory.
  explicit DirectoryListBox(QWidget* parent = nullptr);

  /// The full path of the current directory; "/" for the root, no separator
  /// at the end of any other.
  const QString& Directory() const { return directory_; }

  /// Makes `path` the current directory and lists it afresh. Returns false,
  /// and changes nothing, when `path` is not an existing directory.
  bool SetDirectory(const QString& path);

  /// The label that always shows the current directory, shortened at the
  /// left when it is wider than the label. Written at once.
  void SetDirLabel(QLabel* label);

 signals:
  /// The current directory is now `directory`.
  void DirectoryChanged(const QString& directory);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void EnterEntry(const QListWidgetItem* item);
  void Fill();
  void WriteDirLabel() const;

  QString directory_;
  QLabel* dir_label_ = nullptr;
};

}  // namespace mirelta::ui::qt
