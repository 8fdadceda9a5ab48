#pragma once

#include <QWidget>
#include <memory>

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace mirelta {
class SettingsFile;
struct LanguageTexts;
}  // namespace mirelta

namespace mirelta::ui {

class DirectoryListBox;
class DriveComboBox;

/// Whether the user has asked the running walk to stop: set by Stop, cleared
/// by Start; the walk reads it through the window's host.
extern bool StopRequested;

/// The main window: the language choice, the drive and directory, Start and
/// Stop, and the progress log, at fixed places in a window of fixed size.
/// A run happens inside the Start button's click handler, on this thread;
/// the walk lets the window handle its events between photos.
class TfrmHlavny : public QWidget {
  Q_OBJECT

 public:
  /// Builds every control, makes this the window that frmHlavny names and
  /// runs FormCreate.
  explicit TfrmHlavny(QWidget* parent = nullptr);
  ~TfrmHlavny() override;

  /// Empties the log, locks the inputs and walks the directory list's
  /// directory; the inputs are unlocked when the walk has returned.
  void btnStartClick();
  /// Runs once all controls exist, before the window is first shown: opens
  /// the settings, applies the saved language and selects the saved directory.
  void FormCreate();
  /// Runs when the window is asked to close, at once also during a run:
  /// saves the directory and releases the settings. Later calls do nothing.
  void FormClose();
  /// The language radio buttons: show the texts of their language, check
  /// their button and save the choice.
  void rbEnClick();
  void rbSkClick();
  /// Asks a running walk to stop; nothing else.
  void btnZastavClick();

 protected:
  /// Runs FormClose once; during a run the window stays open, keeps
  /// handling events, and closes when the run has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  friend void SetInputsEnabled(bool enabled);
  class RunScope;

  void BuildControls();
  void ApplyLanguage(const LanguageTexts& texts, QRadioButton* button, int language,
                     void (TfrmHlavny::*handler)());

  QPushButton* btnStart = nullptr;
  QLabel* lblPopis = nullptr;
  DriveComboBox* dcbDisk = nullptr;
  DirectoryListBox* dlbPriecinok = nullptr;
  QLabel* lblPriecinok = nullptr;
  QLabel* lblVarovanie = nullptr;
  QPlainTextEdit* memPriebeh = nullptr;
  QLabel* lblPriebeh = nullptr;
  QLabel* lblJazyk = nullptr;
  QRadioButton* rbEn = nullptr;
  QRadioButton* rbSk = nullptr;
  QLabel* lblVyber = nullptr;
  QLabel* lblO = nullptr;
  QPushButton* btnZastav = nullptr;

  /// The settings, from FormCreate until FormClose.
  std::unique_ptr<SettingsFile> settings_file_;

  bool running_ = false;
  bool form_closed_ = false;
  bool close_after_run_ = false;
};

/// The one main window while it exists, else null.
extern TfrmHlavny* frmHlavny;

/// Enables or disables the five inputs of frmHlavny, in this order: rbEn,
/// rbSk, dcbDisk, dlbPriecinok, btnStart. Stop, the log and the labels stay
/// as they are, so that a run can be stopped and its log read.
void SetInputsEnabled(bool enabled);

}  // namespace mirelta::ui
