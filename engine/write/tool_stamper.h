#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/log/ordered_log.h"
#include "engine/names/date_tags.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/background_thread.h"
#include "engine/write/photo_write.h"

namespace mirelta {

/// The most tool runs at a time that a run takes by itself.
inline constexpr unsigned kMostDefaultJobs = 16;

/// How many tool runs at a time a run takes where none is asked for: one
/// per processor that it may use, at least one, at most kMostDefaultJobs.
/// The window and mirelta-cli both take it.
unsigned DefaultJobs(const Platform& platform);

/// The handler of a real run: has the metadata tool stamp each photo, with
/// up to `jobs` tool runs at a time, and sees to it that every photo ends
/// either exactly as it was or exactly as it should be.
///
/// The tool writes a private copy of each photo, never the photo (see
/// PhotoWrite); the copy is checked against the photo and takes its place by
/// one rename. The flushes to disk, and the renames after them, are shared
/// and run on a thread of their own: the copies checked while one flush
/// runs take their places together with the next, while the tools go on
/// with the next photos.
///
/// What interrupted runs left in a directory (their own folders) is removed
/// when the directory is entered, without being read.
///
/// Each photo's line keeps its place in the log, so the log reads the same
/// for any number of jobs. No file is written twice at once (a photo
/// reached twice, through a link, waits for the first write). While it
/// waits for a tool, the host keeps handling its events.
///
/// A photo whose tags already are what the run would write is left alone:
/// no copy, no tool, no write.
///
/// Each photo's own steps, from its copy to its line, are its PhotoWrite;
/// this schedules them among the photos of the run.
class ToolStamper : public PhotoHandler, private PhotoWrite::Waits {
 public:
  /// What a run writes besides both dates, and what it keeps.
  struct Options {
    /// Has the tool write photos that are already dated too.
    bool rewrite = false;
    /// How the time-zone offsets are set.
    OffsetRule offset;
    /// The journal that gets a record of each photo before its copy takes
    /// its place (Files::OpenJournal), which outlives the stamper; null for
    /// none.
    JournalFile* journal = nullptr;
  };

  ToolStamper(Platform& platform, std::string tool, unsigned jobs = 1);
  ToolStamper(Platform& platform, std::string tool, unsigned jobs, Options options);

  void BeginDirectory(WalkContext& context) override;
  void HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) override;
  void CatchUp(WalkContext& context) override;
  void EndDirectory(WalkContext& context) override;

  /// Has the tool write `write` into the photo `name` of the current
  /// directory, as HandlePhoto stamps one, where its tags are as `expected`
  /// says: for putting back what a journal recorded. A photo whose tags are
  /// neither, changed since, is left alone with a line saying so, and so is
  /// a photo that is neither the file `recorded` (where the journal tells
  /// it) nor one that this stamper's undo wrote there: another file put in
  /// its place.
  void UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                 const std::optional<FileIdentity>& recorded, WalkContext& context);

  /// Leaves the photo at the full path `photo` alone, with `note` as its
  /// line (the path shown whole, escaped), counted among those left alone.
  void LeaveAlone(const std::string& photo, const std::string& note, WalkContext& context);

  /// How many photos were written (stamped, or put back as a journal had
  /// them), how many were already as the run would write them, how many were
  /// left alone as their tags had changed since their journal was written,
  /// and how many failed (left as they were).
  std::uint64_t Stamped() const { return counts_.stamped; }
  std::uint64_t AlreadyDated() const { return counts_.already_dated; }
  std::uint64_t LeftAlone() const { return counts_.left_alone; }
  std::uint64_t Failed() const { return counts_.failed; }

  /// How long one wait for a tool lasts before the host handles its events.
  static constexpr WaitTime kEventInterval{50};
  /// How many photos at most wait for their tool, their check or their
  /// flush besides those whose tools run: past that, the walk waits.
  static constexpr std::size_t kMostWaiting = 2 * kMostDefaultJobs;

 private:
  using Stage = PhotoWrite::Stage;

  /// Hands the photo to the tool to write `write`, unless it holds it
  /// already; with `expected`, only where its tags are so now.
  void WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected, WalkContext& context);
  /// Waits while a photo on its way is the file `file`: its write is done
  /// first.
  bool AwaitWritesOf(const FileIdentity& file, WalkContext& context) override;
  /// Takes one step towards freeing the room that the run's own copies
  /// hold: the photos on their way go on to their end. False where none is
  /// on its way.
  bool FreeRoomOfRun(WalkContext& context) override;

  std::size_t Count(Stage stage) const;
  /// Whether a photo on its way is the file `file`.
  bool OnItsWay(const FileIdentity& file) const;

  /// How a flush ended: how the journal's records of its photos were
  /// written, then how each copy took its photo's place, in the order it
  /// took them (none where the records could not be written).
  struct FlushOutcome {
    FileOutcome journal;
    std::vector<PlacedCopy> placed;
  };

  /// Starts a flush of the checked copies: their records, then their bytes,
  /// renames and the folders' new entries.
  void StartFlush();
  /// Gives the photos of the flush that has ended their lines.
  void FinishFlush(WalkContext& context);
  /// Starts the tool on copies that wait for it, up to `jobs` runs.
  void StartReadyPhotos(WalkContext& context);
  /// Moves the work on without waiting: ends a flush that has ended,
  /// starts one where copies wait for it, and starts what tools may start.
  void Advance(WalkContext& context);
  /// Advances, then waits for one tool's end or the flush. False when
  /// neither runs, so that waiting would be for nothing.
  bool Step(WalkContext& context);

  /// Waits for one run to end, for at most kEventInterval, then lets the
  /// host handle its events: between photos, and while a tool runs long.
  void AwaitAnEnd(WalkContext& context);
  /// Handles every run that has ended by now, without waiting.
  void CollectEnded(WalkContext& context);
  /// Notes every run that has ended by now, without waiting.
  void NoteEnded(WalkContext& context);
  /// Notes the end of a run: its photo waits for its check.
  void Finished(const ProgramEnd& end, WalkContext& context);
  /// Starts the tools that the ended runs leave room for, then checks the
  /// photos of those runs one by one, so that the checks happen while the
  /// next tools work; after each, lets the host handle its events.
  void CheckEnded(WalkContext& context);

  Platform& platform_;
  std::string tool_;
  unsigned jobs_;
  Options options_;
  /// The photos of the current directory on their way, in the walk's order.
  std::vector<PhotoWrite> photos_;
  /// The flush under way on the flushes' thread, if any.
  std::optional<std::future<FlushOutcome>> flush_;
  WriteCounts counts_;
  /// The files that UndoPhoto wrote, by their full paths.
  std::map<std::string, FileIdentity> written_by_undo_;
  /// The thread of the flushes. Last, so that it ends, with all handed to
  /// it done, before what that work uses goes.
  BackgroundThread flusher_;
};

}  // namespace mirelta
