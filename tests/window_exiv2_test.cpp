// End to end: Start in the window stamps a real JPEG with the real exiv2,
// found on the search path since none lies beside this test program, and
// exiftool reads both dates back.

#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/child_process.h"
#include "support/scoped_temp_dir.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/main_window.h"

namespace {

using mirelta::testing::ReadTagWithExiftool;
using mirelta::testing::ScopedTempDir;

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

}  // namespace
