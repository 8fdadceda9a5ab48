#include "ui/qt/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <limits>

#include "ui/qt/directory_list_box.h"
#include "ui/qt/drive_combo_box.h"
#include "ui/qt/error_box.h"

namespace mirelta::ui::qt {

namespace {

/// A sans-serif font; Liberation Sans first, whose letters are as wide as
/// those the layout was drawn with, so that every caption fits its control.
QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelHeight);
  return font;
}

/// A label as the window's labels are: plain text from the top left.
QLabel* MakeLabel(QWidget* parent, const QString& text, bool word_wrap) {
  auto* const label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(word_wrap);
  return label;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Sets a check box's text, broken into lines at blanks where the box is too
/// narrow for it: a check box does not wrap its text itself.
void SetWrappedText(QCheckBox* box, const QString& text) {
  const QFontMetrics metrics(box->font());
  // The room beside the indicator and its spacing.
  const int room = box->width() - box->iconSize().width() - 8;
  QString wrapped;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '))) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
      wrapped += line + QLatin1Char('\n');
      line = word;
    } else {
      line = longer;
    }
  }
  box->setText(wrapped + line);
}

}  // namespace

MainWindow::MainWindow(const std::string& start_directory, QWidget* parent)
    : QWidget(parent), form_(*this, start_directory) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setFont(WindowFont());
  BuildControls();
  if (const QScreen* const screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  form_.WindowCreated();
}

void MainWindow::BuildControls() {
  for (const ControlRow& row : ControlTable()) {
    QWidget* const control = MakeControl(row);
    control->setObjectName(QLatin1String(row.name));
    control->setGeometry(row.place.left, row.place.top, row.place.width, row.place.height);
    if (row.Has(kBold)) {
      QFont bold = font();
      bold.setBold(true);
      control->setFont(bold);
    }
    controls_[static_cast<std::size_t>(row.id)] = control;
    // Its text is broken into lines once its width is known.
    if (row.kind == ControlKind::kCheckBox) SetCaption(row.id, row.caption);
  }

  PlaceControls();
  List()->SetDirLabel(static_cast<QLabel*>(Control(ControlId::lblVyber)));
  DriveBox()->SetDirList(List());

  for (std::size_t i = 1; i < kTabOrder.size(); ++i) setTabOrder(Control(kTabOrder[i - 1]), Control(kTabOrder[i]));
  Control(kFocusAtStart)->setFocus();
}

QWidget* MainWindow::MakeControl(const ControlRow& row) {
  const QString caption = QString::fromUtf8(row.caption);
  switch (row.kind) {
    case ControlKind::kLabel:
      return MakeLabel(this, caption, row.Has(kWordWrap));
    case ControlKind::kPushButton: {
      auto* const button = new QPushButton(caption, this);
      connect(button, &QPushButton::clicked, this, [this, id = row.id] { form_.ControlClicked(id); });
      return button;
    }
    case ControlKind::kRadioButton: {
      auto* const button = new QRadioButton(caption, this);
      button->setChecked(row.Has(kChecked));
      // The handler runs when the button becomes checked, by a click or the
      // arrow keys; a click on the button already checked changes nothing.
      connect(button, &QRadioButton::toggled, this, [this, id = row.id](bool checked) {
        if (checked) form_.ControlClicked(id);
      });
      return button;
    }
    case ControlKind::kCheckBox: {
      auto* const box = new QCheckBox(this);
      connect(box, &QCheckBox::clicked, this, [this, id = row.id] { form_.ControlClicked(id); });
      return box;
    }
    case ControlKind::kDriveBox:
      return new DriveComboBox(this);
    case ControlKind::kDirectoryList:
      return new DirectoryListBox(this);
    case ControlKind::kLog:
      return MakeLog();
    case ControlKind::kProgressBar: {
      auto* const bar = new QProgressBar(this);
      bar->setTextVisible(false);
      bar->setValue(0);
      return bar;
    }
  }
  return nullptr;
}

QPlainTextEdit* MainWindow::MakeLog() {
  auto* const log = new QPlainTextEdit(this);
  log->setReadOnly(true);
  log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log->setTabChangesFocus(true);
  const int sample_width = log->fontMetrics().horizontalAdvance(QLatin1String(kAverageWidthSample));
  log->setTabStopDistance(DialogUnitsToPixels(kLogTabStopDialogUnits, sample_width));
  return log;
}

DirectoryListBox* MainWindow::List() const {
  return static_cast<DirectoryListBox*>(Control(ControlId::dlbPriecinok));
}

DriveComboBox* MainWindow::DriveBox() const { return static_cast<DriveComboBox*>(Control(ControlId::dcbDisk)); }

QPlainTextEdit* MainWindow::Log() const { return static_cast<QPlainTextEdit*>(Control(ControlId::memPriebeh)); }

QProgressBar* MainWindow::ProgressBar() const { return static_cast<QProgressBar*>(Control(ControlId::pbPriebeh)); }

void MainWindow::closeEvent(QCloseEvent* event) { event->setAccepted(form_.CloseRequested()); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void MainWindow::PlaceControls() {
  for (QWidget* const control : controls_) {
    if (control == nullptr) return;  // not built yet
  }
  for (const ControlRow& row : ControlTable()) {
    QWidget* const control = Control(row.id);
    const ControlPlace place = PlaceIn(row, width(), height());
    if (row.Has(kAutoSize)) {
      control->move(place.left, place.top);
      control->adjustSize();
    } else {
      control->setGeometry(place.left, place.top, place.width, place.height);
    }
  }
  // The chosen directory, shortened anew for the label's width.
  List()->SetDirLabel(static_cast<QLabel*>(Control(ControlId::lblVyber)));
}

int MainWindow::ClientWidth() const { return width(); }

int MainWindow::ClientHeight() const { return height(); }

void MainWindow::SetClientSize(int width, int height) {
  resize(width, height);
  if (const QScreen* const screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void MainWindow::SetCaption(ControlId control, const std::string& caption) {
  QWidget* const widget = Control(control);
  if (auto* const label = qobject_cast<QLabel*>(widget)) {
    label->setText(FromUtf8(caption));
  } else if (auto* const box = qobject_cast<QCheckBox*>(widget)) {
    // A screen reader speaks the caption as one, not as the lines it is
    // broken into.
    SetWrappedText(box, FromUtf8(caption));
    box->setAccessibleName(FromUtf8(caption));
  } else if (auto* const button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(FromUtf8(caption));
  }
}

void MainWindow::SetAccessibleName(ControlId control, const std::string& name, const std::string& description) {
  QWidget* const widget = Control(control);
  widget->setAccessibleName(FromUtf8(name));
  // On Linux, Qt gives a combo box the text of its current item as its name
  // (the one that screen readers there speak first), whatever name is set:
  // the description begins with the name, so that it is spoken all the same.
  QString described = FromUtf8(description);
  if (qobject_cast<QComboBox*>(widget) != nullptr && !name.empty()) {
    described = described.isEmpty() ? FromUtf8(name) : FromUtf8(name) + QStringLiteral(". ") + described;
  }
  widget->setAccessibleDescription(described);
}

bool MainWindow::IsChecked(ControlId radio_button) const {
  return static_cast<QAbstractButton*>(Control(radio_button))->isChecked();
}

void MainWindow::SetChecked(ControlId check_box, bool checked) {
  auto* const box = static_cast<QCheckBox*>(Control(check_box));
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

void MainWindow::Check(ControlId radio_button) {
  auto* const button = static_cast<QRadioButton*>(Control(radio_button));
  const QSignalBlocker quiet(button);
  button->setChecked(true);
}

void MainWindow::SetEnabled(ControlId control, bool enabled) { Control(control)->setEnabled(enabled); }

void MainWindow::ShowProgressBusy() { ProgressBar()->setRange(0, 0); }

void MainWindow::SetProgress(std::uint64_t done, std::uint64_t total) {
  // The bar counts in int: a tree of more photos than that is shown in
  // steps of the same share.
  constexpr std::uint64_t kLargest = std::numeric_limits<int>::max();
  std::uint64_t step = 1;
  while (total / step > kLargest) step *= 2;
  ProgressBar()->setRange(0, total == 0 ? 1 : static_cast<int>(total / step));
  ProgressBar()->setValue(static_cast<int>(done / step));
}

void MainWindow::ClearLog() { Log()->clear(); }

void MainWindow::AppendLogLine(const std::string& line) {
  Log()->appendPlainText(FromUtf8(line));
  QScrollBar* const bar = Log()->verticalScrollBar();
  bar->setValue(bar->maximum());
}

std::string MainWindow::Directory() const { return QFile::encodeName(List()->Chosen()).toStdString(); }

void MainWindow::SetDirectory(const std::string& directory) {
  List()->SetDirectory(QFile::decodeName(QByteArray::fromStdString(directory)));
}

void MainWindow::SetDriveOf(const std::string& directory) {
  DriveBox()->SetDriveOf(QFile::decodeName(QByteArray::fromStdString(directory)));
}

void MainWindow::ShowErrorBox(const std::string& text) { qt::ShowErrorBox(FromUtf8(text)); }

bool MainWindow::AskYesNo(const std::string& question, const std::string& yes, const std::string& no) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), FromUtf8(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("question"));
  // Qt's own texts follow the system's language, not the window's.
  box.button(QMessageBox::Yes)->setText(FromUtf8(yes));
  box.button(QMessageBox::No)->setText(FromUtf8(no));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MainWindow::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void MainWindow::CloseWindow() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

}  // namespace mirelta::ui::qt
