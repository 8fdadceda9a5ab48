#pragma once

#include <QListWidget>
#include <QString>

class QKeyEvent;
class QLabel;

namespace mirelta::ui::qt {

/// The directory list: the path from "/" down to the current directory, one
/// entry a level, then the current directory's subdirectories in sorted
/// order, hidden ones left out. A click on an entry (or moving to it with
/// the keys) chooses its directory; a double-click or Enter on an entry
/// also makes it the current directory, listed afresh.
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

  /// The full path of the chosen directory: the selected entry's, which is
  /// the current directory's own until another entry is chosen. This is the
  /// one the label shows.
  const QString& Chosen() const { return chosen_; }

  /// Makes `path` the current directory and lists it afresh. Returns false,
  /// and changes nothing, when `path` is not an existing directory.
  bool SetDirectory(const QString& path);

  /// The label that always shows the chosen directory, shortened at the
  /// left when it is wider than the label. Written at once.
  void SetDirLabel(QLabel* label);

 signals:
  /// The current directory is now `directory`.
  void DirectoryChanged(const QString& directory);
  /// The chosen directory is now `directory`.
  void ChosenChanged(const QString& directory);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void EnterEntry(const QListWidgetItem* item);
  void Fill();
  void WriteDirLabel() const;

  void Choose(const QListWidgetItem* item);

  QString directory_;
  QString chosen_;
  QLabel* dir_label_ = nullptr;
};

}  // namespace mirelta::ui::qt
