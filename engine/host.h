#pragma once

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
};

}  // namespace mirelta
