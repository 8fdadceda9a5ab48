#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta::testing {

/// Holds every fake tool run started meanwhile at its start, after it has
/// recorded itself, until Release: a test can then act while runs are under
/// way, however slow or busy the machine is. Runs are released when the
/// guard goes at the latest.
class HeldToolRuns {
 public:
  HeldToolRuns() : file_(dir_.Path() / "release"), hold_("MIRELTA_FAKE_HOLD_FILE", file_.u8string()) {}
  HeldToolRuns(const HeldToolRuns&) = delete;
  HeldToolRuns& operator=(const HeldToolRuns&) = delete;
  ~HeldToolRuns() { Release(); }

  /// Lets the held runs, and any started later, work on.
  void Release() const { dir_.WriteFile("release"); }

 private:
  ScopedTempDir dir_;
  std::filesystem::path file_;
  ScopedEnvironment hold_;
};

}  // namespace mirelta::testing
