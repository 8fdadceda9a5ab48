#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "ordered_log.h"
#include "platform.h"

namespace mirelta {

/// The handler of a real run: has the metadata tool stamp each photo, with
/// up to `jobs` tool runs at a time. Each photo's line keeps its place in the
/// log, so the log reads the same for any number of jobs; with one job, each
/// tool has ended before the walk goes on. Two runs never write the same
/// file at once (a photo reached twice, through a link or a second hard
/// link, waits for the first run). While it waits for a tool, the host keeps
/// handling its events.
class ToolStamper : public PhotoHandler {
 public:
  ToolStamper(Platform& platform, std::string tool, unsigned jobs = 1);

  void HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) override;
  void CatchUp(WalkContext& context) override;
  void Finish(WalkContext& context) override;

  /// How many tool runs ended with 0, and how many did not.
  std::uint64_t Stamped() const { return stamped_; }
  std::uint64_t Failed() const { return failed_; }

  /// How long one wait for a tool lasts before the host handles its events.
  static constexpr WaitTime kEventInterval{50};

 private:
  /// One tool run under way and the place of its photo's line.
  struct Run {
    ProgramId program;
    OrderedLog::Ticket line;
    std::string name;
    std::optional<FileIdentity> file;
  };

  /// Whether a run under way writes the file `file`.
  bool Writing(const FileIdentity& file) const;

  /// Waits for one run to end, for at most kEventInterval, then lets the
  /// host handle its events.
  void AwaitAnEnd(WalkContext& context);

  /// Logs every run that has ended by now, without waiting.
  void CollectEnded(WalkContext& context);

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
