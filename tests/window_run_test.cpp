// Runs through the window with the fake tool, which lies beside this test
// program where the window looks for exiv2 first: the log, the locked inputs,
// Start and Stop, and closing the window during a run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/tool_stamper.h"
#include "support/child_process.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/photo_names.h"
#include "support/qt_printing.h"
#include "support/question_answerer.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/settings_location.h"
#include "ui/qt/directory_list_box.h"
#include "ui/qt/main_window.h"

namespace {

using mirelta::testing::QuestionAnswerer;

using mirelta::testing::FakeToolRun;
using mirelta::testing::HeldToolRuns;
using mirelta::testing::PhotoName;
using mirelta::testing::ReadFakeToolLog;
using mirelta::testing::ScopedEnvironment;
using mirelta::testing::ScopedTempDir;

/// How many tools a run of the window has at once.
/// How many tools the window runs at once.
std::size_t Processors() { return mirelta::DefaultJobs(*mirelta::CreateSystemPlatform()); }

/// The summary of a run of one photo.
const QString kOnePhoto = QStringLiteral("Finished: 1 photo stamped, 0 already dated, 0 failed, in 1 directory.");

// The controls that must be disabled during a run, by object name. Stop and the log are left out
// because they stay usable then. A new input of the window is covered by the tests only once its
// name is here.
const char* const kInputs[] = {"rbEn", "rbSk", "dcbDisk", "dlbPriecinok", "btnStart", "btnNahlad"};

/// Runs `action` every time the window handles its pending events, which
/// during a run happens inside the walk.
class DuringEvents {
 public:
  // The action runs on the test's own thread, from within the event handling, so what it captures
  // by reference needs no lock but must outlive this object.
  explicit DuringEvents(std::function<void()> action) : action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { action_(); });
    // With an interval of 0 the timer is due again at each pass through the events, so the action
    // runs as often as the window handles them.
    timer_.start(0);
  }

 private:
  // Declared before the timer, so the timer is destroyed first and no timeout can reach an action
  // that is gone.
  std::function<void()> action_;
  QTimer timer_;
};

/// A shown window on a temporary tree, with the fake tool's log beside it.
class WindowRunTest : public ::testing::Test {
 protected:
  // Members are initialized in the order of their declaration: the workspace, then the path of the
  // log in it, then the variable that holds this path, and the window last.
  WindowRunTest() : log_path_(workspace_.Path() / "tool.log"), fake_log_("MIRELTA_FAKE_LOG", log_path_.string()) {
    tree_.MakeDirectory(".");
    window_.show();
    // EXPECT and not ASSERT, because an ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    EXPECT_TRUE(List()->SetDirectory(QString::fromStdString(tree_.Path().string())));
  }

  template <typename Control = QWidget>
  Control* Find(const char* name) const {
    // Gives null when the window has no child of this name and of type Control, so a renamed
    // control shows up in the tests at its first use.
    return window_.findChild<Control*>(QLatin1String(name));
  }
  mirelta::ui::qt::DirectoryListBox* List() const {
    return Find<mirelta::ui::qt::DirectoryListBox>("dlbPriecinok");
  }
  QPlainTextEdit* Log() const { return Find<QPlainTextEdit>("memPriebeh"); }
  QString LogText() const { return Log()->toPlainText(); }
  // click() returns only when the slot has returned, and the run takes place inside it. So the
  // tests can look at the log right after Start(), while anything done during the run needs a
  // DuringEvents set up before.
  void Start() const { Find<QPushButton>("btnStart")->click(); }
  void Stop() const { Find<QPushButton>("btnZastav")->click(); }
  // Reads the file anew at each call, so it can also be asked during a run; a tool that has begun
  // and not ended is then listed with `finished` false.
  std::vector<FakeToolRun> ToolRuns() const { return ReadFakeToolLog(log_path_); }

  // True only if all the inputs are in the state asked for. With some locked and some not, both
  // InputsEnabled(true) and InputsEnabled(false) are false, so the one is not the negation of the
  // other.
  bool InputsEnabled(bool enabled) const {
    for (const char* name : kInputs) {
      if (Find(name)->isEnabled() != enabled) return false;
    }
    return true;
  }

  /// A directory of the tree as its folder header line names it ("" for the
  /// tree itself, else ending in '/').
  QString Header(const std::string& relative = "") const {
    // Appending an empty path adds a separator: for a tree at /t, Header() is "/t/" and
    // Header("sub/") is "/t/sub/". Header("Birthday") has no slash at its end, as the label of the
    // chosen folder shows it.
    return QString::fromStdString((tree_.Path() / relative).string());
  }

  /// The log of a run of the tree stopped after its first `stamped` photos
  /// in the order the system lists them, which is the walk's.
  QString StoppedLog(std::size_t stamped) const {
    QString log = Header();
    std::size_t listed = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(tree_.Path())) {
      // The count goes up for .jpg entries only, as the right side is not evaluated for others.
      // With `stamped` 2 the photos counted 0 and 1 are written and the one counted 2 is skipped.
      if (entry.path().extension() != ".jpg" || listed++ >= stamped) continue;
      log += "\n\t" + QString::fromStdString(entry.path().filename().string());
    }
    // The text is fixed to one directory and to no failures, and the loop does not go into
    // subdirectories, so this fits trees with all photos at the top.
    return log + "\nStopped: " + QString::number(stamped) + (stamped == 1 ? " photo" : " photos") +
           " stamped, 0 already dated, 0 failed, in 1 directory; the photos not reached were left as they were.";
  }

  // The order of these members matters: the window is destroyed first, while both directories and
  // the variable for the tool's log are still there.
  ScopedTempDir workspace_;
  ScopedTempDir tree_;
  std::filesystem::path log_path_;
  ScopedEnvironment fake_log_;
  mirelta::ui::qt::MainWindow window_;
};

TEST_F(WindowRunTest, LogShowsTheEngineLinesWhileTheInputsAreLocked) {
  tree_.WritePhoto("sub/" + PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  tree_.WriteFile("notes.txt");

  int checks = 0;
  bool locked = true;
  bool stop_and_log_usable = true;
  bool bar_within_range = true;
  {
    // The flags are joined with && over all passes, so one bad moment is kept to the end of the
    // run. They start as true, which is why `checks` must be above 0 for them to prove anything.
    const DuringEvents during([&] {
      ++checks;
      const QProgressBar* const bar = Find<QProgressBar>("pbPriebeh");
      bar_within_range = bar_within_range && bar->value() <= bar->maximum();
      locked = locked && InputsEnabled(false);
      stop_and_log_usable = stop_and_log_usable && Find("btnZastav")->isEnabled() && Log()->isEnabled();
    });
    Start();
  }
  EXPECT_GT(checks, 0) << "the walk handles pending events";
  EXPECT_TRUE(locked);
  EXPECT_TRUE(stop_and_log_usable);
  EXPECT_TRUE(InputsEnabled(true)) << "unlocked after the run";

  // The folder below comes before the photos of the tree itself, each folder under its own header,
  // and notes.txt appears nowhere.
  const QString expected = Header("sub/") + "\n\t" + QString::fromStdString(PhotoName(1)) + "\n" +
                           Header() + "\n\t" + QString::fromStdString(PhotoName(2)) +
                           "\nFinished: 2 photos stamped, 0 already dated, 0 failed, in 2 directories.";
  EXPECT_EQ(LogText(), expected);
  EXPECT_TRUE(bar_within_range);
  EXPECT_EQ(Find<QProgressBar>("pbPriebeh")->maximum(), 2) << "the two photos, counted by their names";
  EXPECT_EQ(Find<QProgressBar>("pbPriebeh")->value(), 2);
  EXPECT_EQ(Find<QLabel>("lblStav")->text(), QStringLiteral("Stamped: 2, already dated: 0, failed: 0"));

  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 2u);
  // The link /proc/self/exe leads to the running test program, and the tool is expected in that
  // program's directory.
  const std::string beside_me = (std::filesystem::canonical("/proc/self/exe").parent_path() / "exiv2").string();
  EXPECT_EQ(runs[0].arguments.front(), beside_me) << "the tool beside the program";
  // The number given to PhotoName comes back as the seconds of the stamp, which tells the photos
  // apart.
  EXPECT_EQ(runs[0].Stamp(), "2010:03:27 14:05:01") << PhotoName(1);
  EXPECT_EQ(runs[1].Stamp(), "2010:03:27 14:05:02") << PhotoName(2);
}

TEST_F(WindowRunTest, ASingleClickChoosesTheFolderThatStartStampsAndThatIsSaved) {
  tree_.WritePhoto("Birthday/" + PhotoName(1));
  tree_.WritePhoto("Beach/" + PhotoName(2));
  tree_.WritePhoto(PhotoName(3));
  mirelta::ui::qt::DirectoryListBox* const list = List();
  ASSERT_TRUE(list->SetDirectory(Header()));  // lists the new folders
  // Stays -1 if the folder is not listed; the ASSERT below then ends the test before a missing
  // item is used.
  int birthday = -1;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text() == QStringLiteral("Birthday")) birthday = row;
  }
  ASSERT_GE(birthday, 0);
  // visualItemRect is in the coordinates of the viewport, so the click has to go to the viewport
  // and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(birthday)).center());
  EXPECT_EQ(Find<QLabel>("lblVyber")->text(), Header("Birthday")) << "the label follows the click at once";

  Start();
  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 1u) << "only the chosen folder is stamped";
  EXPECT_EQ(runs[0].Stamp(), "2010:03:27 14:05:01") << PhotoName(1);
  EXPECT_TRUE(LogText().startsWith(Header("Birthday/") + "\n"));

  // Closing with no run under way saves the settings, so the file is read only after this. The
  // line searched for includes its line break, so a longer path that merely begins like this one
  // does not match.
  window_.close();
  const std::string saved = "Priecinok=" + (tree_.Path() / "Birthday").string() + "\n";
  EXPECT_NE(mirelta::testing::ReadFile(mirelta::SettingsFilePath()).find(saved), std::string::npos);
}

TEST_F(WindowRunTest, PreviewListsWhatARunWouldStampAndRunsNoTool) {
  tree_.WritePhoto(PhotoName(1));
  tree_.WritePhoto("sub/" + PhotoName(2));
  QTest::mouseClick(Find("btnNahlad"), Qt::LeftButton);
  EXPECT_TRUE(ToolRuns().empty()) << "no tool runs";
  // Unlike in the log of a run, each photo is followed by a tab and the stamp it would get.
  EXPECT_EQ(LogText(), Header("sub/") + "\n\t" + QString::fromStdString(PhotoName(2)) + "\t2010:03:27 14:05:02\n" +
                           Header() + "\n\t" + QString::fromStdString(PhotoName(1)) + "\t2010:03:27 14:05:01\n" +
                           "Preview: 2 photos to stamp, 0 already dated, in 2 directories (nothing written).");
  EXPECT_EQ(Find<QLabel>("lblStav")->text(), QStringLiteral("To stamp: 2, already dated: 0"));
  EXPECT_TRUE(InputsEnabled(true));
}

TEST_F(WindowRunTest, StopDuringARunEndsTheWalkAfterThePhotosBeingWritten) {
  // Two more than can run at once, so that photos are still waiting when Stop comes: with 4 tools
  // at once there are 6 photos and at most 4 may be stamped.
  const int photos = static_cast<int>(Processors()) + 2;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  {
    bool clicked = false;
    const DuringEvents during([&] {
      // Waits until a tool has logged its start, so Stop meets a run that is under way, and clicks
      // just once.
      if (!clicked && !ToolRuns().empty()) {
        clicked = true;
        Stop();
      }
    });
    Start();
  }
  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_GE(runs.size(), 1u);
  EXPECT_LE(runs.size(), Processors()) << "only the photos under way when Stop came";
  for (const FakeToolRun& run : runs) EXPECT_TRUE(run.finished);
  // How many photos were under way varies between runs, so the expected log is built from the
  // number of tools that really ran.
  EXPECT_EQ(LogText(), StoppedLog(runs.size())) << "the lines written so far stay, and the log says the run was stopped";
  EXPECT_TRUE(InputsEnabled(true));
}

TEST_F(WindowRunTest, TheWindowTakesEventsWhileAToolRunsAndStopActsAfterThosePhotos) {
  const int photos = static_cast<int>(Processors()) + 2;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  // Set up before Start so that the tools of this run are held until Release() below, which leaves
  // time for a pass over the events while one is unfinished.
  const HeldToolRuns held;
  bool clicked_during_the_run = false;
  bool locked = true;
  {
    const DuringEvents during([&] {
      const std::vector<FakeToolRun> runs = ToolRuns();
      // An unfinished first run shows that the events were handled while a tool was at work, and
      // not just between two photos.
      if (!clicked_during_the_run && !runs.empty() && !runs[0].finished) {
        clicked_during_the_run = true;
        locked = InputsEnabled(false);
        // Stop comes before the release. The other way round, the tools could end and further
        // photos begin before the walk learned of the stop.
        Stop();
        held.Release();
      }
    });
    Start();
  }
  EXPECT_TRUE(clicked_during_the_run) << "events were handled while the tool ran";
  EXPECT_TRUE(locked);
  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_GE(runs.size(), 1u);
  EXPECT_LE(runs.size(), Processors()) << "no photo after the stop";
  for (const FakeToolRun& run : runs) EXPECT_TRUE(run.finished);
  EXPECT_EQ(LogText(), StoppedLog(runs.size()));
}

TEST_F(WindowRunTest, TreeWithoutPhotosSaysSoInTheWindowsLanguage) {
  // Neither file counts as a photo: this name has no date in it, and the next has the right form
  // but the month 13.
  tree_.WriteFile("sub/holiday.jpg");
  tree_.WritePhoto("'10-13-27 14.05.09 Bad month.jpg");
  Start();
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_EQ(LogText(), QStringLiteral("No photo to stamp: no file in this directory or below it has a name as "
                                      "Quobrin gives them."));
  // The message is checked in Slovak after a second run, with the tree unchanged.
  QTest::mouseClick(Find("rbSk"), Qt::LeftButton);
  Start();
  EXPECT_EQ(LogText(), QString::fromUtf8(u8"\u017Diadna fotografia na zap\u00EDsanie: v tomto prie\u010Dinku "
                                         u8"ani pod n\u00EDm nem\u00E1 \u017Eiadny s\u00FAbor n\u00E1zov, "
                                         u8"ak\u00FD d\u00E1va Quobrin."));
  // The language is saved for the next window: English again, as the other
  // tests expect it.
  QTest::mouseClick(Find("rbEn"), Qt::LeftButton);
}

TEST_F(WindowRunTest, NameThatIsNotUtf8ShowsItsBytesEscaped) {
  // The byte E9 is no valid UTF-8 where it stands here. The log shows it in octal, 3*64 + 5*8 + 1
  // = 233, as \351.
  const std::string name = "'10-03-27 14.05.09 \xE9t\xE9.jpg";
  tree_.WritePhoto(name);
  Start();
  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments.back(), "photo.jpg") << "the tool gets a copy of a name of the run's";
  EXPECT_EQ(LogText(), Header() + QStringLiteral("\n\t'10-03-27 14.05.09 \\351t\\351.jpg\n") + kOnePhoto);
}

TEST_F(WindowRunTest, NameWithControlCharactersShowsAsOneEscapedLine) {
  // Holds a line break, a tab, an escape character and a backslash. Shown raw, the line break
  // would split the photo's line in two.
  const std::string name = "'10-03-27 14.05.09 a\nb\tc\x1b[2J\\.jpg";
  tree_.WritePhoto(name);
  Start();
  const std::vector<FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments.back(), "photo.jpg");
  // The escape character, 27, is shown in octal as \033. The backslash of the name is doubled, so
  // it cannot be taken for the start of an escape.
  EXPECT_EQ(LogText(), Header() + QStringLiteral("\n\t'10-03-27 14.05.09 a\\nb\\tc\\033[2J\\\\.jpg\n") + kOnePhoto);
}

TEST_F(WindowRunTest, LogFollowsItsLastLineAndCanBeCopiedButNotEdited) {
  for (int second = 1; second <= 20; ++second) tree_.WritePhoto(PhotoName(second));
  QScrollBar* const bar = Log()->verticalScrollBar();
  bool at_last_line = true;
  bool unchanged_by_typing = true;
  bool scrolled_up = false;
  int lines_seen = 0;
  int new_lines_after_scrolling_up = 0;
  {
    const DuringEvents during([&] {
      // Whenever a line has come since the last pass, the user sees the end
      // of the log, also after having scrolled up. Passes between lines
      // (while a tool runs) show whatever the user scrolled to.
      const int lines = Log()->blockCount();
      // Compares with the line count of the last pass, so the position is checked only when the
      // log has grown.
      if (lines != lines_seen) {
        lines_seen = lines;
        at_last_line = at_last_line && bar->value() == bar->maximum();
        if (scrolled_up) ++new_lines_after_scrolling_up;
      }
      // Once the log is longer than the box, the user scrolls up.
      if (!scrolled_up && bar->maximum() > 0) {
        // Done after the check above, so this scrolling does not spoil the pass it happens in. The
        // next new line then has to bring the bar back to its maximum.
        bar->setValue(0);
        scrolled_up = true;
      }
      const QString before = LogText();
      QTest::keyClicks(Log(), QStringLiteral("x"));
      QTest::keyClick(Log(), Qt::Key_Backspace);
      unchanged_by_typing = unchanged_by_typing && LogText() == before;
    });
    Start();
  }
  EXPECT_TRUE(scrolled_up);
  // Without such a line, `at_last_line` would say nothing about a user who has scrolled up.
  EXPECT_GT(new_lines_after_scrolling_up, 0) << "a line came after the user scrolled up";
  EXPECT_TRUE(at_last_line);
  EXPECT_TRUE(unchanged_by_typing);
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  Log()->setFocus();
  QTest::keyClick(Log(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Log(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), LogText());
  // The whole text is still selected from Ctrl+A, so in a box that could be edited this key would
  // empty the log.
  QTest::keyClick(Log(), Qt::Key_Delete);
  // The header, 20 photos and the summary are 22 lines, with 21 line breaks between them.
  EXPECT_EQ(LogText().count(QLatin1Char('\n')), 21);
}

TEST_F(WindowRunTest, ClosingDuringARunAnsweredYesStopsAfterTheRunningPhotoThenTheProgramEnds) {
  const int photos = static_cast<int>(Processors()) + 2;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  const std::filesystem::path settings = mirelta::SettingsFilePath();
  const std::string saved_line = "Priecinok=" + tree_.Path().string();
  const QuestionAnswerer yes(QMessageBox::Yes);
  bool closed = false;
  bool visible_after_close = false;
  std::string settings_after_close;
  std::size_t runs_at_close = 0;
  const DuringEvents during([&] {
    if (!closed && !ToolRuns().empty()) {
      closed = true;
      window_.close();
      window_.close();  // a second close during the run asks nothing
      // Read in the same pass as the close, before the walk can go on, so it shows the window as
      // it is while the run is still ending.
      visible_after_close = window_.isVisible();
      settings_after_close = mirelta::testing::ReadFile(settings);
      runs_at_close = ToolRuns().size();
    }
  });
  // Safety net only: a window that never closes fails instead of hanging.
  QTimer safety_net;
  safety_net.setSingleShot(true);
  // exec() returns the code given here, so 99 fails the comparison with 0 below.
  QObject::connect(&safety_net, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  safety_net.start(30000);
  // Queued so that the run takes place inside exec(). Started directly, it would be over before
  // the loop began, and a request to quit made without a running loop has no effect.
  QTimer::singleShot(0, [this] { Start(); });

  EXPECT_EQ(QApplication::exec(), 0) << "the event loop ends once the run has stopped";
  // Stopped so that it cannot fire in events handled later on.
  safety_net.stop();
  EXPECT_TRUE(closed);
  EXPECT_EQ(yes.asked, 1);
  EXPECT_TRUE(visible_after_close) << "the window stays on screen until the run has stopped";
  EXPECT_NE(settings_after_close.find(saved_line + "\n"), std::string::npos)
      << "the directory is saved at once: " << settings_after_close;
  EXPECT_LE(ToolRuns().size(), Processors()) << "only the photos under way at the answer";
  // Photos were still left when the window was closed, so the run was really cut short and had not
  // simply come to its end.
  EXPECT_LT(runs_at_close, static_cast<std::size_t>(photos));
  EXPECT_TRUE(LogText().contains(QStringLiteral("\nStopped: ")));
  EXPECT_TRUE(InputsEnabled(true));
  EXPECT_FALSE(window_.isVisible());
}

TEST_F(WindowRunTest, ClosingDuringARunAnsweredNoLetsTheRunGoOn) {
  for (int second = 1; second <= 3; ++second) tree_.WritePhoto(PhotoName(second));
  const QuestionAnswerer no(QMessageBox::No);
  bool closed = false;
  {
    const DuringEvents during([&] {
      if (!closed && !ToolRuns().empty()) {
        closed = true;
        window_.close();
      }
    });
    Start();
  }
  EXPECT_EQ(no.asked, 1);
  EXPECT_EQ(ToolRuns().size(), 3u) << "the run went on to its end";
  EXPECT_TRUE(LogText().endsWith(QStringLiteral("\nFinished: 3 photos stamped, 0 already dated, 0 failed, in 1 "
                                                "directory.")));
  // Gives a close that was only put off the chance to take effect before the window is looked at.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_.isVisible()) << "the window stays open";
}

TEST_F(WindowRunTest, TheQuestionsButtonsSpeakTheWindowsLanguage) {
  const struct {
    const char* language;
    QString yes;
    QString no;
  } cases[] = {
      {"rbSk", QString::fromUtf8(u8"\u00C1no"), QStringLiteral("Nie")},
      {"rbEn", QStringLiteral("Yes"), QStringLiteral("No")},
  };
  // A run that writes a photo offers its undo, which asks first.
  tree_.WritePhoto(PhotoName(1));
  Start();
  // A click on a disabled button does nothing, so without this the loop would fail later for want
  // of a question.
  ASSERT_TRUE(Find("btnVratit")->isEnabled()) << LogText().toStdString();
  // Slovak comes first and English last, so the language left behind is the one the other tests
  // expect.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Find<QRadioButton>(c.language)->click();
    // A new one for each language, so `asked` counts from zero. The answer No leaves the undo
    // undone, so the button can ask again in the second pass.
    const QuestionAnswerer no(QMessageBox::No);
    Find<QPushButton>("btnVratit")->click();
    // The texts below belong to a question that was put, so the test ends here if none was.
    ASSERT_EQ(no.asked, 1);
    EXPECT_EQ(no.yes_text, c.yes);
    EXPECT_EQ(no.no_text, c.no);
  }
}

}  // namespace
