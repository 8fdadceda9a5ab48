#include "folder_walk.h"

#include <memory>
#include <optional>
#include <utility>

#include "host.h"
#include "metadata_tool.h"
#include "photo_name.h"
#include "platform.h"

namespace mirelta {

ToolStamper::ToolStamper(Platform& platform, std::string tool)
    : platform_(platform), tool_(std::move(tool)) {}

std::string ToolStamper::HandlePhoto(const std::string& name, const std::string& stamp) {
  const std::uint32_t exit_code = RunMetadataTool(platform_, tool_, name, stamp);
  ++(exit_code == 0 ? stamped_ : failed_);
  return ResultLine(name, exit_code);
}

namespace {

void ProcessSubdirectories(WalkContext& context) {
  const std::unique_ptr<DirectoryListing> listing = context.platform.ListCurrentDirectory();
  if (!listing) return;
  while (listing->Next()) {
    const std::string& name = listing->Name();
    if (name == "." || name == ".." || context.platform.IsHiddenName(name)) continue;
    if (listing->IsHiddenOrSystem()) continue;
    if (!listing->IsDirectory()) continue;
    // The listing stays open while the subdirectory is walked, so the name
    // is copied before the listing moves on.
    ProcessFolder(std::string(name), context);
  }
}

void ProcessPhotos(WalkContext& context) {
  const std::unique_ptr<DirectoryListing> listing = context.platform.ListCurrentDirectory();
  if (!listing) return;
  bool header_written = false;
  while (!context.host.StopRequested() && listing->Next()) {
    const std::string& name = listing->Name();
    if (MatchesPhotoNamePattern(name)) {
      const std::optional<std::string> stamp = ParsePhotoName(name);
      if (stamp && !listing->IsDirectory()) {
        if (!header_written) {
          context.host.AppendLogLine(context.platform.CurrentDirectory());
          header_written = true;
          ++context.directories_with_photos;
        }
        context.host.AppendLogLine(context.photos.HandlePhoto(name, *stamp));
      }
    }
    context.host.ProcessPendingMessages();
  }
}

}  // namespace

void ProcessFolder(const std::string& directory, WalkContext& context) {
  if (!context.platform.EnterDirectory(directory)) return;
  if (!context.host.StopRequested()) {
    context.host.ProcessPendingMessages();
    ProcessSubdirectories(context);
    ProcessPhotos(context);
  }
  context.platform.LeaveDirectory();
}

}  // namespace mirelta
