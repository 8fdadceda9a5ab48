#pragma once

#include <QWidget>
#include <array>
#include <string>

#include "ui/core/control_table.h"
#include "ui/core/main_form.h"
#include "ui/core/window_controls.h"

class QCloseEvent;
class QResizeEvent;
class QPlainTextEdit;
class QProgressBar;

namespace mirelta::ui::qt {

class DirectoryListBox;
class DriveComboBox;

/// The main window on Qt: a widget with every control of the control table
/// at its place, named after it; the user can make it larger than its first
/// size, and the controls follow as the table says. Events of the controls go to
/// the form, TfrmHlavny, which holds the window's logic; what the form asks
/// of the controls is done here.
class MainWindow : public QWidget, private WindowControls {
  Q_OBJECT

 public:
  /// Builds every control, centres the window on the screen and runs the
  /// form's FormCreate, which selects `start_directory` (a full path, from
  /// the command line) where it is not empty, else the saved directory.
  explicit MainWindow(const std::string& start_directory = {}, QWidget* parent = nullptr);

 protected:
  /// Asks the form; during a run the window stays open, keeps handling
  /// events, and closes when the run has ended.
  void closeEvent(QCloseEvent* event) override;
  /// Places every control for the new size.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void PlaceControls();
  QWidget* MakeControl(const ControlRow& row);
  QPlainTextEdit* MakeLog();
  QWidget* Control(ControlId control) const { return controls_[static_cast<std::size_t>(control)]; }
  DirectoryListBox* List() const;
  DriveComboBox* DriveBox() const;
  QPlainTextEdit* Log() const;
  QProgressBar* ProgressBar() const;

  void SetCaption(ControlId control, const std::string& caption) override;
  void SetAccessibleName(ControlId control, const std::string& name, const std::string& description) override;
  bool IsChecked(ControlId radio_button) const override;
  void Check(ControlId radio_button) override;
  void SetChecked(ControlId check_box, bool checked) override;
  void SetEnabled(ControlId control, bool enabled) override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetClientSize(int width, int height) override;
  void ShowProgressBusy() override;
  void SetProgress(std::uint64_t done, std::uint64_t total) override;
  void ClearLog() override;
  void AppendLogLine(const std::string& line) override;
  std::string Directory() const override;
  void SetDirectory(const std::string& directory) override;
  void SetDriveOf(const std::string& directory) override;
  void ShowErrorBox(const std::string& text) override;
  bool AskYesNo(const std::string& question, const std::string& yes, const std::string& no) override;
  void ProcessPendingEvents() override;
  void CloseWindow() override;

  std::array<QWidget*, kControlCount> controls_{};
  TfrmHlavny form_;
};

}  // namespace mirelta::ui::qt
