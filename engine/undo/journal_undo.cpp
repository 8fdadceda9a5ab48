/*
 * Walks a journal's records backwards and hands each photo to the stamper with two lists: the
 * values to put back and the values its tags must still hold. Consecutive records of one directory
 * share a single visit, opened with BeginDirectory and closed with EndDirectory, because the
 * stamper is given bare file names that count from the current directory.
 */
#include "engine/undo/journal_undo.h"

#include <filesystem>
#include <optional>
#include <string>

#include "engine/log/host.h"
#include "engine/log/log_text.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

namespace mirelta {

namespace {

/// Whether the full path `photo`, as its run's journal wrote it (the path
/// of the folder it was in, links resolved), lies below the folder `folder`,
/// with the links of that path resolved as they are now.
bool Below(const std::filesystem::path& photo, const std::string& folder) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::weakly_canonical(std::filesystem::u8path(folder), error);
  // Where links cannot be resolved, the path is compared as text.
  if (error) base = std::filesystem::u8path(folder).lexically_normal();
  const std::filesystem::path relative = photo.lexically_normal().lexically_relative(base);
  // Against /a/b, /a/b/c.jpg gives c.jpg and passes, while /a/x.jpg gives ../x.jpg and fails; an
  // empty result means no relative path exists.
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

void UndoJournal(const std::vector<JournalRecord>& records, WalkContext& context, ToolStamper& stamper,
                 const std::string* folder) {
  std::optional<std::string> directory;
  bool entered = false;
  // The stamper must finish its work before the directory is left, since its file names would
  // otherwise point elsewhere.
  const auto leave = [&] {
    if (!entered) return;
    stamper.EndDirectory(context);
    context.platform.LeaveDirectory();
    entered = false;
  };
  for (auto record = records.rbegin(); record != records.rend() && !context.host.StopRequested(); ++record) {
    const std::filesystem::path photo = std::filesystem::u8path(record->photo);
    if (folder != nullptr && !Below(photo, *folder)) {
      leave();
      // Forgetting the directory makes the next record inside the folder enter it again.
      directory.reset();
      stamper.LeaveAlone(record->photo, Filled(context.messages.outside_run_folder, {EscapedForLog(*folder)}), context);
      continue;
    }
    const std::string photo_directory = photo.parent_path().u8string();
    if (directory != photo_directory) {
      leave();
      // Set before entering, so a directory that cannot be entered is logged once and its
      // following records are skipped.
      directory = photo_directory;
      const EnterResult result = context.platform.EnterDirectory(photo_directory);
      if (!result) {
        LogSkippedDirectory(context, context.platform.DirectoryForLog(photo_directory), context.messages.cannot_enter,
                            result.error.empty() ? std::string(context.messages.entered_already) : result.error);
        continue;
      }
      entered = true;
      context.header_written = false;
      stamper.BeginDirectory(context);
    }
    if (!entered) continue;
    DateWrite write;
    DateWrite expected;
    for (const DateTag tag : kDateTags) {
      // Only tags the run changed are touched: 10:00 before and 12:00 after writes 10:00 and
      // expects 12:00.
      if (ValueOf(record->before, tag) == ValueOf(record->after, tag)) continue;
      write.push_back({tag, ValueOf(record->before, tag)});
      expected.push_back({tag, ValueOf(record->after, tag)});
    }
    LogFolderHeader(context);
    stamper.UndoPhoto(photo.filename().u8string(), std::move(write), expected, record->file, context);
    stamper.CatchUp(context);
    context.host.ProcessPendingMessages();
  }
  // Reached after a stop too, so the last directory is still closed.
  leave();
}

}  // namespace mirelta
