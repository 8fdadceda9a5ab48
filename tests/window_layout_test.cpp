// The main window's layout: each control's class, place, caption and
// settings, the window's own properties, the tab order and the focus at start.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTest>
#include <vector>

#include "support/qt_printing.h"
#include "ui/core/control_table.h"
#include "ui/qt/main_window.h"

namespace {

// One expected control in the window at its first size, in pixels relative to the window.
struct ControlRow {
  const char* name;
  const char* class_name;
  QRect geometry;        // for a label that sizes itself: its place, size empty
  const char* caption;   // null: the control has none
};

// A null caption leaves a label's text unchecked, while "" demands an empty text. Rows of buttons
// and check boxes need a caption, as theirs is compared without a test for null. A control added
// to the window needs a row here, because the number of rows is compared with the number of the
// window's direct children.
const ControlRow kControls[] = {
    {"lblPopis", "QLabel", {8, 40, 553, 33},
     "Mirelta writes the 'Date Taken' EXIF metadata to JPEG photos. It uses the file name format produced by Quobrin."},
    {"lblPriecinok", "QLabel", {8, 104, 185, 89},
     "3. Select a directory where the photos are located. Files in subdirectories will be overwritten, too."},
    {"lblVarovanie", "QLabel", {8, 80, 553, 17}, "2. Back up all important data."},
    {"lblPriebeh", "QLabel", {8, 358, 137, 17}, "5. Progress:"},
    {"lblJazyk", "QLabel", {8, 16, 0, 0}, "1. Select a language / Vyberte jazyk:"},
    {"lblVyber", "QLabel", {200, 288, 361, 13}, nullptr},
    {"lblO", "QLabel", {8, 512, 0, 0}, "Powered by EXIV2 - https://exiv2.org"},
    {"btnStart", "QPushButton", {8, 292, 137, 25}, "4. Start writing"},
    {"dcbDisk", "mirelta::ui::qt::DriveComboBox", {200, 104, 361, 19}, nullptr},
    {"dlbPriecinok", "mirelta::ui::qt::DirectoryListBox", {200, 128, 361, 153}, nullptr},
    {"memPriebeh", "QPlainTextEdit", {8, 376, 553, 89}, nullptr},
    {"rbEn", "QRadioButton", {192, 16, 65, 17}, "English"},
    {"rbSk", "QRadioButton", {264, 16, 89, 17}, "Slovenčina"},
    {"btnZastav", "QPushButton", {464, 352, 97, 20}, "Stop"},
    {"chkNazvy", "QCheckBox", {8, 216, 185, 41}, "Also names from phones, messengers and screenshots"},
    {"pbPriebeh", "QProgressBar", {8, 470, 553, 16}, nullptr},
    {"lblStav", "QLabel", {8, 492, 553, 13}, ""},
    {"btnNahlad", "QPushButton", {8, 264, 137, 25}, "Preview"},
    {"btnVratit", "QPushButton", {8, 320, 137, 25}, "Undo last run"},
};

// Holds the controls that take focus by Tab, in the order of the focus chain. Both radio buttons
// are in it, though the Tab key stops at just one of them.
const char* const kTabOrder[] = {"dcbDisk",    "dlbPriecinok", "chkNazvy", "btnNahlad", "btnStart",
                                 "btnVratit",  "memPriebeh",   "rbEn",     "rbSk",      "btnZastav"};

class WindowLayoutTest : public ::testing::Test {
 protected:
  template <typename Control = QWidget>
  Control* Find(const char* name) {
    // The result is null both for a missing name and for a control of another class than asked
    // for. A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the null returned; a caller that uses the pointer unchecked would then crash.
    auto* const control = window_.findChild<Control*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // GoogleTest makes a new fixture for each test, so every test gets a window of its own. It
  // starts hidden, and tests that need drawing, focus or events show it first.
  mirelta::ui::qt::MainWindow window_;
};

TEST_F(WindowLayoutTest, EveryControlHasItsClassPlaceAndCaption) {
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    QWidget* const control = Find(row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), row.class_name);
    EXPECT_EQ(control->parentWidget(), &window_) << "sits directly on the window";
    // A width and height of 0 make the rectangle empty, yet its top left corner still holds the
    // place: {8, 16, 0, 0} means at (8, 16) with the size taken from the size hint.
    if (row.geometry.isEmpty()) {
      EXPECT_EQ(control->pos(), row.geometry.topLeft());
      EXPECT_EQ(control->size(), control->sizeHint()) << "the size follows the text";
    } else {
      EXPECT_EQ(control->geometry(), row.geometry);
    }
    // The order of these casts matters: a QCheckBox is a QAbstractButton too, and in the general
    // branch its line breaks would make the caption differ.
    if (const auto* const label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      if (row.caption != nullptr) {
        EXPECT_EQ(label->text(), QString::fromUtf8(row.caption));
      }
    } else if (const auto* const box = qobject_cast<QCheckBox*>(control)) {
      // Broken into lines at blanks, each of which fits beside the box.
      QString text = box->text();
      const QFontMetrics metrics(box->font());
      for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The icon width is added to that of the text to allow for the box drawn beside it; the
        // sum has to fit the control's 185 pixels.
        EXPECT_LE(metrics.horizontalAdvance(line) + box->iconSize().width(), box->width()) << line.toStdString();
      }
      // With the breaks turned back into blanks the caption must come out as in the table, so a
      // break may replace a blank but not split a word or add a character.
      EXPECT_EQ(text.replace(QLatin1Char('\n'), QLatin1Char(' ')), QString::fromUtf8(row.caption));
      EXPECT_LE(box->sizeHint().height(), box->height());
      EXPECT_FALSE(box->isChecked());
    } else if (const auto* const button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(row.caption));
    }
  }
  // Finds a control that has no row in the table; the loop above can only find rows that have no
  // control.
  EXPECT_EQ(window_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
            static_cast<qsizetype>(std::size(kControls)));
}

TEST_F(WindowLayoutTest, SelfSizingLabelsStayClearOfTheRadioButtons) {
  // right() is the last column inside the rectangle, not the one after it, so a strict comparison
  // is enough to rule out an overlap.
  EXPECT_LT(Find("lblJazyk")->geometry().right(), Find("rbEn")->x());
  // bottom() is likewise the last row inside, so in a window 530 pixels high it may be at most
  // 529.
  EXPECT_LE(Find("lblO")->geometry().bottom(), window_.height() - 1);
}

TEST_F(WindowLayoutTest, ControlSettings) {
  for (const char* name : {"lblPopis", "lblPriecinok", "lblVarovanie", "lblPriebeh"}) {
    EXPECT_TRUE(Find<QLabel>(name)->wordWrap()) << name;
  }
  for (const char* name : {"lblJazyk", "lblVyber", "lblO", "lblStav"}) {
    EXPECT_FALSE(Find<QLabel>(name)->wordWrap()) << name;
  }
  EXPECT_TRUE(Find<QRadioButton>("rbEn")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("rbSk")->isChecked());
  // Makes the two buttons of the same parent exclude each other without a button group.
  EXPECT_TRUE(Find<QRadioButton>("rbEn")->autoExclusive());

  auto* const log = Find<QPlainTextEdit>("memPriebeh");
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_TRUE(log->toPlainText().isEmpty());
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // A read-only log can still be selected, and so copied, without the mouse.
  EXPECT_TRUE(log->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
  EXPECT_FALSE(log->textInteractionFlags().testFlag(Qt::TextEditable));

  auto* const bar = Find<QProgressBar>("pbPriebeh");
  EXPECT_EQ(bar->value(), 0) << "empty until a run";
  EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);

  for (const char* name : {"btnStart", "btnNahlad", "btnZastav"}) {
    EXPECT_FALSE(Find<QPushButton>(name)->isDefault()) << name;
    EXPECT_FALSE(Find<QPushButton>(name)->autoDefault()) << name;
  }
}

TEST_F(WindowLayoutTest, LogTabStopsAreEightAverageCharactersAsInTheSystemsEditControl) {
  auto* const log = Find<QPlainTextEdit>("memPriebeh");
  const QFontMetrics metrics(log->font());
  // Measured in the log's own font, as the tab distance has to follow the font in which the log is
  // drawn.
  const int sample_width = metrics.horizontalAdvance(QLatin1String(mirelta::ui::kAverageWidthSample));
  // A horizontal dialog unit is a quarter of the average character width, so 32 units are 8
  // characters: about 48 pixels where the average is 6.
  const int tab_stop = mirelta::ui::DialogUnitsToPixels(32, sample_width);
  EXPECT_EQ(log->tabStopDistance(), tab_stop);
  // The sample text and QFontMetrics reach their averages in different ways, so the two results
  // may differ by up to one character width.
  EXPECT_NEAR(tab_stop, 8 * metrics.averageCharWidth(), metrics.averageCharWidth());

  // Where the text after a tab starts, as the log draws it.
  window_.show();
  log->appendPlainText(QStringLiteral("\tname"));
  QTextCursor cursor(log->document());
  // The cursor is at position 0, before the tab. Taking its left edge as the origin removes the
  // document margin from the distance measured below.
  const int line_start = log->cursorRect(cursor).left();
  // Position 1 is just after the tab, where "name" begins.
  cursor.setPosition(1);
  EXPECT_EQ(log->cursorRect(cursor).left() - line_start, tab_stop);
}

TEST_F(WindowLayoutTest, FontIsSansSerifElevenPixelsWithTheWarningBold) {
  EXPECT_EQ(window_.font().pixelSize(), 11);
  EXPECT_EQ(window_.font().styleHint(), QFont::SansSerif);
  for (const ControlRow& row : kControls) {
    const QFont font = Find(row.name)->font();
    EXPECT_EQ(font.pixelSize(), 11) << row.name;
    // Checks both directions at once: the warning must be bold and the others must not. The
    // std::string is needed because comparing two char pointers would compare addresses.
    EXPECT_EQ(font.bold(), std::string(row.name) == "lblVarovanie") << row.name;
  }
}

TEST_F(WindowLayoutTest, TheFirstSizeIsTheSmallestAndNoMenuOrStatusBar) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Mirelta"));
  EXPECT_EQ(window_.size(), QSize(566, 530));
  // Equal to the first size, so the window can grow but never shrink below the layout in the
  // table.
  EXPECT_EQ(window_.minimumSize(), QSize(566, 530));
  EXPECT_GT(window_.maximumWidth(), 566);
  EXPECT_GT(window_.maximumHeight(), 530);
  const Qt::WindowFlags flags = window_.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window_.findChildren<QMenuBar*>().isEmpty());
  EXPECT_TRUE(window_.findChildren<QStatusBar*>().isEmpty());
}

TEST_F(WindowLayoutTest, ALargerWindowGrowsTheDirectoryListAndTheLog) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  window_.resize(566 + 200, 530 + 100);
  // The places below are worked out for exactly this size, so the test stops here if the window
  // did not take it.
  ASSERT_EQ(window_.size(), QSize(566 + 200, 530 + 100));
  // The extra 100 pixels of height are shared equally by the list and the log. Controls between
  // the two move down by 50, those below the log by 100, and those above stay. The list, for
  // example, now ends at 128 + 203 = 331, and the path label below it moves from 288 to 338. The
  // extra width goes to the wide controls, while Stop keeps its width and moves right by 200.
  const struct {
    const char* name;
    QRect geometry;  // for a label that sizes itself: its place, size empty
  } cases[] = {
      {"dlbPriecinok", {200, 128, 361 + 200, 153 + 50}},  // half the extra height
      {"memPriebeh", {8, 376 + 50, 553 + 200, 89 + 50}},  // the other half
      {"dcbDisk", {200, 104, 361 + 200, 19}},
      {"lblVyber", {200, 288 + 50, 361 + 200, 13}},
      {"btnStart", {8, 292 + 50, 137, 25}},
      {"lblPriebeh", {8, 358 + 50, 137, 17}},
      {"btnVratit", {8, 320 + 50, 137, 25}},
      {"btnZastav", {464 + 200, 352 + 50, 97, 20}},
      {"pbPriebeh", {8, 470 + 100, 553 + 200, 16}},
      {"lblStav", {8, 492 + 100, 553 + 200, 13}},
      {"lblO", {8, 512 + 100, 0, 0}},
      {"lblPopis", {8, 40, 553 + 200, 33}},
      {"lblPriecinok", {8, 104, 185, 89}},
      {"rbSk", {264, 16, 89, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.geometry.isEmpty()) {
      EXPECT_EQ(Find(c.name)->pos(), c.geometry.topLeft());
    } else {
      EXPECT_EQ(Find(c.name)->geometry(), c.geometry);
    }
  }
  // Shrinking must give back the exact first geometry, which shows that the growth does not add up
  // from one resize to the next.
  window_.resize(566, 530);
  EXPECT_EQ(Find("memPriebeh")->geometry(), QRect(8, 376, 553, 89)) << "back to the smallest";
}

TEST_F(WindowLayoutTest, ApplicationHasItsOwnIcon) {
  const QImage icon = QApplication::windowIcon().pixmap(32, 32).toImage();
  // An application without an icon would give a null image here, whose pixels could not be read
  // below.
  ASSERT_FALSE(icon.isNull());
  EXPECT_NE(icon.pixelColor(16, 16).alpha(), 0) << "drawn, not blank";
}

TEST_F(WindowLayoutTest, CentredOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Halving odd sizes rounds the centres, so a total of 2 pixels across both axes is allowed.
  EXPECT_LE((window_.geometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(WindowLayoutTest, TabOrderAndFocusAtStart) {
  window_.show();
  // focusWidget() is null until a window of the application is active, so the wait has to come
  // before any look at the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  EXPECT_EQ(QApplication::focusWidget(), Find("dcbDisk"));

  std::vector<QString> chain;
  QWidget* widget = Find("dcbDisk");
  // The focus chain is a ring of all the window's widgets, including labels and inner parts of
  // controls, so entries without a name or without Tab focus are left out. The body runs before
  // the comparison, as the walk starts at the widget where it ends.
  do {
    if (!widget->objectName().isEmpty() && (widget->focusPolicy() & Qt::TabFocus)) {
      chain.push_back(widget->objectName());
    }
    widget = widget->nextInFocusChain();
  } while (widget != Find("dcbDisk"));
  // Stops the test on a different length, since the loop below uses the index of the chain for
  // kTabOrder as well.
  ASSERT_EQ(chain.size(), std::size(kTabOrder));
  for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], kTabOrder[i]) << i;

  // The Tab key itself: the checked radio button is the pair's one stop.
  // Undo is one where it is enabled (where a run can be undone).
  Find("btnVratit")->setEnabled(true);
  std::vector<QString> visited{QApplication::focusWidget()->objectName()};
  // There are nine stops with Undo enabled, so the ninth Tab comes back to the drive box and
  // visited holds ten names. The unchecked rbSk is passed over.
  for (int i = 0; i < 9; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget()->objectName());
  }
  const std::vector<QString> expected{"dcbDisk",    "dlbPriecinok", "chkNazvy", "btnNahlad", "btnStart",
                                      "btnVratit",  "memPriebeh",   "rbEn",     "btnZastav", "dcbDisk"};
  EXPECT_EQ(visited, expected);
}

TEST_F(WindowLayoutTest, EveryControlHasTheNameAScreenReaderSpeaks) {
  const struct {
    const char* name;
    QAccessible::Role role;
    QString spoken;  // null: the control's caption or text
    // Whether the control has an accessible description besides its name; the flag is checked in
    // both directions.
    bool described;
  } cases[] = {
      {"lblPopis", QAccessible::StaticText, {}, false},
      {"lblPriecinok", QAccessible::StaticText, {}, false},
      {"lblVarovanie", QAccessible::StaticText, {}, false},
      {"lblPriebeh", QAccessible::StaticText, {}, false},
      {"lblJazyk", QAccessible::StaticText, {}, false},
      {"lblVyber", QAccessible::StaticText, {}, false},
      {"lblO", QAccessible::StaticText, {}, false},
      {"btnStart", QAccessible::Button, QStringLiteral("4. Start writing"), false},
      // Qt on Linux names a combo box by its current item, the place shown.
      {"dcbDisk", QAccessible::ComboBox, {}, true},
      {"dlbPriecinok", QAccessible::List,
       QStringLiteral("3. Select a directory where the photos are located. Files in subdirectories will be "
                      "overwritten, too."),
       true},
      {"memPriebeh", QAccessible::EditableText, QStringLiteral("5. Progress:"), false},
      {"rbEn", QAccessible::RadioButton, QStringLiteral("English"), false},
      {"rbSk", QAccessible::RadioButton, QString::fromUtf8("Sloven\xc4\x8dina"), false},
      {"btnZastav", QAccessible::Button, QStringLiteral("Stop"), false},
      // One line, though the box breaks its caption into two.
      {"chkNazvy", QAccessible::CheckBox, QStringLiteral("Also names from phones, messengers and screenshots"), false},
      {"pbPriebeh", QAccessible::ProgressBar, QStringLiteral("Photos done"), false},
      {"lblStav", QAccessible::StaticText, QStringLiteral("Run status"), false},
      {"btnNahlad", QAccessible::Button, QStringLiteral("Preview"), false},
      {"btnVratit", QAccessible::Button, QStringLiteral("Undo last run"), false},
  };
  // Ties the cases to the program's own table of controls, so a control added there fails this
  // test until it has a case here.
  ASSERT_EQ(std::size(cases), mirelta::ui::kControlCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* const control = Find(c.name);
    ASSERT_NE(control, nullptr);
    // Qt owns the interface and keeps it in a cache, so it is not deleted here.
    QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), c.role);
    const QString name = accessible->text(QAccessible::Name);
    // The combo box has to be caught before the test for a null name: its case has one too, and
    // the next branch would cast it to a label.
    if (auto* const box = qobject_cast<QComboBox*>(control)) {
      EXPECT_EQ(name, box->currentText());
      EXPECT_TRUE(accessible->text(QAccessible::Description).startsWith(QStringLiteral("Drive or place. ")));
    } else if (c.spoken.isNull()) {
      // The cast is unchecked, so apart from the combo box a null spoken name may be given to
      // labels only.
      EXPECT_EQ(name, static_cast<QLabel*>(control)->text());
    } else {
      EXPECT_EQ(name, c.spoken);
    }
    // Needed beside the comparisons, since an empty label text would equal an empty name. This is
    // why the status label, empty at start, has a spoken name of its own.
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(accessible->text(QAccessible::Description).isEmpty(), !c.described);
  }
}

}  // namespace
