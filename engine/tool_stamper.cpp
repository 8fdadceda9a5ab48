#include "tool_stamper.h"

#include <algorithm>
#include <utility>

#include "host.h"
#include "log_text.h"
#include "metadata_tool.h"

namespace mirelta {

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)) {}

void ToolStamper::HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) {
  // The tool rewrites the file in place: a second run on the same file
  // would read it while the first one truncates it.
  std::optional<FileIdentity> file = platform_.IdentifyFile(name);
  while (file && Writing(*file)) AwaitAnEnd(context);
  const ProgramId program = StartMetadataTool(platform_, tool_, name, stamp);
  running_.push_back({program, context.log.Reserve(), name, std::move(file)});
}

void ToolStamper::CatchUp(WalkContext& context) {
  CollectEnded(context);
  while (!running_.empty() && (running_.size() >= jobs_ || context.log.Full())) AwaitAnEnd(context);
}

void ToolStamper::Finish(WalkContext& context) {
  while (!running_.empty()) AwaitAnEnd(context);
}

bool ToolStamper::Writing(const FileIdentity& file) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Run& run) { return run.file == file; });
}

void ToolStamper::AwaitAnEnd(WalkContext& context) {
  if (const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kEventInterval)) {
    Finished(*end, context);
    CollectEnded(context);
  } else {
    context.host.ProcessPendingMessages();
  }
}

void ToolStamper::CollectEnded(WalkContext& context) {
  while (!running_.empty()) {
    const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kNoWait);
    if (!end) break;
    Finished(*end, context);
  }
}

void ToolStamper::Finished(const ProgramEnd& end, WalkContext& context) {
  const auto run = std::find_if(running_.begin(), running_.end(),
                                [&](const Run& r) { return r.program == end.id; });
  if (run == running_.end()) return;
  if (!end.output.empty()) context.host.ShowToolOutput(EscapedForTerminal(end.output));
  ++(end.exit_code == 0 ? stamped_ : failed_);
  context.log.Fill(run->line, ResultLine(run->name, end.exit_code));
  running_.erase(run);
}

}  // namespace mirelta
