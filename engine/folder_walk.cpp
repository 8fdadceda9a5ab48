#include "folder_walk.h"

#include <memory>
#include <optional>

#include "host.h"
#include "photo_name.h"
#include "platform.h"

namespace mirelta {
namespace {

/// The walk's pause between entries: the handler catches up, then the host
/// handles its events.
void LetOthersRun(WalkContext& context) {
  context.photos.CatchUp(context);
  context.host.ProcessPendingMessages();
}

void ProcessSubdirectories(WalkContext& context) {
  const std::unique_ptr<DirectoryListing> listing = context.platform.ListCurrentDirectory();
  if (!listing) return;
  while (listing->Next()) {
    const std::string& name = listing->Name();
    if (name == "." || name == ".." || context.platform.IsHiddenName(name)) continue;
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
          context.log.Append(context.platform.CurrentDirectory());
          header_written = true;
          ++context.directories_with_photos;
        }
        context.photos.HandlePhoto(name, *stamp, context);
      }
    }
    LetOthersRun(context);
  }
}

}  // namespace

void ProcessFolder(const std::string& directory, WalkContext& context) {
  if (!context.platform.EnterDirectory(directory)) return;
  ++context.depth;
  if (!context.host.StopRequested()) {
    LetOthersRun(context);
    ProcessSubdirectories(context);
    ProcessPhotos(context);
  }
  context.platform.LeaveDirectory();
  if (--context.depth == 0) context.photos.Finish(context);
}

}  // namespace mirelta
