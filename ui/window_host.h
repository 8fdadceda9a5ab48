#pragma once

#include <string>

#include "engine/host.h"

class QPlainTextEdit;

namespace mirelta::ui {

/// The window's host of a walk: pending events are handled as the event loop
/// would handle them, log lines go to the progress log, and the stop flag is
/// the one the Stop button sets.
class WindowHost : public WalkHost {
 public:
  WindowHost(QPlainTextEdit& log, const bool& stop_requested);

  void ProcessPendingMessages() override;

  /// Appends the line, its bytes read as UTF-8 (a name that is not valid
  /// UTF-8 shows with replacement characters), and scrolls to it.
  void AppendLogLine(const std::string& line) override;

  bool StopRequested() const override { return stop_requested_; }

 private:
  QPlainTextEdit& log_;
  const bool& stop_requested_;
};

}  // namespace mirelta::ui
