// The Qt window with the user's settings file: what its controls show after
// start-up, its radio buttons' clicks, the error box and closing. The form's
// sequences themselves are tested without a window in main_form_test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "support/box_dismisser.h"
#include "support/child_process.h"
#include "support/qt_printing.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/language_texts.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/drive_combo_box.h"
#include "ui/qt/main_window.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::BoxDismisser;
using testing::ReadFile;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using ui::qt::DirectoryListBox;
using ui::qt::DriveComboBox;
using ui::qt::MainWindow;

/// Each test has a home and a configuration folder of its own.
class WindowSettingsTest : public ::testing::Test {
 protected:
  /// The window as the program opens it, on `directory` where it was given.
  std::unique_ptr<MainWindow> OpenWindow(const std::string& directory = {}) {
    // An empty directory stands for a start without one on the command line; the window then shows
    // the saved directory or, on a first start, the home folder.
    return std::make_unique<MainWindow>(directory);
  }

  // The lookup needs both the object name and the control's type to match. The window keeps
  // ownership of what is returned.
  template <typename Control>
  static Control* Find(const MainWindow& window, const char* name) {
    auto* const control = window.findChild<Control*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Call this before OpenWindow, since the window reads its settings while it is constructed. The
  // mirelta folder is made first because a stream does not create folders, and the temporary
  // stream closes at the end of its statement, so the contents are on disk on return.
  void WriteSettings(const std::string& contents) const {
    fs::create_directories(settings_.parent_path());
    std::ofstream(settings_, std::ios::binary) << contents;
  }

  static void ExpectTexts(const MainWindow& window, const LanguageTexts& texts) {
    EXPECT_EQ(Find<QLabel>(window, "lblPopis")->text(), QString::fromStdString(texts.lblPopis));
    EXPECT_EQ(Find<QLabel>(window, "lblVarovanie")->text(), QString::fromStdString(texts.lblVarovanie));
    EXPECT_EQ(Find<QLabel>(window, "lblPriecinok")->text(), QString::fromStdString(texts.lblPriecinok));
    EXPECT_EQ(Find<QPushButton>(window, "btnStart")->text(), QString::fromStdString(texts.btnStart));
    EXPECT_EQ(Find<QLabel>(window, "lblPriebeh")->text(), QString::fromStdString(texts.lblPriebeh));
    EXPECT_EQ(Find<QPushButton>(window, "btnZastav")->text(), QString::fromStdString(texts.btnZastav));
  }

  // Checks the texts and both radio buttons, so a window whose captions changed without its
  // buttons, or the other way round, fails.
  static void ExpectLanguage(const MainWindow& window, bool slovak) {
    ExpectTexts(window, slovak ? SlovakTexts() : EnglishTexts());
    EXPECT_EQ(Find<QRadioButton>(window, "rbSk")->isChecked(), slovak);
    EXPECT_EQ(Find<QRadioButton>(window, "rbEn")->isChecked(), !slovak);
  }

  // Tells a rewritten file from an untouched one even where the contents are equal: saving creates
  // a new file while the old one still exists and renames it into place, so the number changes.
  static ino_t Inode(const fs::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_ino;
  }

  // The order of these members matters: the variables and the settings path are initialised from
  // the two folders, so the folders come first. Destruction runs in reverse, so the folders
  // outlast the variables that name them.
  ScopedTempDir home_;
  ScopedTempDir config_;
  ScopedEnvironment home_variable_{"HOME", home_.Path().string()};
  ScopedEnvironment config_variable_{"XDG_CONFIG_HOME", config_.Path().string()};
  fs::path settings_ = config_.Path() / "mirelta/settings.ini";
};

TEST_F(WindowSettingsTest, TheWindowOpensAtItsSavedSizeAndSavesTheSizeItHasOnClosing) {
  WriteSettings("[Hlavne]\nSirka=800\nVyska=600\n");
  auto window = OpenWindow();
  EXPECT_EQ(window->size(), QSize(800, 600));
  window->show();
  // The geometry below is checked once the window is really on screen; if it does not appear in
  // time, the test ends here.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The smallest client area is 566 x 530, so 800 x 600 has 234 extra pixels of width and 70 of
  // height. The log takes all of the extra width, and it moves down by half of the extra height
  // and grows by the other half, 35 each.
  EXPECT_EQ(Find<QPlainTextEdit>(*window, "memPriebeh")->geometry(), QRect(8, 376 + 35, 553 + 234, 89 + 35))
      << "the controls follow the saved size";
  window->resize(700, 540);
  EXPECT_TRUE(window->close());
  // A substring is enough here, as closing saves other keys too, such as the directory.
  EXPECT_THAT(ReadFile(settings_), ::testing::HasSubstr("Sirka=700\nVyska=540\n"));
}

TEST_F(WindowSettingsTest, AFirstStartIsEnglishAtHomeAndSavesTheDirectoryOnClosing) {
  auto window = OpenWindow();
  ExpectLanguage(*window, false);
  // ExpectLanguage takes its expected texts from the language tables; this literal pins the
  // wording itself.
  EXPECT_EQ(Find<QPushButton>(*window, "btnStart")->text(), QStringLiteral("4. Start writing"));
  EXPECT_EQ(Find<DirectoryListBox>(*window, "dlbPriecinok")->Directory(),
            QString::fromStdString(home_.Path().string()));
  // The language is saved during start-up, before the window is shown or a button is clicked.
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\n");

  window->show();
  EXPECT_TRUE(window->close());
  // Closing adds the directory. The size was not changed from the default, so no Sirka or Vyska
  // line is expected.
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nPriecinok=" + home_.Path().string() + "\n");
}

TEST_F(WindowSettingsTest, ASlovakStartShowsTheSlovakLetters) {
  WriteSettings("[Hlavne]\nJazyk=1\n");
  auto window = OpenWindow();
  // The literal is split after \x8d because a hex escape takes in all hex digits that follow, and
  // the next letter, a, is one.
  EXPECT_EQ(Find<QPushButton>(*window, "btnStart")->text(), QString::fromUtf8("4. Za\xc4\x8d" "a\xc5\xa5 zapisovanie"));
  EXPECT_EQ(Find<QPushButton>(*window, "btnZastav")->text(), QString::fromUtf8("Zastavi\xc5\xa5"));
}

TEST_F(WindowSettingsTest, ASavedDirectoryThatExistsIsShownAndTheDriveBoxFollows) {
  const fs::path saved = home_.MakeDirectory("Pictures/2010 Beach");
  WriteSettings("[Hlavne]\nJazyk=0\nPriecinok=" + saved.string() + "\n");
  auto window = OpenWindow();
  const QString directory = QString::fromStdString(saved.string());
  EXPECT_EQ(Find<DirectoryListBox>(*window, "dlbPriecinok")->Directory(), directory);
  EXPECT_EQ(Find<QLabel>(*window, "lblVyber")->text(), directory);
  // The drive box shows the home folder as the drive of a directory that lies below it.
  EXPECT_EQ(Find<DriveComboBox>(*window, "dcbDisk")->Drive(), QString::fromStdString(home_.Path().string()));
}

TEST_F(WindowSettingsTest, ADirectoryOfTheCommandLineIsShownOverTheSavedOneAndStartStampsIt) {
  const fs::path saved = home_.MakeDirectory("Pictures/saved");
  // Letters beyond ASCII in the folder name check that the path survives the way to the controls,
  // the metadata tool and the settings file.
  const fs::path given = home_.MakeDirectory("Pictures/Pl\xC3\xA1\xC5\xBE 2010");
  const std::string photo = "'10-03-27 14.05.09 Beach.jpg";
  const fs::path left = home_.WritePhoto("Pictures/saved/" + photo);
  // Read before the run, so that the photo in the saved directory can be compared with its own
  // earlier date afterwards.
  const std::string left_date = testing::ReadTagWithExiftool(left, "EXIF:DateTimeOriginal");
  const fs::path stamped = home_.WritePhoto("Pictures/Pl\xC3\xA1\xC5\xBE 2010/" + photo);
  WriteSettings("[Hlavne]\nJazyk=0\nPriecinok=" + saved.string() + "\n");

  auto window = OpenWindow(given.string());
  const QString directory = QString::fromStdString(given.string());
  EXPECT_EQ(Find<DirectoryListBox>(*window, "dlbPriecinok")->Directory(), directory);
  EXPECT_EQ(Find<QLabel>(*window, "lblVyber")->text(), directory);
  EXPECT_EQ(Find<DriveComboBox>(*window, "dcbDisk")->Drive(), QString::fromStdString(home_.Path().string()));

  Find<QPushButton>(*window, "btnStart")->click();
  // The log is read straight after click(), so the run has to be finished when that returns. It
  // lists the directory with a slash, the photo after a tab, then the totals.
  EXPECT_EQ(Find<QPlainTextEdit>(*window, "memPriebeh")->toPlainText(),
            QString::fromStdString(given.string() + "/\n\t" + photo +
                                   "\nFinished: 1 photo stamped, 0 already dated, 0 failed, in 1 directory."));
  // The date comes from the file name: '10-03-27 14.05.09 gives the year 2010 and the time
  // 14:05:09.
  EXPECT_EQ(testing::ReadTagWithExiftool(stamped, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:09");
  EXPECT_EQ(testing::ReadTagWithExiftool(left, "EXIF:DateTimeOriginal"), left_date) << "the saved one is left alone";

  window->show();
  EXPECT_TRUE(window->close());
  // The directory from the command line replaces the saved one in the file.
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nPriecinok=" + given.string() + "\n");
}

TEST_F(WindowSettingsTest, EachLanguageClickReplacesTheTextsAndSavesAtOnce) {
  auto window = OpenWindow();
  window->show();
  auto* const slovak = Find<QRadioButton>(*window, "rbSk");
  auto* const english = Find<QRadioButton>(*window, "rbEn");

  QTest::mouseClick(slovak, Qt::LeftButton);
  ExpectLanguage(*window, true);
  // The window is still open, so the click itself has written the file.
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=1\n");

  QTest::mouseClick(english, Qt::LeftButton);
  ExpectLanguage(*window, false);
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\n");

  // A click on the language already shown writes nothing: the file is the
  // same file, not a replaced one.
  const ino_t before = Inode(settings_);
  QTest::mouseClick(english, Qt::LeftButton);
  ExpectLanguage(*window, false);
  EXPECT_EQ(Inode(settings_), before);

  QTest::mouseClick(slovak, Qt::LeftButton);
  // A real change of language does give a new inode, which shows that the equality above is a
  // meaningful check.
  EXPECT_NE(Inode(settings_), before);
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=1\n");
}

TEST_F(WindowSettingsTest, AFailingWriteShowsTheErrorAndTheWindowStillCloses) {
  // A configuration folder below a plain file cannot be made, also by root.
  const fs::path blocked = config_.WriteFile("plain-file");
  // Overrides the fixture's variable for this test, so the settings path leads through a plain
  // file.
  const ScopedEnvironment unwritable("XDG_CONFIG_HOME", (blocked / "config").string());
  // The text has the full path of the settings file, the system's words for ENOTDIR and the
  // closing full stop of the error box.
  const std::string expected = "Unable to write to " + (blocked / "config/mirelta/settings.ini").string() + ": " +
                               std::make_error_code(std::errc::not_a_directory).message() + ".";

  // Declared outside the block, as the window is used after the first dismisser is gone.
  std::unique_ptr<MainWindow> window;
  {
    // In place before the window is made, because the error box comes up during construction.
    const BoxDismisser dismisser;
    window = OpenWindow();
    EXPECT_EQ(dismisser.Seen().boxes, 1) << "the language write at start-up";
    EXPECT_EQ(dismisser.Seen().text, QString::fromStdString(expected));
  }
  ExpectLanguage(*window, false);
  window->show();
  {
    // A new dismisser counts from zero, so the box at start-up is not counted again.
    const BoxDismisser dismisser;
    EXPECT_TRUE(window->close()) << "the window closes all the same";
    EXPECT_EQ(dismisser.Seen().boxes, 0) << "the same failure was shown already";
  }
  EXPECT_FALSE(window->isVisible());
  const BoxDismisser dismisser;
  window->show();
  EXPECT_TRUE(window->close()) << "a later close finds the settings released";
  EXPECT_EQ(dismisser.Seen().boxes, 0);
}

}  // namespace
}  // namespace mirelta
