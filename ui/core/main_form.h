#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/core/control_table.h"
#include "ui/core/run_journals.h"

namespace mirelta {
class SettingsFile;
struct LanguageTexts;
}  // namespace mirelta

namespace mirelta::ui {

class WindowControls;

/// Whether the user has asked the running walk to stop: set by Stop, cleared
/// by Start; the walk reads it through the form's host.
extern bool StopRequested;

/// The main window's logic, free of any window toolkit: its handlers, the
/// run, closing during a run, the settings and the languages. A toolkit
/// builds the controls of the control table, forwards their events here
/// (WindowCreated, ControlClicked, CloseRequested) and carries out what the
/// form asks of its controls.
///
/// A run happens inside the Start button's handler, on the window's thread;
/// the walk lets the window handle its events between photos, which is where
/// Stop, the close button and minimising work during a run.
class TfrmHlavny {
 public:
  /// Makes this the form that frmHlavny names; runs no handler yet.
  /// `start_directory` is the directory given on the command line (a full
  /// path), empty for none: FormCreate selects it instead of the saved one.
  explicit TfrmHlavny(WindowControls& controls, std::string start_directory = {});
  ~TfrmHlavny();
  TfrmHlavny(const TfrmHlavny&) = delete;
  TfrmHlavny& operator=(const TfrmHlavny&) = delete;

  /// All controls exist and the window is not shown yet: runs FormCreate.
  /// An exception it throws is shown in the error box; the window still opens.
  void WindowCreated();

  /// The user clicked a button, or made a radio button checked that was not:
  /// runs the control's handler. An exception it throws is shown in the
  /// error box, and the program goes on.
  void ControlClicked(ControlId control);

  /// The window is asked to close: runs FormClose (a failing save is shown in
  /// the error box) and returns whether the window may close now. During a
  /// run it may not: the user is asked whether to stop the run after the
  /// photos being written and close. Yes saves at once, asks the run to
  /// stop, and has the window asked to close again once the run has ended;
  /// No leaves the run going and saves nothing. Any request after the save
  /// finds the settings released and saves nothing.
  bool CloseRequested();

  /// Empties the log, locks the inputs and walks the directory list's
  /// directory; ends the log with the run's summary in the window's
  /// language (or that it was stopped, or found no photo), and unlocks the
  /// inputs.
  void btnStartClick();
  /// The same walk as a dry run: the log shows what a run would stamp and
  /// what is dated already; nothing is written, and no tool runs.
  void btnNahladClick();
  /// Undoes the last run that can be undone (of this window or another,
  /// kept in the user's journals), after the user has said Yes to a question
  /// that names its time, its directory and how many photos it wrote: puts
  /// back what its journal says each photo held before, as mirelta-cli's
  /// undo does, and ends the log with the undo's summary. Its journal is
  /// used up first, so that it is never undone twice; the button then offers
  /// the run before it, where there is one.
  void btnVratitClick();
  /// Opens the settings, applies the saved language and window size, and
  /// selects the directory of the command line where one was given and
  /// still exists, else the saved directory, with the drive box following.
  void FormCreate();
  /// Saves the directory list's directory and the window's size (where it
  /// is not the smallest, or was saved before), and releases the settings,
  /// which are released also when the save fails. Later calls do nothing.
  void FormClose();
  /// The language radio buttons: show the texts of their language, give the
  /// controls that show no caption of their own their names in it, check
  /// their button and save the choice.
  void rbEnClick();
  void rbSkClick();
  /// Asks a running walk to stop; nothing else.
  void btnZastavClick();
  /// Saves whether a run also reads the names of phones, messengers and
  /// screenshot tools, as the check box now says.
  void chkNazvyClick();

 private:
  friend void SetInputsEnabled(bool enabled);
  class RunScope;

  /// A run of Start, or with `preview` of Preview.
  void Run(bool preview);

  /// The language code of the checked radio button.
  int Language() const;
  /// Asks `question` with Yes and No in the window's language.
  bool AskYesNo(const std::string& question);
  void ApplyLanguage(const LanguageTexts& texts, ControlId button, int language, void (TfrmHlavny::*handler)());
  /// Runs a handler; an exception it throws ends in the error box, a
  /// settings write that fails only the first time it fails so: where the
  /// settings cannot be written, every click and the close would fail alike.
  void Guarded(void (TfrmHlavny::*handler)());

  WindowControls& controls_;
  const std::string start_directory_;
  /// The settings, from FormCreate until FormClose.
  std::unique_ptr<SettingsFile> settings_file_;
  /// The texts of the settings write errors shown so far.
  std::set<std::string> settings_errors_shown_;
  bool running_ = false;
  bool close_after_run_ = false;
  /// The run that Undo offers; nothing where there is none.
  std::optional<RunJournalInfo> undo_;
};

/// The one main form while it exists, else null.
extern TfrmHlavny* frmHlavny;

/// Enables or disables the inputs of frmHlavny, in this order: rbEn, rbSk,
/// dcbDisk, dlbPriecinok, btnStart, chkNazvy, btnNahlad, btnVratit (which is
/// enabled only where there is a run to undo). Stop, the log and the labels
/// stay as they are, so that a run can be stopped and its log read.
void SetInputsEnabled(bool enabled);

}  // namespace mirelta::ui
