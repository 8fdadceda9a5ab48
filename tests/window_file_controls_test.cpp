// The drive box and the directory list, on a known temporary tree, and the
// shortening of the path that the list writes into its label.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <vector>

#include "support/qt_printing.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/drive_combo_box.h"
#include "ui/qt/main_window.h"
#include "ui/qt/path_shortening.h"

namespace {

using mirelta::testing::ScopedEnvironment;
using mirelta::testing::ScopedTempDir;
using mirelta::ui::qt::DirectoryListBox;
using mirelta::ui::qt::DriveComboBox;

// fromStdString reads the bytes as UTF-8, which keeps names such as the accented pictures folder
// below intact.
QString ToQString(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

/// An entry of the list as a user reads it: its text and indentation level.
struct Entry {
  QString text;
  // Depth below "/", which itself has level 0.
  int level;
  bool operator==(const Entry& other) const { return text == other.text && level == other.level; }
};

// GoogleTest prints the entries of a failed comparison through this operator, for example "1:tmp".
// It finds it by argument-dependent lookup, so the operator has to stay in the namespace of Entry.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << entry.level << ":" << entry.text.toStdString();
}

std::vector<Entry> Entries(const DirectoryListBox& list) {
  std::vector<Entry> entries;
  for (int i = 0; i < list.count(); ++i) {
    const QListWidgetItem* const item = list.item(i);
    entries.push_back({item->text(), item->data(DirectoryListBox::kLevelRole).toInt()});
  }
  return entries;
}

/// The entries from "/" down to `directory`, as the list shows them first.
std::vector<Entry> PathEntries(const QString& directory) {
  // The root gets its entry by hand, since splitting at slashes yields no name for it; the empty
  // piece before the first slash is skipped.
  std::vector<Entry> entries{{QStringLiteral("/"), 0}};
  for (const QString& name : directory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    // The size before the push is the level of the new entry: for "/tmp/x" the root has 0, "tmp"
    // finds one entry and gets 1, "x" finds two and gets 2.
    entries.push_back({name, static_cast<int>(entries.size())});
  }
  return entries;
}

// Searches from the top and returns the first match, or -1 when there is none. The path entries
// come before the subdirectories, so a subdirectory with the same name as a directory on the path
// would not be the one found.
int RowOf(const DirectoryListBox& list, const QString& text) {
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->text() == text) return i;
  }
  return -1;
}

/// A tree whose subdirectories sort differently by case, with a hidden one
/// and a plain file beside them.
class DirectoryListTest : public ::testing::Test {
 protected:
  DirectoryListTest() {
    // "beta/inner" gives beta a subdirectory, whose entry later shows that the list was filled
    // anew when beta was opened.
    for (const char* name : {"beta", "Alpha", "gamma dir", ".hidden", "beta/inner"}) {
      tree_.MakeDirectory(name);
    }
    tree_.WriteFile("zeta.txt");
    list_.resize(361, 153);
  }

  ScopedTempDir tree_;
  // Initialised from tree_, so it has to stay declared after it: members are built in the order of
  // their declaration.
  const QString root_ = ToQString(tree_.Path());
  DirectoryListBox list_;
};

TEST_F(DirectoryListTest, StartsAtTheWorkingDirectory) {
  EXPECT_EQ(list_.Directory(), QDir::currentPath());
}

TEST_F(DirectoryListTest, ShowsThePathDownThenSortedVisibleSubdirectories) {
  ASSERT_TRUE(list_.SetDirectory(root_));
  EXPECT_EQ(list_.Directory(), root_);
  std::vector<Entry> expected = PathEntries(root_);
  // The subdirectories stand one level below the current directory. For a root_ of "/tmp/x" the
  // path takes three entries with levels 0 to 2, so the subdirectories have level 3 and the
  // current row is 2.
  const int level = static_cast<int>(expected.size());
  // The hidden directory, the plain file and the nested "beta/inner" must not appear, so the
  // comparison is of the whole list.
  expected.insert(expected.end(), {{"Alpha", level}, {"beta", level}, {"gamma dir", level}});
  EXPECT_EQ(Entries(list_), expected);
  EXPECT_EQ(list_.currentRow(), level - 1) << "the current directory's own entry";
}

TEST_F(DirectoryListTest, RootIsSlashAndOthersHaveNoTrailingSlash) {
  ASSERT_TRUE(list_.SetDirectory(QStringLiteral("/")));
  EXPECT_EQ(list_.Directory(), QStringLiteral("/"));
  EXPECT_EQ(Entries(list_).front(), (Entry{"/", 0}));
  ASSERT_TRUE(list_.SetDirectory(root_ + QStringLiteral("/beta/")));
  EXPECT_EQ(list_.Directory(), root_ + QStringLiteral("/beta"));
}

TEST_F(DirectoryListTest, RefusesWhatIsNotADirectory) {
  ASSERT_TRUE(list_.SetDirectory(root_));
  // A plain file, a missing path and an empty one are each refused, and the list keeps the
  // directory it had.
  for (const QString& path : {root_ + QStringLiteral("/zeta.txt"), root_ + QStringLiteral("/missing"),
                              QString()}) {
    EXPECT_FALSE(list_.SetDirectory(path)) << path.toStdString();
    EXPECT_EQ(list_.Directory(), root_);
  }
}

TEST_F(DirectoryListTest, DoubleClickAndEnterEnterAnEntry) {
  list_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  ASSERT_TRUE(list_.SetDirectory(root_));
  std::vector<QString> changes;
  // Connected after the first SetDirectory, so the recorded changes start with the double-click.
  QObject::connect(&list_, &DirectoryListBox::DirectoryChanged,
                   [&](const QString& directory) { changes.push_back(directory); });

  const int beta = RowOf(list_, QStringLiteral("beta"));
  ASSERT_GE(beta, 0);
  // A double-click as the mouse delivers it: a click, then the second press.
  const QPoint on_beta = list_.visualItemRect(list_.item(beta)).center();
  QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, on_beta);
  EXPECT_EQ(list_.Directory(), root_) << "a single click does not open it";
  EXPECT_EQ(list_.Chosen(), root_ + QStringLiteral("/beta")) << "but chooses it";
  QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, on_beta);
  EXPECT_EQ(list_.Directory(), root_ + QStringLiteral("/beta"));
  EXPECT_NE(RowOf(list_, QStringLiteral("inner")), -1);

  // Back up by the path entry of the tree's root, with the keyboard.
  list_.setCurrentRow(RowOf(list_, QString::fromStdString(tree_.Path().filename().string())));
  // Return is the key of the main block and Enter, used below, the one of the keypad; Qt reports
  // them as different keys, so both are tried.
  QTest::keyClick(&list_, Qt::Key_Return);
  EXPECT_EQ(list_.Directory(), root_);

  list_.setCurrentRow(RowOf(list_, QStringLiteral("gamma dir")));
  QTest::keyClick(&list_, Qt::Key_Enter);
  EXPECT_EQ(list_.Directory(), root_ + QStringLiteral("/gamma dir"));

  // Three openings give three signals in this order. The single click and the moves of the current
  // row add none.
  const std::vector<QString> expected{root_ + "/beta", root_, root_ + "/gamma dir"};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(list_.Chosen(), list_.Directory()) << "an opened directory is the chosen one";
}

TEST_F(DirectoryListTest, WritesItsDirectoryIntoItsLabel) {
  QLabel label;
  // The list shortens a path that is too wide for its label, so the label needs room for the whole
  // temporary path if its text is to equal root_.
  label.resize(361, 13);
  ASSERT_TRUE(list_.SetDirectory(root_));
  list_.SetDirLabel(&label);
  EXPECT_EQ(label.text(), root_) << "written as soon as it is linked";
  ASSERT_TRUE(list_.SetDirectory(root_ + QStringLiteral("/Alpha")));
  EXPECT_EQ(label.text(), root_ + QStringLiteral("/Alpha"));

  // The label follows the chosen entry at once, by the keys too.
  list_.setCurrentRow(RowOf(list_, QString::fromStdString(tree_.Path().filename().string())));
  EXPECT_EQ(label.text(), root_);
  // The list still shows the path down to Alpha, so the row below the tree's root is the entry of
  // Alpha itself, the directory that is open.
  QTest::keyClick(&list_, Qt::Key_Down);
  EXPECT_EQ(label.text(), root_ + QStringLiteral("/Alpha"));
  EXPECT_EQ(list_.Directory(), root_ + QStringLiteral("/Alpha")) << "moving through the list opens nothing";
}

TEST(PathShortening, LeadingNamesGiveWayToAnEllipsis) {
  QFont font;
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const QString tail = QStringLiteral("/2010 Beach/Day two");
  const QString long_path = QStringLiteral("/home/somebody/a-long-folder-name/another-long-folder-name") + tail;
  // Room for the ellipsis and the tail with 2 pixels to spare, so the next folder name to the left
  // cannot fit as well. The width is measured with the same metrics that ShortenPath gets, which
  // keeps the test independent of the font installed.
  const int width = metrics.horizontalAdvance(QStringLiteral("/\u2026") + tail) + 2;

  EXPECT_EQ(mirelta::ui::qt::ShortenPath(tail, metrics, width), tail) << "fits: unchanged";
  EXPECT_EQ(mirelta::ui::qt::ShortenPath(long_path, metrics, width), QStringLiteral("/\u2026") + tail);
  EXPECT_EQ(mirelta::ui::qt::ShortenPath(long_path, metrics, 10000), long_path);

  // A single name leaves no whole leading name to drop, so the name itself is cut at its left: the
  // result begins with the ellipsis, without a slash, and keeps the end of the name.
  const QString one_long_name = QStringLiteral("/") + QString(200, QLatin1Char('x'));
  const QString cut = mirelta::ui::qt::ShortenPath(one_long_name, metrics, 100);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("\u2026"))) << cut.toStdString();
  EXPECT_TRUE(cut.endsWith(QStringLiteral("xxx")));
  EXPECT_LE(metrics.horizontalAdvance(cut), 100);
}

TEST(WindowFileControls, LabelShowsADeepDirectoryShortenedAtTheLeft) {
  const ScopedTempDir tree;
  std::string relative;
  // Six names of 30 characters with their slashes, and "Last", make a relative path of 190
  // characters, far too wide for the 361 pixels of the label.
  for (int level = 0; level < 6; ++level) relative += "a-rather-long-directory-name-" + std::to_string(level) + "/";
  relative += "Last";
  const QString deep = ToQString(tree.MakeDirectory(relative));

  mirelta::ui::qt::MainWindow window;
  auto* const list = window.findChild<DirectoryListBox*>(QStringLiteral("dlbPriecinok"));
  auto* const label = window.findChild<QLabel*>(QStringLiteral("lblVyber"));
  ASSERT_TRUE(list->SetDirectory(deep));
  const QString shown = label->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/\u2026/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/a-rather-long-directory-name-5/Last"))) << shown.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), 361);
}

TEST(WindowFileControls, DriveBoxListsThePlacesAUserKnowsAndFollowsTheList) {
  const ScopedTempDir home;
  const QString pictures = ToQString(home.MakeDirectory("Obr\xc3\xa1zky"));
  const QString deeper = ToQString(home.MakeDirectory("Obr\xc3\xa1zky/2010/Beach"));
  const QString documents = ToQString(home.MakeDirectory("Documents"));
  home.MakeDirectory("config");
  {
    // The stream is a temporary, destroyed at the end of the statement, so the file is written out
    // and closed before the window is made.
    std::ofstream(home.Path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Obr\xc3\xa1zky\"\n";
  }
  // Both variables are set before the window is built, so that it finds the temporary home and its
  // user-dirs.dirs instead of those of the user who runs the test.
  const ScopedEnvironment home_variable("HOME", home.Path().string());
  const ScopedEnvironment config_variable("XDG_CONFIG_HOME", (home.Path() / "config").string());
  mirelta::ui::qt::MainWindow window;
  auto* const drives = window.findChild<DriveComboBox*>(QStringLiteral("dcbDisk"));
  auto* const list = window.findChild<DirectoryListBox*>(QStringLiteral("dlbPriecinok"));

  const QStringList places = drives->Drives();
  // An assertion that stops the test, since the three places indexed below have to exist. What
  // follows them depends on the machine, so the loop checks it by general rules.
  ASSERT_GE(places.size(), 3);
  EXPECT_EQ(places[0], QStringLiteral("/"));
  EXPECT_EQ(places[1], ToQString(home.Path()));
  EXPECT_EQ(places[2], pictures);
  for (const QString& place : places) {
    EXPECT_TRUE(QFileInfo(place).isDir()) << place.toStdString();
    EXPECT_EQ(drives->itemText(drives->findData(place)), place) << "each shown by its path";
    for (const char* system : {"/proc", "/sys", "/dev", "/run/user", "/boot", "/snap"}) {
      // The slash is added before the prefix is compared, so "/dev/shm" is ruled out but a place
      // such as "/development" would not be.
      EXPECT_FALSE(place == system || place.startsWith(QLatin1String(system) + '/')) << place.toStdString();
    }
  }

  // The box shows the longest place that holds the list's directory.
  const struct {
    // The deeper directory lies under "/", the home and the pictures folder, and the longest of
    // these wins. Documents has the home as its longest, and "/etc" has just the root.
    QString directory;
    QString place;
  } cases[] = {{deeper, pictures}, {documents, ToQString(home.Path())}, {QStringLiteral("/etc"), "/"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(list->SetDirectory(c.directory));
    EXPECT_EQ(drives->Drive(), c.place) << c.directory.toStdString();
    EXPECT_EQ(list->Directory(), c.directory) << "the box following the list does not move it";
  }

  // Choosing a place moves the list to it, as choosing a drive does.
  const auto choose = [&](const QString& place) {
    const int index = drives->findData(place);
    ASSERT_GE(index, 0) << place.toStdString();
    // Setting the index from code does not send activated, which Qt keeps for a choice by the
    // user, so the signal is emitted by hand.
    drives->setCurrentIndex(index);
    emit drives->activated(index);
  };
  choose(pictures);
  EXPECT_EQ(list->Directory(), pictures);
  EXPECT_EQ(list->Chosen(), pictures);
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblVyber"))->text(), pictures);
  choose(QStringLiteral("/"));
  EXPECT_EQ(list->Directory(), QStringLiteral("/"));
  EXPECT_EQ(drives->Drive(), QStringLiteral("/"));

  // A place gone since it was listed leaves the list where it is, and the
  // box goes back to the list's place.
  ASSERT_TRUE(list->SetDirectory(documents));
  // The folder goes after the box has listed it, so choose still finds its item and the failure
  // comes from the move itself.
  ASSERT_TRUE(QDir(pictures).removeRecursively());
  choose(pictures);
  EXPECT_EQ(list->Directory(), documents);
  // The list stayed in Documents, whose longest listed place is the home.
  EXPECT_EQ(drives->Drive(), ToQString(home.Path()));
}

}  // namespace
