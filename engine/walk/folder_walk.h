#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/log/log_messages.h"
#include "engine/log/ordered_log.h"
#include "engine/names/name_schemes.h"
#include "engine/platform/platform.h"
#include "engine/walk/walked_directories.h"

namespace mirelta {

class Platform;
class WalkHost;
struct WalkContext;

/// What a walk does with each valid photo of the current directory. All the
/// work on a directory's photos is done while the walk is in it: the walk
/// calls BeginDirectory, HandlePhoto for each photo with CatchUp between
/// entries, and EndDirectory before it leaves.
class PhotoHandler {
 public:
  virtual ~PhotoHandler() = default;

  /// Called before the first photo of the current directory is looked at.
  virtual void BeginDirectory(WalkContext& /*context*/) {}

  /// Handles the photo `name` with the moment its name gives (a JPEG, on a
  /// clock that tells the time). Its line for the progress log goes to the
  /// context's log: appended at once, or, where the work goes on after the
  /// call, kept in its place and given once known.
  virtual void HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) = 0;

  /// Called for a file whose name gives a date that no run writes: a
  /// date-only name, or a file of another kind than JPEG. Counted by the walk.
  virtual void PassOver(const std::string& /*name*/, const NameDate& /*date*/, WalkContext& /*context*/) {}

  /// Called by the walk between entries, before the host handles its events:
  /// finishes the work that has ended meanwhile, and while as much work is
  /// under way as may be, waits until some of it ends.
  virtual void CatchUp(WalkContext& /*context*/) {}

  /// Called once the current directory's photos have all been handed over,
  /// or the walk was asked to stop: finishes all work on them.
  virtual void EndDirectory(WalkContext& /*context*/) {}
};

/// Everything a walk works with besides its start directory.
struct WalkContext {
  WalkContext(Platform& platform, WalkHost& host, PhotoHandler& photos,
              const LogMessages& messages = EnglishLogMessages())
      : platform(platform), host(host), photos(photos), messages(messages), log(host) {}

  Platform& platform;
  WalkHost& host;
  PhotoHandler& photos;
  /// The language of the log's lines.
  const LogMessages& messages;
  /// The progress log, in the walk's order, in front of the host.
  OrderedLog log;
  /// Directories whose folder header line has been written.
  std::uint64_t directories_with_photos = 0;
  /// Directories that could not be entered or listed, each with its line in
  /// the log; the photos below them were not handled.
  std::uint64_t directories_skipped = 0;
  /// Whether the current directory's folder header line has been written.
  bool header_written = false;
  /// The directories entered so far: a directory reached again (by a link)
  /// is not walked twice.
  WalkedDirectories walked;
  /// How names are read: Quobrin's rule alone unless the run chose more.
  NameReader names;
  /// Files passed over: date-only names, and names of files of other kinds
  /// than JPEG that give a moment.
  std::uint64_t date_only_names = 0;
  std::uint64_t not_written_names = 0;
};

/// Logs a directory whose photos cannot be reached: `shown_path` (as
/// Platform::DirectoryForLog shows it), a tab, " - ", `what` ("Cannot
/// enter", as the context's messages word it), ": " and the system's
/// reason; counts it as skipped.
void LogSkippedDirectory(WalkContext& context, const std::string& shown_path, std::string_view what,
                         const std::string& error);

/// Writes the current directory's folder header line, unless it has been.
void LogFolderHeader(WalkContext& context);

/// Walks the tree below `directory` depth-first, subdirectories before the
/// directory's own photos, and hands every valid photo (a file that the
/// context's names read) to the context's handler, logging a folder header
/// line before each directory's first one; the files whose names give a date
/// that no run writes are counted and passed over.
/// Hidden subdirectories are not walked. A directory that cannot be entered
/// or listed gets a line of its own (its path, a tab, " - Cannot enter: " or
/// " - Cannot list: " and the system's reason) and the walk goes on past it;
/// a link back into a directory the walk is in is skipped without a word,
/// and a directory walked before in this run, reached again by another path,
/// gets a line of its own (that path, a tab, " - Already walked: " and the
/// path it was walked by) and is not walked again.
/// Between photos it lets the host
/// process its events, and it ends early once the host asks it to stop; the
/// handler has finished all the work on a directory's photos before the walk
/// leaves it. Afterwards the current directory is the parent of `directory`, or
/// unchanged when `directory` could not be entered.
void ProcessFolder(const std::string& directory, WalkContext& context);

}  // namespace mirelta
