#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/log/host.h"

namespace mirelta::testing {

/// A walk host that keeps the log and lets a test act inside the walk's
/// pending-messages calls, the way a click is handled in the window.
class RecordingHost : public WalkHost {
 public:
  void ProcessPendingMessages() override {
    ++pending_calls;
    if (on_pending) on_pending();
  }
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  bool StopRequested() const override { return stop; }

  std::vector<std::string> lines;
  int pending_calls = 0;
  bool stop = false;
  std::function<void()> on_pending;
};

}  // namespace mirelta::testing
