#pragma once

#include <cstdint>
#include <string>

#include "ui/core/control_table.h"

namespace mirelta::ui {

/// What the form asks of the window's controls. Each window toolkit builds
/// the controls of the control table and implements this over them. Texts
/// are UTF-8; directories are full paths as the file system spells them.
class WindowControls {
 public:
  virtual ~WindowControls() = default;

  /// Sets the text that a label or button shows.
  virtual void SetCaption(ControlId control, const std::string& caption) = 0;

  /// Sets what a screen reader speaks for a control whose name is not its
  /// own caption: its name, and a description that tells more (empty for
  /// none). The toolkit's own name of any other control is its caption.
  virtual void SetAccessibleName(ControlId control, const std::string& name, const std::string& description) = 0;

  /// Whether a radio button or a check box is checked.
  virtual bool IsChecked(ControlId radio_button) const = 0;

  /// Checks or unchecks a check box. Runs no handler.
  virtual void SetChecked(ControlId check_box, bool checked) = 0;

  /// Checks a radio button, which unchecks the other one of the window. Runs
  /// no handler: the form runs the button's handler itself where it must.
  virtual void Check(ControlId radio_button) = 0;

  /// Lets the user use a control, or keeps the user from it.
  virtual void SetEnabled(ControlId control, bool enabled) = 0;

  /// Removes every line of the progress log.
  virtual void ClearLog() = 0;

  /// Appends one line at the end of the progress log and scrolls to it.
  /// The line's bytes are shown as UTF-8.
  virtual void AppendLogLine(const std::string& line) = 0;

  /// The client area's size, in pixels at 96 pixels per inch.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;

  /// Makes the client area `width` x `height` pixels at 96 pixels per inch,
  /// which are at least its smallest size, centred on the screen.
  virtual void SetClientSize(int width, int height) = 0;

  /// Shows the progress bar busy: how many photos there are is not known yet.
  virtual void ShowProgressBusy() = 0;

  /// Shows `done` photos out of `total` on the progress bar; 0 out of 0 is
  /// an empty bar.
  virtual void SetProgress(std::uint64_t done, std::uint64_t total) = 0;

  /// The directory list's directory: a root keeps its separator, no other
  /// directory ends in one.
  virtual std::string Directory() const = 0;

  /// Makes an existing directory the directory list's directory; the list
  /// writes it into lblVyber and moves the drive box to its drive.
  virtual void SetDirectory(const std::string& directory) = 0;

  /// Shows the drive that holds `directory` in the drive box, without moving
  /// the directory list.
  virtual void SetDriveOf(const std::string& directory) = 0;

  /// Shows the standard error box: `text` as it stands, the application
  /// title as caption, an OK button and the error icon. Returns once the
  /// user has dismissed it.
  virtual void ShowErrorBox(const std::string& text) = 0;

  /// Asks the user a question in a box with Yes and No (No the default),
  /// the application title as caption and the question icon. Returns
  /// whether the user answered Yes; closing the box is No. `yes` and `no`
  /// are the buttons' texts in the window's language, for a toolkit whose
  /// own buttons do not follow it (Win32's follow the system's language).
  virtual bool AskYesNo(const std::string& question, const std::string& yes, const std::string& no) = 0;

  /// Dispatches every event that waits for the window, as the event loop
  /// would, and returns as soon as none is left; never waits for one.
  virtual void ProcessPendingEvents() = 0;

  /// Asks the window to close once the handler running now has returned,
  /// as the user's close button would; closing the window ends the program.
  virtual void CloseWindow() = 0;
};

}  // namespace mirelta::ui
