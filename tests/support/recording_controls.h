#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/core/control_table.h"
#include "ui/core/window_controls.h"

namespace mirelta::testing {

/// Controls without a window: they keep what the form asks of them, and
/// write each request but the pending-events calls as one line into
/// `calls`, so that a test can read a sequence in its order. What a run
/// shows of its progress (the bar, and the status line lblStav) goes into
/// `progress` and `status` instead, in its order. A test acts
/// inside the walk's pending-events calls through `on_pending_events`, the
/// way a click is handled in the window.
class RecordingControls : public ui::WindowControls {
 public:
  /// Controls as the control table makes them, with the directory list at
  /// `start_directory`.
  explicit RecordingControls(std::string start_directory) : directory(std::move(start_directory)) {
    for (const ui::ControlRow& row : ui::ControlTable()) {
      captions[row.id] = row.caption;
      if (row.Has(ui::kChecked)) checked = row.id;
    }
  }

  void SetCaption(ui::ControlId control, const std::string& caption) override {
    captions[control] = caption;
    if (control == ui::ControlId::lblStav) {
      status.push_back(caption);
    } else {
      Record("caption", control);
    }
  }
  /// Kept in `names`, not in `calls`: the language's captions come in the
  /// same handlers, and the calls show their order.
  void SetAccessibleName(ui::ControlId control, const std::string& name, const std::string& description) override {
    names[control] = {name, description};
  }
  int ClientWidth() const override { return width; }
  int ClientHeight() const override { return height; }
  void SetClientSize(int new_width, int new_height) override {
    width = new_width;
    height = new_height;
    calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void ShowProgressBusy() override { progress.emplace_back("busy"); }
  void SetProgress(std::uint64_t done, std::uint64_t total) override {
    progress.push_back(std::to_string(done) + "/" + std::to_string(total));
  }
  bool IsChecked(ui::ControlId radio_button) const override {
    return radio_button == ui::ControlId::chkNazvy ? names_checked : checked == radio_button;
  }
  void SetChecked(ui::ControlId check_box, bool now_checked) override {
    names_checked = now_checked;
    Record(now_checked ? "check" : "uncheck", check_box);
  }
  void Check(ui::ControlId radio_button) override {
    checked = radio_button;
    Record("check", radio_button);
  }
  void SetEnabled(ui::ControlId control, bool enabled) override {
    disabled[control] = !enabled;
    Record(enabled ? "enable" : "disable", control);
  }
  void ClearLog() override {
    log.clear();
    calls.emplace_back("clear log");
  }
  void AppendLogLine(const std::string& line) override {
    if (fail_log_lines) throw std::runtime_error("The log is gone");
    log.push_back(line);
    calls.push_back("log " + line);
  }
  std::string Directory() const override { return directory; }
  void SetDirectory(const std::string& new_directory) override {
    directory = new_directory;
    calls.push_back("directory " + new_directory);
  }
  void SetDriveOf(const std::string& of_directory) override {
    drive_of = of_directory;
    calls.push_back("drive of " + of_directory);
  }
  void ShowErrorBox(const std::string& text) override {
    error_boxes.push_back(text);
    calls.push_back("error box " + text);
  }
  bool AskYesNo(const std::string& question, const std::string& yes, const std::string& no) override {
    calls.push_back("question " + question);
    question_buttons = {yes, no};
    return answer_yes;
  }
  void ProcessPendingEvents() override {
    ++pending_events;
    if (on_pending_events) on_pending_events();
  }
  void CloseWindow() override { calls.emplace_back("close window"); }

  bool Enabled(ui::ControlId control) const {
    const auto found = disabled.find(control);
    return found == disabled.end() || !found->second;
  }

  std::map<ui::ControlId, std::string> captions;
  /// The name and description that a screen reader speaks, by control.
  std::map<ui::ControlId, std::pair<std::string, std::string>> names;
  ui::ControlId checked = ui::ControlId::rbEn;
  /// Whether chkNazvy, the one check box, is checked.
  bool names_checked = false;
  std::map<ui::ControlId, bool> disabled;
  std::vector<std::string> log;
  int width = ui::kClientWidth;
  int height = ui::kClientHeight;
  /// "busy", or "DONE/TOTAL", each time the bar changed.
  std::vector<std::string> progress;
  std::vector<std::string> status;
  std::string directory;
  std::string drive_of;
  std::vector<std::string> error_boxes;
  int pending_events = 0;
  std::vector<std::string> calls;
  std::function<void()> on_pending_events;
  /// How the user answers AskYesNo.
  bool answer_yes = true;
  /// The Yes and No texts of the last question asked.
  std::pair<std::string, std::string> question_buttons;
  /// Makes every log line throw, as a toolkit that fails would.
  bool fail_log_lines = false;

 private:
  void Record(const char* what, ui::ControlId control) {
    calls.push_back(std::string(what) + " " + ui::RowOf(control).name);
  }
};

}  // namespace mirelta::testing
