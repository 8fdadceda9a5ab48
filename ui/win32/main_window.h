#pragma once

#include <windows.h>
#include <oleacc.h>

#include <array>
#include <memory>
#include <string>

#include "ui/core/control_table.h"
#include "ui/core/main_form.h"
#include "ui/core/window_controls.h"
#include "ui/win32/directory_list.h"
#include "ui/win32/drive_box.h"
#include "ui/win32/handles.h"

namespace mirelta::ui::win32 {

/// The main window on Win32: a window with the system's standard controls,
/// which the user can make larger than its first size, every control of the
/// control table at its place for the window's size,
/// scaled with the system's DPI, in the fonts of the control table. Events of the
/// controls go to the form, TfrmHlavny, which holds the window's logic; what
/// the form asks of the controls is done here.
class MainWindow : private WindowControls {
 public:
  /// Creates the window and its controls, centred on the screen and not
  /// shown yet, and runs the form's FormCreate, which selects
  /// `start_directory` (a full path, from the command line) where it is not
  /// empty, else the saved directory.
  explicit MainWindow(const std::string& start_directory = {});
  /// The same at `dpi` pixels per inch, whatever the system's DPI is: for
  /// laying the window out as it stands on another screen.
  explicit MainWindow(int dpi, const std::string& start_directory = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  /// Shows the window, with the keyboard focus in the drive box.
  void Show(int show_command);

  HWND Handle() const { return window_; }
  HWND ControlHandle(ControlId control) const { return controls_[static_cast<std::size_t>(control)]; }
  const DirectoryList& Directories() const { return *directory_list_; }
  const DriveBox& Drives() const { return *drive_box_; }

  /// The pixels that `pixels` at 96 dpi take at the system's DPI.
  int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  void BuildControls();
  /// Places every control for the client area's size.
  void PlaceControls();
  HWND MakeControl(const ControlRow& row);
  HFONT FontOf(const ControlRow& row) const;
  void OnCommand(int id, int code);
  void OnRadioClicked(ControlId radio_button);
  void OnDriveChosen();
  void OnEnterKey();
  void MoveFocus(HWND to);
  void OnActivate(bool active);
  LRESULT OnStaticColour(HDC dc, HWND control);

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

  int dpi_ = 96;
  /// Whether this window started COM on its thread, for the accessibility
  /// services that name its controls; null where they are missing.
  bool com_started_ = false;
  IAccPropServices* accessibility_ = nullptr;
  OwnedFont font_;
  OwnedFont bold_font_;
  OwnedFont true_type_font_;
  HWND window_ = nullptr;
  HWND focus_when_inactive_ = nullptr;
  /// The identifier of the push button that shows the default frame, the
  /// one with the focus; 0 while no push button has it.
  int default_button_ = 0;
  std::array<HWND, kControlCount> controls_{};
  std::unique_ptr<DriveBox> drive_box_;
  std::unique_ptr<DirectoryList> directory_list_;
  /// The radio button last made checked, by the user or by the form.
  ControlId checked_radio_ = ControlId::rbEn;
  TfrmHlavny form_;
};

}  // namespace mirelta::ui::win32
