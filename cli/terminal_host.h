#pragma once

#include <string>

#include "engine/host.h"

namespace mirelta::cli {

/// The terminal's host of a walk: log lines go to standard output, and
/// SIGINT or SIGTERM play the Stop button (on Windows: Ctrl-C, Ctrl-Break
/// and the console's closing, reported as SIGINT, SIGBREAK and SIGTERM).
class TerminalHost : public WalkHost {
 public:
  /// Installs the signal handlers; the previous ones come back with the
  /// host's end.
  TerminalHost();
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;
  ~TerminalHost() override;

  void ProcessPendingMessages() override {}
  void AppendLogLine(const std::string& line) override;
  bool StopRequested() const override;

  /// The signal that asked the walk to stop, or 0.
  int StopSignal() const;
};

}  // namespace mirelta::cli
