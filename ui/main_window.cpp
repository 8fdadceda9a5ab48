#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <memory>
#include <string>

#include "engine/folder_walk.h"
#include "engine/tool_stamper.h"
#include "engine/metadata_tool.h"
#include "engine/platform.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/error_box.h"
#include "ui/language_texts.h"
#include "ui/settings_file.h"
#include "ui/settings_location.h"
#include "ui/window_host.h"

namespace mirelta::ui {

bool StopRequested = false;
TfrmHlavny* frmHlavny = nullptr;

namespace {

constexpr int kClientWidth = 566;
constexpr int kClientHeight = 442;
constexpr int kFontPixelSize = 11;

/// A sans-serif font; Liberation Sans first, whose letters are as wide as
/// those the layout was drawn with, so that every caption fits its control.
QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  return font;
}

/// Names a control after its role and puts it at its place in the window.
template <typename Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(left, top, width, height);
  return control;
}

/// A label as the window's labels are: plain text from the top left.
QLabel* MakeLabel(QWidget* parent, const QString& text, bool word_wrap) {
  auto* const label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(word_wrap);
  return label;
}

/// A label whose size follows its text.
QLabel* MakeAutoSizeLabel(QWidget* parent, const QString& text, const char* name, int left, int top) {
  QLabel* const label = Place(MakeLabel(parent, text, false), name, left, top, 0, 0);
  label->adjustSize();
  return label;
}

}  // namespace

/// Marks the window as running for the life of one walk; a close asked for
/// meanwhile happens once the walk has returned, also after an exception.
class TfrmHlavny::RunScope {
 public:
  explicit RunScope(TfrmHlavny& window) : window_(window) { window_.running_ = true; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  ~RunScope() {
    window_.running_ = false;
    if (window_.close_after_run_) {
      QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }
  }

 private:
  TfrmHlavny& window_;
};

TfrmHlavny::TfrmHlavny(QWidget* parent) : QWidget(parent) {
  frmHlavny = this;
  setWindowTitle(QStringLiteral("Mirelta"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(WindowFont());
  BuildControls();
  if (const QScreen* const screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  try {
    FormCreate();
  } catch (...) {
    ShowCurrentException();
  }
}

TfrmHlavny::~TfrmHlavny() {
  if (frmHlavny == this) frmHlavny = nullptr;
}

void TfrmHlavny::BuildControls() {
  lblPopis = Place(MakeLabel(this, QStringLiteral("Popis"), true), "lblPopis", 8, 40, 553, 33);
  lblPriecinok =
      Place(MakeLabel(this, QStringLiteral("Priečinok"), true), "lblPriecinok", 8, 104, 185, 89);
  lblVarovanie =
      Place(MakeLabel(this, QStringLiteral("Varovanie"), true), "lblVarovanie", 8, 80, 553, 17);
  QFont bold = font();
  bold.setBold(true);
  lblVarovanie->setFont(bold);
  lblPriebeh = Place(MakeLabel(this, QStringLiteral("Priebeh"), true), "lblPriebeh", 8, 310, 137, 17);
  lblJazyk = MakeAutoSizeLabel(this, QStringLiteral("1. Select a language / Vyberte jazyk:"),
                               "lblJazyk", 8, 16);
  lblVyber = Place(MakeLabel(this, QString(), false), "lblVyber", 200, 288, 361, 13);
  lblO = MakeAutoSizeLabel(this, QStringLiteral("Powered by EXIV2 - https://exiv2.org"), "lblO", 8,
                           424);

  btnStart = Place(new QPushButton(QStringLiteral("Štart"), this), "btnStart", 8, 272, 137, 25);
  dcbDisk = Place(new DriveComboBox(this), "dcbDisk", 200, 104, 361, 19);
  dlbPriecinok = Place(new DirectoryListBox(this), "dlbPriecinok", 200, 128, 361, 153);

  memPriebeh = Place(new QPlainTextEdit(this), "memPriebeh", 8, 328, 553, 89);
  memPriebeh->setReadOnly(true);
  memPriebeh->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memPriebeh->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memPriebeh->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memPriebeh->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memPriebeh->setTabChangesFocus(true);

  rbEn = Place(new QRadioButton(QStringLiteral("English"), this), "rbEn", 192, 16, 65, 17);
  rbEn->setChecked(true);
  rbSk = Place(new QRadioButton(QStringLiteral("Slovenčina"), this), "rbSk", 264, 16, 89, 17);
  btnZastav = Place(new QPushButton(QStringLiteral("Zastaviť"), this), "btnZastav", 464, 304, 97, 20);

  dlbPriecinok->SetDirLabel(lblVyber);
  dcbDisk->SetDirList(dlbPriecinok);

  setTabOrder(dcbDisk, dlbPriecinok);
  setTabOrder(dlbPriecinok, btnStart);
  setTabOrder(btnStart, memPriebeh);
  setTabOrder(memPriebeh, rbEn);
  setTabOrder(rbEn, rbSk);
  setTabOrder(rbSk, btnZastav);
  dcbDisk->setFocus();

  connect(btnStart, &QPushButton::clicked, this, ShowingExceptions([this] { btnStartClick(); }));
  connect(btnZastav, &QPushButton::clicked, this, ShowingExceptions([this] { btnZastavClick(); }));
  // A language handler runs when its button becomes checked, by a click or
  // the arrow keys; a click on the button already checked changes nothing.
  connect(rbEn, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) ShowingExceptions([this] { rbEnClick(); })();
  });
  connect(rbSk, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) ShowingExceptions([this] { rbSkClick(); })();
  });
}

void SetInputsEnabled(bool enabled) {
  if (frmHlavny == nullptr) return;
  frmHlavny->rbEn->setEnabled(enabled);
  frmHlavny->rbSk->setEnabled(enabled);
  frmHlavny->dcbDisk->setEnabled(enabled);
  frmHlavny->dlbPriecinok->setEnabled(enabled);
  frmHlavny->btnStart->setEnabled(enabled);
}

void TfrmHlavny::btnStartClick() {
  memPriebeh->clear();
  const RunScope run(*this);
  SetInputsEnabled(false);
  StopRequested = false;
  const std::string directory = QFile::encodeName(dlbPriecinok->Directory()).toStdString();
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  WindowHost host(*memPriebeh, StopRequested);
  ToolStamper stamper(*platform, LocateMetadataTool(*platform));
  WalkContext context{*platform, host, stamper};
  ProcessFolder(directory, context);
  SetInputsEnabled(true);
}

void TfrmHlavny::btnZastavClick() { StopRequested = true; }

void TfrmHlavny::FormCreate() {
  settings_file_ = std::make_unique<SettingsFile>(SettingsFilePath());
  if (settings_file_->ReadInteger(kSettingsSection, kLanguageKey, kLanguageEnglish) == kLanguageSlovak) {
    rbSkClick();
  } else {
    rbEnClick();
  }
  const QString directory = settings_file_->ReadString(kSettingsSection, kDirectoryKey, DefaultDirectory());
  if (QFileInfo(directory).isDir()) dlbPriecinok->SetDirectory(directory);
  dcbDisk->SetDriveOf(dlbPriecinok->Directory());
}

void TfrmHlavny::FormClose() {
  // Released whether or not the write succeeds, so that a failing write
  // cannot keep the window from closing and no later close can reach it.
  const std::unique_ptr<SettingsFile> settings = std::move(settings_file_);
  if (!settings) return;
  settings->WriteString(kSettingsSection, kDirectoryKey, dlbPriecinok->Directory());
  settings->Free();
}

void TfrmHlavny::rbEnClick() { ApplyLanguage(EnglishTexts(), rbEn, kLanguageEnglish, &TfrmHlavny::rbEnClick); }

void TfrmHlavny::rbSkClick() { ApplyLanguage(SlovakTexts(), rbSk, kLanguageSlovak, &TfrmHlavny::rbSkClick); }

void TfrmHlavny::ApplyLanguage(const LanguageTexts& texts, QRadioButton* button, int language,
                               void (TfrmHlavny::*handler)()) {
  lblPopis->setText(texts.lblPopis);
  lblVarovanie->setText(texts.lblVarovanie);
  lblPriecinok->setText(texts.lblPriecinok);
  btnStart->setText(texts.btnStart);
  lblPriebeh->setText(texts.lblPriebeh);
  btnZastav->setText(texts.btnZastav);
  if (!button->isChecked()) {
    // Checking the button runs its handler once more, from here, as a click
    // on it would; its errors reach this handler's caller.
    {
      const QSignalBlocker quiet(button);
      button->setChecked(true);
    }
    (this->*handler)();
  }
  if (settings_file_) settings_file_->WriteInteger(kSettingsSection, kLanguageKey, language);
}

void TfrmHlavny::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!form_closed_) {
    form_closed_ = true;
    try {
      FormClose();
    } catch (...) {
      // The directory is not saved, but the window still closes: the user
      // must always be able to end the program.
      ShowCurrentException();
    }
  }
  if (running_) {
    close_after_run_ = true;
    return;
  }
  event->accept();
}

}  // namespace mirelta::ui
