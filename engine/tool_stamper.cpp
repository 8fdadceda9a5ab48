#include "tool_stamper.h"

#include <algorithm>
#include <utility>

#include "host.h"
#include "metadata_tool.h"

namespace mirelta {

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)) {}

void ToolStamper::HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) {
  const ProgramId program = StartMetadataTool(platform_, tool_, name, stamp);
  running_.push_back({program, context.log.Reserve(), name});
}

void ToolStamper::CatchUp(WalkContext& context) { CollectEnds(context, jobs_ - 1); }

void ToolStamper::Finish(WalkContext& context) { CollectEnds(context, 0); }

void ToolStamper::CollectEnds(WalkContext& context, std::size_t most_running) {
  while (!running_.empty()) {
    const bool wait = running_.size() > most_running;
    const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(wait);
    if (!end) break;
    Finished(*end, context);
  }
}

void ToolStamper::Finished(const ProgramEnd& end, WalkContext& context) {
  const auto run = std::find_if(running_.begin(), running_.end(),
                                [&](const Run& r) { return r.program == end.id; });
  if (run == running_.end()) return;
  if (!end.output.empty()) context.host.ShowToolOutput(end.output);
  ++(end.exit_code == 0 ? stamped_ : failed_);
  context.log.Fill(run->line, ResultLine(run->name, end.exit_code));
  running_.erase(run);
}

}  // namespace mirelta
