/*
 * Fills a flat list with the path from the root to the current directory, then its subdirectories,
 * and keeps two paths: directory_, whose contents are listed, and chosen_, taken from the selected
 * row. Double-click, Enter and outside callers change directory_ through SetDirectory, which
 * refills the list with signals blocked before it reports the change. A new selection ends in
 * Choose, which updates chosen_, the label and the listeners. The delegate turns the level stored
 * in each row into indentation.
 */
#include "ui/qt/directory_list_box.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include "ui/core/control_table.h"
#include "ui/qt/error_box.h"
#include "ui/qt/path_shortening.h"

namespace mirelta::ui::qt {
namespace {

constexpr int kIndentPerLevel = 10;

/// Draws each entry indented by its level, every row the same height.
class IndentingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves: a level 3 entry starts 30 pixels in and still ends at the row's
    // right edge.
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + Indent(index), kDirectoryListItemHeight};
  }

 private:
  static int Indent(const QModelIndex& index) {
    return kIndentPerLevel * index.data(DirectoryListBox::kLevelRole).toInt();
  }
};

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IndentingDelegate(this));
  setIconSize(QSize(kDirectoryListItemHeight, kDirectoryListItemHeight));
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemDoubleClicked, this,
          ShowingExceptions([this] { EnterEntry(currentItem()); }));
  connect(this, &QListWidget::currentItemChanged, this,
          [this](const QListWidgetItem* current) { Choose(current); });
  // Where the working directory cannot be found, this returns false and the list starts empty.
  SetDirectory(QDir::currentPath());
}

bool DirectoryListBox::SetDirectory(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isDir()) return false;
  // One spelling for each path, so that the comparison below works: "/srv/photos/" and
  // "/srv/./photos" both become "/srv/photos".
  const QString directory = QDir::cleanPath(info.absoluteFilePath());
  const bool changed = directory != directory_;
  directory_ = directory;
  {
    // Filling moves the selection row by row; the current directory is
    // chosen once the list is whole.
    const QSignalBlocker quiet(this);
    Fill();
  }
  if (changed) emit DirectoryChanged(directory_);
  // Choose missed the selection made while signals were blocked; it catches up here, after
  // DirectoryChanged, and does nothing if the path is the same.
  Choose(currentItem());
  return true;
}

void DirectoryListBox::Choose(const QListWidgetItem* item) {
  const QString chosen = item != nullptr ? item->data(kPathRole).toString() : directory_;
  if (chosen == chosen_) return;
  chosen_ = chosen;
  WriteDirLabel();
  emit ChosenChanged(chosen_);
}

void DirectoryListBox::SetDirLabel(QLabel* label) {
  dir_label_ = label;
  WriteDirLabel();
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    EnterEntry(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::EnterEntry(const QListWidgetItem* item) {
  // toString() gives a string of its own, which outlives the item: Fill deletes that item while
  // SetDirectory runs.
  if (item != nullptr) SetDirectory(item->data(kPathRole).toString());
}

void DirectoryListBox::Fill() {
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const auto add = [this](const QIcon& icon, const QString& text, const QString& path, int level) {
    // The list as parent appends the item and owns it, so that clear() deletes it.
    auto* const item = new QListWidgetItem(icon, text, this);
    item->setData(kPathRole, path);
    item->setData(kLevelRole, level);
  };

  QString path = QStringLiteral("/");
  add(open_icon, path, path, 0);
  int level = 0;
  for (const QString& name : directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path = QDir(path).filePath(name);
    add(open_icon, name, path, ++level);
  }
  // The level is also the row: "/srv/photos" fills rows 0 to 2, row 2 is selected, and its
  // subdirectories follow at level 3.
  setCurrentRow(level);

  const QDir current(directory_);
  const QStringList subdirectories =
      current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : subdirectories) add(closed_icon, name, current.filePath(name), level + 1);
}

void DirectoryListBox::WriteDirLabel() const {
  if (dir_label_ == nullptr) return;
  dir_label_->setText(ShortenPath(chosen_, dir_label_->fontMetrics(), dir_label_->width()));
}

}  // namespace mirelta::ui::qt
