#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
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

/// The most tool runs at a time that a run takes by itself: past one flush's
/// worth of backups (ToolStamper::kFlushBatch), more runs wait for flushes
/// rather than work.
inline constexpr unsigned kMostDefaultJobs = 16;

/// How many tool runs at a time a run takes where none is asked for: one
/// per processor that it may use, at least one, at most kMostDefaultJobs.
/// The window and mirelta-cli both take it.
unsigned DefaultJobs(const Platform& platform);

/// The handler of a real run: has the metadata tool stamp each photo, with
/// up to `jobs` tool runs at a time, and sees to it that every photo ends
/// either exactly as it was or exactly as it should be.
///
/// Before the tool may write a photo, a backup of it lies beside it, whole
/// and on disk. After the tool, the photo is checked against its backup
/// (CheckStampedPhoto); where the tool failed or the check finds a fault,
/// the photo is put back from its backup, in place, and checked to equal it.
/// A backup goes once its photo is stamped and on disk, or put back. The
/// flushes to disk are shared and run on a thread of their own: the backups
/// of up to kFlushBatch photos reach the disk together, while the tool goes
/// on with photos whose backups are on disk already; the photos stamped
/// meanwhile follow together once no backup waits for a flush, and their
/// backups are then removed on another thread.
///
/// Backups left by an interrupted run are dealt with when a directory is
/// entered, before any photo there is handed to the tool.
///
/// Each photo's line keeps its place in the log, so the log reads the same
/// for any number of jobs. Two runs never write the same file at once (a
/// photo reached twice, through a link or a second hard link, waits for the
/// first run). While it waits for a tool, the host keeps handling its events.
///
/// A photo whose tags already are what the run would write is left alone:
/// no backup, no tool, no write.
///
/// Each photo's own steps, from its backup to its line, are its PhotoWrite;
/// this schedules them among the photos of the run.
class ToolStamper : public PhotoHandler, private PhotoWrite::Waits {
 public:
  /// What a run writes besides both dates, and what it keeps.
  struct Options {
    /// Has the tool write photos that are already dated too.
    bool rewrite = false;
    /// How the time-zone offsets are set.
    OffsetRule offset;
    /// The journal that gets a record of each photo before the tool writes
    /// it (Files::OpenJournal), which outlives the stamper; null for none.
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
  /// a photo that is not the file `recorded` (where the journal tells it):
  /// another file put in its place.
  void UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                 const std::optional<FileIdentity>& recorded, WalkContext& context);

  /// How many photos were written (stamped, or put back as a journal had
  /// them), how many were already as the run would write them, how many were
  /// left alone as their tags had changed since their journal was written,
  /// and how many failed (left as they were, put back, or past saving).
  std::uint64_t Stamped() const { return counts_.stamped; }
  std::uint64_t AlreadyDated() const { return counts_.already_dated; }
  std::uint64_t LeftAlone() const { return counts_.left_alone; }
  std::uint64_t Failed() const { return counts_.failed; }

  /// How long one wait for a tool lasts before the host handles its events.
  static constexpr WaitTime kEventInterval{50};
  /// How many photos' backups at most are flushed to disk together.
  static constexpr std::size_t kFlushBatch = kMostDefaultJobs;

 private:
  using Stage = PhotoWrite::Stage;

  /// Hands the photo to the tool to write `write`, unless it holds it
  /// already; with `expected`, only where its tags are so now.
  void WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected, WalkContext& context);
  /// Waits while a photo on its way is the file `file`: its write is done
  /// first.
  void AwaitWritesOf(const FileIdentity& file, WalkContext& context) override;
  /// Takes one step towards freeing the room that the run's own files hold:
  /// the photos on their way go on to their end, then the stamped ones are
  /// flushed and their backups removed. False where nothing of the run holds
  /// any room, or nothing more can be done (after a stop).
  bool FreeRoomOfRun(WalkContext& context) override;
  /// Waits until the backup of the photo `name` (the file `file`) from its
  /// last write in this directory is gone: its photo flushed, the backup
  /// removed.
  void AwaitEarlierBackup(const std::string& name, const FileIdentity& file, WalkContext& context) override;

  std::size_t Count(Stage stage) const;
  /// Whether a photo on its way is the file `file`.
  bool OnItsWay(const FileIdentity& file) const;

  /// How a flush ended. Where a step fails, its outcome says why the photos
  /// whose backups it held are not written ("its backup could not be made
  /// safe: ...", "its journal record could not be written: ...").
  struct FlushOutcome {
    /// Writing the journal's records, then flushing the bytes of the
    /// backups it took.
    FileOutcome bytes;
    /// Each of those backups' renames, in the order it took them; none where
    /// their bytes could not be flushed.
    std::vector<FileOutcome> renames;
    /// Flushing the photos stamped so far, and with them the new names.
    FileOutcome stamped;
    /// Flushing the new names: with the stamped photos, or where those
    /// could not be flushed, by themselves.
    FileOutcome names;
  };

  /// A flush to disk under way on the flushes' thread.
  struct Flush {
    std::future<FlushOutcome> outcome;
    /// How many of stamped_backups_ (from the front) it brings to disk.
    std::size_t stamped = 0;
  };

  /// Starts a flush of the photos stamped so far, and with `backups` of the
  /// first BackupFlushSize backups written (of all, where a journal is kept,
  /// as their records go together): their bytes, then their renames and
  /// names.
  /// Its failures are worded in the language of `messages`.
  void StartFlush(bool backups, const LogMessages& messages);
  /// How many backups one flush takes: one round of the tools more than
  /// they have in hand (ready to run or running), so that those reach the
  /// disk while the tools work through what they have; at most kFlushBatch.
  std::size_t BackupFlushSize() const;
  /// Moves the photos of the flush that has ended on, or fails them where it
  /// failed; the backups of the stamped photos it flushed are to go.
  void FinishFlush(WalkContext& context);
  /// Removes the backups whose photos are stamped and on disk, on the
  /// removals' thread, so that no flush and no tool waits for it.
  void StartRemovals();
  /// Starts the tool on photos whose backups are whole, up to `jobs` runs.
  void StartReadyPhotos(WalkContext& context);
  /// Moves the work on without waiting: flushes backups where that is due
  /// (always, with `flush_now`) and starts what may start.
  void Advance(WalkContext& context, bool flush_now);
  /// Advances, then waits for one tool's end. False when no tool runs, so
  /// that waiting would be for nothing.
  bool Step(WalkContext& context, bool flush_now);

  /// Waits for one run to end, for at most kEventInterval, then lets the
  /// host handle its events: between photos, and while a tool runs long.
  void AwaitAnEnd(WalkContext& context);
  /// Handles every run that has ended by now, without waiting.
  void CollectEnded(WalkContext& context);
  /// Notes every run that has ended by now, without waiting.
  void NoteEnded(WalkContext& context);
  /// Notes the end of a run: its photo waits for its check.
  void Finished(const ProgramEnd& end, WalkContext& context);
  /// Starts the tools that the ended runs leave room for, then checks and
  /// logs the photos of those runs one by one, so that the checks (and any
  /// put-back) happen while the next tools work; after each, lets the host
  /// handle its events.
  void CheckEnded(WalkContext& context);

  Platform& platform_;
  std::string tool_;
  unsigned jobs_;
  Options options_;
  /// The journal's records of the photos whose backups are not yet flushed.
  std::string journal_records_;
  /// The photos of the current directory on their way, in the walk's order.
  std::vector<PhotoWrite> photos_;
  /// Stamped photos not flushed yet, in the order they were stamped.
  std::vector<StampedPhoto> stamped_backups_;
  std::optional<Flush> flush_;
  /// Backups whose photos are stamped and on disk, not yet being removed.
  std::vector<std::string> removable_;
  /// The removal under way, if any.
  std::optional<std::future<void>> removing_;
  /// Photos of the current directory that this run leaves alone, as what
  /// another run left of them says (see recovery.h); their lines are given.
  std::set<std::string> left_to_others_;
  WriteCounts counts_;
  /// The threads of the flushes and of the removals. Last, so that they
  /// end, with all handed to them done, before what that work uses goes.
  BackgroundThread flusher_;
  BackgroundThread remover_;
};

}  // namespace mirelta
