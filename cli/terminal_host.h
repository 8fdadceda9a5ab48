#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/log/host.h"

namespace mirelta::cli {

class ProgressLine;

/// The terminal's host of a walk: log lines go to standard output, the
/// tool's messages (where asked for) to standard error, and SIGINT, SIGTERM
/// or SIGHUP play the Stop button (on Windows: Ctrl-C, Ctrl-Break and the
/// console's closing, reported as SIGINT, SIGBREAK and SIGTERM). A log line
/// that cannot be written stops the walk too.
class TerminalHost : public WalkHost {
 public:
  /// Installs the signal handlers, except for a signal that was ignored at
  /// start, which stays ignored; the previous ones come back with the host's
  /// end. A progress line, where given, is redrawn between entries of the
  /// walk and taken away for the tool's messages.
  explicit TerminalHost(ProgressLine* progress = nullptr);
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;
  ~TerminalHost() override;

  void ProcessPendingMessages() override;
  void AppendLogLine(const std::string& line) override;
  bool StopRequested() const override;
  bool WantsToolOutput() const override { return show_tool_output_; }
  void ShowToolOutput(const std::string& output) override;

  /// Has every message of the tool shown on standard error, each line
  /// naming its photo (--tool-messages); by default none is.
  void ShowToolMessages(bool show) { show_tool_output_ = show; }

  /// The signal that asked the walk to stop, or 0.
  int StopSignal() const;

  /// What asked the walk to stop, in the system's words ("SIGINT", "Ctrl-C").
  std::string StopName() const;

  /// Whether a line of the log could not be written.
  bool LogFailed() const { return log_failed_; }

  /// Whether the log could not be written because its reader has gone (a
  /// pipe closed by `head`, say): no error to report, but the log is cut.
  bool LogReaderGone() const { return log_reader_gone_; }

  /// Whether a progress line belongs on standard error: it is a terminal and
  /// standard output, where the log goes, is not.
  static bool WantsProgressLine();

  /// The width of the terminal on standard error, in columns.
  static int StandardErrorColumns();

 private:
  class SignalDisposition;

  /// Writes one line of the log where this system shows it; false when the
  /// line could not be written.
  static bool WriteLogLine(const std::string& line);
  /// Writes one line to standard output through the C library, at once.
  static bool WriteToStandardOutput(const std::string& line);

  std::vector<std::unique_ptr<SignalDisposition>> dispositions_;
  ProgressLine* progress_;
  bool log_failed_ = false;
  bool log_reader_gone_ = false;
  bool show_tool_output_ = false;
};

}  // namespace mirelta::cli
