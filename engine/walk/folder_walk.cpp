#include "engine/walk/folder_walk.h"

#include <memory>
#include <optional>

#include "engine/log/host.h"
#include "engine/platform/platform.h"

namespace mirelta {
namespace {

/// The walk's pause between entries: the handler catches up, then the host
/// handles its events.
void LetOthersRun(WalkContext& context) {
  context.photos.CatchUp(context);
  context.host.ProcessPendingMessages();
}

/// Opens a listing of the current directory; a failure is logged, unless
/// `quiet`.
std::unique_ptr<DirectoryListing> OpenListing(WalkContext& context, bool quiet) {
  std::string error;
  std::unique_ptr<DirectoryListing> listing = context.platform.ListCurrentDirectory(error);
  if (!listing && !quiet) {
    LogSkippedDirectory(context, context.platform.CurrentDirectory(), context.messages.cannot_list, error);
  }
  return listing;
}

/// Logs a listing that ended early; true when it did.
bool ReportCutListing(WalkContext& context, const DirectoryListing& listing) {
  const std::string error = listing.Error();
  if (error.empty()) return false;
  LogSkippedDirectory(context, context.platform.CurrentDirectory(), context.messages.cannot_list, error);
  return true;
}

/// Walks the subdirectories; false when the directory could not be listed
/// (which is logged).
bool ProcessSubdirectories(WalkContext& context) {
  const std::unique_ptr<DirectoryListing> listing = OpenListing(context, false);
  if (!listing) return false;
  while (listing->Next()) {
    const std::string& name = listing->Name();
    if (name == "." || name == ".." || context.platform.IsHiddenName(name)) continue;
    if (listing->IsHiddenOrSystem()) continue;
    if (!listing->IsDirectory()) continue;
    // The listing stays open while the subdirectory is walked, so the name
    // is copied before the listing moves on.
    ProcessFolder(std::string(name), context);
  }
  return !ReportCutListing(context, *listing);
}

/// Handles the photos; a failure to list is logged unless `listed_before`
/// failed already.
void ProcessPhotos(WalkContext& context, bool listed_before) {
  const std::unique_ptr<DirectoryListing> listing = OpenListing(context, !listed_before);
  if (!listing) return;
  context.header_written = false;
  context.photos.BeginDirectory(context);
  while (!context.host.StopRequested() && listing->Next()) {
    const std::string& name = listing->Name();
    const std::optional<NameDate> date = context.names.Read(name);
    if (date && !listing->IsDirectory()) {
      if (!date->writable || date->clock == NameClock::kDateOnly) {
        ++(date->writable ? context.date_only_names : context.not_written_names);
        context.photos.PassOver(name, *date, context);
      } else {
        LogFolderHeader(context);
        context.photos.HandlePhoto(name, *date, context);
      }
    }
    LetOthersRun(context);
  }
  context.photos.EndDirectory(context);
  if (listed_before) ReportCutListing(context, *listing);
}

}  // namespace

void LogSkippedDirectory(WalkContext& context, const std::string& shown_path, std::string_view what,
                         const std::string& error) {
  // After a stop, nothing is logged any more.
  if (context.host.StopRequested()) return;
  context.log.Append(shown_path + "\t - " + std::string(what) + ": " + error);
  ++context.directories_skipped;
}

void LogFolderHeader(WalkContext& context) {
  if (context.header_written) return;
  context.log.Append(context.platform.CurrentDirectory());
  context.header_written = true;
  ++context.directories_with_photos;
}

void ProcessFolder(const std::string& directory, WalkContext& context) {
  const std::string arrival = context.platform.DirectoryForLog(directory);
  const EnterResult entered = context.platform.EnterDirectory(directory);
  if (!entered) {
    if (!entered.error.empty()) LogSkippedDirectory(context, arrival, context.messages.cannot_enter, entered.error);
    return;
  }
  // A directory whose identity the system cannot tell is taken as new.
  if (const std::optional<FileIdentity> here = context.platform.IdentifyFile(".")) {
    if (const std::optional<std::string> first = context.walked.Enter(*here, arrival)) {
      context.platform.LeaveDirectory();
      // Its photos are counted once, and nothing is logged after a stop.
      if (!context.host.StopRequested()) {
        context.log.Append(arrival + "\t - " + Filled(context.messages.already_walked, {*first}));
      }
      return;
    }
  } else {
    context.walked.EnterUnknown(arrival);
  }
  if (!context.host.StopRequested()) {
    LetOthersRun(context);
    const bool listed = ProcessSubdirectories(context);
    ProcessPhotos(context, listed);
  }
  context.walked.Leave();
  context.platform.LeaveDirectory();
}

}  // namespace mirelta
