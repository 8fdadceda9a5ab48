#pragma once

#include <cstdio>
#include <string>

namespace mirelta {

/// What a walk needs from the program that hosts it: the window, the
/// terminal program or a test.
class WalkHost {
 public:
  virtual ~WalkHost() = default;

  /// Handles every event that is waiting and returns as soon as none is left.
  virtual void ProcessPendingMessages() = 0;

  /// Appends one line to the progress log.
  virtual void AppendLogLine(const std::string& line) = 0;

  /// Whether the user has asked the walk to stop. The walk only reads it.
  virtual bool StopRequested() const = 0;

  /// Whether the host shows every message that the metadata tool writes;
  /// by default it does not: a failed photo's line carries the tool's
  /// reason, and the rest of what the tool says goes unseen.
  virtual bool WantsToolOutput() const { return false; }

  /// Shows what the metadata tool wrote for one photo, each line naming the
  /// photo (see AttributedToolOutput); called only where WantsToolOutput,
  /// and by default on standard error, where a program's own messages go.
  virtual void ShowToolOutput(const std::string& output) {
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fflush(stderr);
  }
};

}  // namespace mirelta
