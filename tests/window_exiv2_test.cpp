// End to end: Start in the window stamps a real JPEG with the real exiv2,
// found on the search path since none lies beside this test program, and
// exiftool reads both dates back; a run of a thousand photos fills the
// progress bar and ends with the figures that mirelta-cli gives; Undo puts
// back what a photo held before its run; a window in Slovak shows the
// engine's lines in Slovak.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <string>

#include "support/child_process.h"
#include "support/qt_printing.h"
#include "support/question_answerer.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/main_window.h"

namespace {

using mirelta::testing::ReadTagWithExiftool;
using mirelta::testing::ScopedEnvironment;
using mirelta::testing::ScopedTempDir;

/// A photo name of the tree below, all with the same date.
std::string Named(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "'10-03-27 14.05.09 Beach %04d.jpg", number);
  return name;
}

TEST(WindowWithExiv2, StartStampsARealPhoto) {
  const ScopedTempDir tree;
  const std::filesystem::path photo = tree.Path() / "2010" / "'10-03-27 14.05.09 Beach.jpg";
  std::filesystem::create_directories(photo.parent_path());
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(photo.string()), "JPG"));

  mirelta::ui::qt::MainWindow window;
  ASSERT_TRUE(window.findChild<mirelta::ui::qt::DirectoryListBox*>(QStringLiteral("dlbPriecinok"))
                  ->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();

  EXPECT_EQ(window.findChild<QPlainTextEdit*>(QStringLiteral("memPriebeh"))->toPlainText(),
            QString::fromStdString(photo.parent_path().string() + "/\n\t" + photo.filename().string() +
                                   "\nFinished: 1 photo stamped, 0 already dated, 0 failed, in 1 directory."))
      << "no error number: exiv2 succeeded";
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  // exiftool names the EXIF tag DateTimeDigitized "CreateDate".
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), "2010:03:27 14:05:09");
}

TEST(WindowWithExiv2, UndoLastRunPutsBackWhatThePhotosHeldBeforeIt) {
  const ScopedTempDir data;
  const mirelta::testing::ScopedEnvironment data_home("XDG_DATA_HOME", data.Path().string());
  const ScopedTempDir tree;
  // One photo without dates, one with a time-zone offset of its own that the
  // run leaves, and the dates that the run writes over it.
  const std::filesystem::path bare = tree.Path() / "'10-03-27 14.05.09 Beach.jpg";
  const std::filesystem::path with_offset = tree.Path() / "'10-03-27 14.07.41 Beach.jpg";
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(bare.string()), "JPG"));
  ASSERT_TRUE(image.save(QString::fromStdString(with_offset.string()), "JPG"));
  const mirelta::testing::ProgramResult set = mirelta::testing::RunProgram(
      {"/usr/bin/exiftool", "-q", "-overwrite_original", "-EXIF:OffsetTimeOriginal=+05:00", with_offset.string()});
  ASSERT_EQ(set.exit_status, 0) << set.standard_error;

  mirelta::ui::qt::MainWindow window;
  auto* const undo = window.findChild<QPushButton*>(QStringLiteral("btnVratit"));
  EXPECT_FALSE(undo->isEnabled());
  ASSERT_TRUE(window.findChild<mirelta::ui::qt::DirectoryListBox*>(QStringLiteral("dlbPriecinok"))
                  ->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
  ASSERT_EQ(ReadTagWithExiftool(bare, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  ASSERT_EQ(ReadTagWithExiftool(with_offset, "EXIF:CreateDate"), "2010:03:27 14:07:41");
  EXPECT_TRUE(undo->isEnabled());

  mirelta::testing::QuestionAnswerer yes(QMessageBox::Yes);
  undo->click();
  EXPECT_EQ(yes.asked, 1);
  EXPECT_TRUE(yes.text.contains(QString::fromStdString(" in " + tree.Path().string() + "? It wrote 2 photos;")))
      << yes.text.toStdString();
  const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("memPriebeh"))->toPlainText();
  EXPECT_TRUE(log.endsWith(QStringLiteral("\nUndone: 2 photos put back as they were, 0 already so, 0 changed since "
                                          "and left as they are, 0 failed, in 1 directory.")))
      << log.toStdString();
  for (const std::filesystem::path& photo : {bare, with_offset}) {
    SCOPED_TRACE(photo.filename().string());
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "");
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), "");
  }
  EXPECT_EQ(ReadTagWithExiftool(with_offset, "EXIF:OffsetTimeOriginal"), "+05:00") << "what it held, kept";
  EXPECT_FALSE(undo->isEnabled()) << "that run is undone; there is none before it";
}

// The window keeps a journal of every run that writes: a file whose tags
// libexiv2 cannot read is not handed to the tool, and its line says why.
TEST(WindowWithExiv2, AFailedPhotosLineCarriesItsReason) {
  const ScopedTempDir data;
  const mirelta::testing::ScopedEnvironment data_home("XDG_DATA_HOME", data.Path().string());
  const ScopedTempDir tree;
  const std::string name = "'10-03-27 14.05.09 not a photo.jpg";
  tree.WriteFile(name, "not a photo at all\n");

  mirelta::ui::qt::MainWindow window;
  ASSERT_TRUE(window.findChild<mirelta::ui::qt::DirectoryListBox*>(QStringLiteral("dlbPriecinok"))
                  ->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();

  EXPECT_EQ(window.findChild<QPlainTextEdit*>(QStringLiteral("memPriebeh"))->toPlainText(),
            QString::fromStdString(tree.Path().string() + "/\n\t" + name +
                                   "\t - not stamped, as its tags cannot be read for the journal: Failed to read "
                                   "input data"
                                   "\nFinished: 0 photos stamped, 0 already dated, 1 failed, in 1 directory."));
  EXPECT_EQ(mirelta::testing::ReadFile(tree.Path() / name), "not a photo at all\n");
}

TEST(WindowWithExiv2, AThousandPhotosFillTheBarAndEndWithTheFiguresOfTheTerminalProgram) {
  // Ten directories of a hundred photos: 40 to stamp, the others dated
  // already (copies of one photo that mirelta-cli has stamped), so that the
  // test stays quick while the bar and the figures see a thousand.
  const ScopedTempDir seed;
  seed.WritePhoto(Named(0));
  const mirelta::testing::ProgramResult stamped = mirelta::testing::RunProgram({MIRELTA_CLI, seed.Path().string()});
  ASSERT_EQ(stamped.exit_status, 0) << stamped.standard_error;
  const std::string dated = mirelta::testing::ReadFile(seed.Path() / Named(0));

  const ScopedTempDir tree;
  for (int number = 1; number <= 1000; ++number) {
    const std::string name = "folder " + std::to_string(number % 10) + "/" + Named(number);
    if (number % 25 == 0) {
      tree.WritePhoto(name);
    } else {
      tree.WriteFile(name, dated);
    }
  }
  const ScopedTempDir copy;
  std::filesystem::copy(tree.Path(), copy.Path() / "tree", std::filesystem::copy_options::recursive);
  const mirelta::testing::ProgramResult cli =
      mirelta::testing::RunProgram({MIRELTA_CLI, (copy.Path() / "tree").string()});
  ASSERT_EQ(cli.exit_status, 0) << cli.standard_error;
  const std::string prefix = "mirelta-cli: ";
  const std::size_t figures_at = cli.standard_error.rfind(prefix);
  ASSERT_NE(figures_at, std::string::npos) << cli.standard_error;
  std::string figures = cli.standard_error.substr(figures_at + prefix.size());
  figures = figures.substr(0, figures.find('\n'));
  EXPECT_EQ(figures, "40 photos stamped, 960 already dated, 0 failed, in 10 directories");

  mirelta::ui::qt::MainWindow window;
  ASSERT_TRUE(window.findChild<mirelta::ui::qt::DirectoryListBox*>(QStringLiteral("dlbPriecinok"))
                  ->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();

  const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("memPriebeh"))->toPlainText();
  EXPECT_TRUE(log.endsWith(QStringLiteral("\nFinished: ") + QString::fromStdString(figures) + "."))
      << log.right(200).toStdString();
  const auto* const bar = window.findChild<QProgressBar*>(QStringLiteral("pbPriebeh"));
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 1000) << "the bar reaches its end";
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblStav"))->text(),
            QStringLiteral("Stamped: 40, already dated: 960, failed: 0"));
}

TEST(WindowWithExiv2, ASlovakWindowShowsTheEnginesLinesInSlovak) {
  // A photo that exiv2 stamps, and one whose XMP packet it cannot decode and
  // rewrites: the check finds the packet changed and puts the photo back.
  const ScopedTempDir tree;
  const std::string good = "'10-03-27 14.05.09 Beach.jpg";
  const std::string xmp = "'10-03-27 14.05.10 Sea.jpg";
  tree.WritePhoto(good);
  const std::string undecodable =
      mirelta::testing::ReadFile(std::string(MIRELTA_FIXTURES_DIR) + "/undecodable_xmp.jpg");
  tree.WriteFile(xmp, undecodable);

  mirelta::ui::qt::MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* const list = window.findChild<mirelta::ui::qt::DirectoryListBox*>(QStringLiteral("dlbPriecinok"));
  const auto log = [&] {
    return window.findChild<QPlainTextEdit*>(QStringLiteral("memPriebeh"))->toPlainText().split(QLatin1Char('\n'));
  };
  const auto line = [](const std::string& text) { return QString::fromStdString(text); };
  QTest::mouseClick(window.findChild<QRadioButton*>(QStringLiteral("rbSk")), Qt::LeftButton);
  ASSERT_TRUE(list->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
  EXPECT_THAT(log(), ::testing::UnorderedElementsAre(
                         line(tree.Path().string() + "/"), line("\t" + good),
                         line("\t" + xmp +
                              u8"\t - d\u00E1tum nezap\u00EDsan\u00FD, lebo zmenil sa paket XMP"),
                         line(u8"Hotovo: 1 fotografia s nov\u00FDm d\u00E1tumom, 0 u\u017E s d\u00E1tumom, 1 chyba, "
                              u8"v 1 prie\u010Dinku.")));
  EXPECT_EQ(mirelta::testing::ReadFile(tree.Path() / xmp), undecodable);

  // The preview marks the stamped photo as dated.
  window.findChild<QPushButton*>(QStringLiteral("btnNahlad"))->click();
  EXPECT_THAT(log(), ::testing::Contains(line("\t" + good + u8"\t2010:03:27 14:05:09\tu\u017E m\u00E1 d\u00E1tum")));

  // A directory that is gone by the time Start is pressed.
  const std::filesystem::path gone = tree.Path() / "gone";
  std::filesystem::create_directory(gone);
  ASSERT_TRUE(list->SetDirectory(QString::fromStdString(gone.string())));
  std::filesystem::remove(gone);
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
  EXPECT_EQ(log().value(0), line(gone.string() + u8"/\t - Ned\u00E1 sa otvori\u0165: No such file or directory"));

  // Without the tool beside this program or on the search path.
  const ScopedTempDir empty;
  const ScopedEnvironment path("PATH", empty.Path().c_str());
  ASSERT_TRUE(list->SetDirectory(QString::fromStdString(tree.Path().string())));
  window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
  const std::string beside = (std::filesystem::canonical("/proc/self/exe").parent_path() / "exiv2").string();
  EXPECT_EQ(log().value(0), line(u8"n\u00E1stroj exiv2 sa nena\u0161iel: h\u013Eadal sa ako " + beside +
                                 u8" a v prie\u010Dinkoch z premennej PATH"));

  // The language is saved for the next window: English again, as the other
  // tests expect it.
  QTest::mouseClick(window.findChild<QRadioButton*>(QStringLiteral("rbEn")), Qt::LeftButton);
}

}  // namespace
