#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "ordered_log.h"
#include "platform.h"

namespace mirelta {

/// The handler of a real run: has the metadata tool stamp each photo, with
/// up to `jobs` tool runs at a time. Each photo's line keeps its place in the
/// log, so the log reads the same for any number of jobs; with one job, each
/// tool has ended before the walk goes on.
class ToolStamper : public PhotoHandler {
 public:
  ToolStamper(Platform& platform, std::string tool, unsigned jobs = 1);

  void HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) override;
  void CatchUp(WalkContext& context) override;
  void Finish(WalkContext& context) override;

  /// How many tool runs ended with 0, and how many did not.
  std::uint64_t Stamped() const { return stamped_; }
  std::uint64_t Failed() const { return failed_; }

 private:
  /// One tool run under way and the place of its photo's line.
  struct Run {
    ProgramId program;
    OrderedLog::Ticket line;
    std::string name;
  };

  /// Logs every run that has ended, waiting for ends while more than
  /// `most_running` runs are under way.
  void CollectEnds(WalkContext& context, std::size_t most_running);

  /// Logs the photo of a run that has ended, with the tool's own output.
  void Finished(const ProgramEnd& end, WalkContext& context);

  Platform& platform_;
  std::string tool_;
  unsigned jobs_;
  std::vector<Run> running_;
  std::uint64_t stamped_ = 0;
  std::uint64_t failed_ = 0;
};

}  // namespace mirelta
