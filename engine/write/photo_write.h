#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/log/ordered_log.h"
#include "engine/names/date_tags.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"

namespace mirelta {

/// How many photos of a run were written (stamped, or put back as a journal
/// had them), were already as the run would write them, were left alone as
/// their tags had changed since their journal was written, and failed (left
/// as they were, put back, or past saving).
struct WriteCounts {
  std::uint64_t stamped = 0;
  std::uint64_t already_dated = 0;
  std::uint64_t left_alone = 0;
  std::uint64_t failed = 0;
};

/// A stamped photo whose backup goes once the photo is on disk.
struct StampedPhoto {
  std::string photo;
  std::string backup;
};

/// Fails a photo before anything was done to it, with `note` as its line.
void NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note, WriteCounts& counts,
                WalkContext& context);

/// One photo's write, as one transaction: the photo ends either exactly as
/// it was or exactly as it should be, and its line says which.
///
/// Begin inspects the photo, reads its dates and makes its backup beside it,
/// with the journal's record; the backup is then made safe (its bytes, its
/// name) by a flush that it shares with other photos, and only then may the
/// tool start on the photo. Once the tool has ended, Finish reads the
/// backup, checks the photo against it, puts the photo back or keeps it, and
/// gives its line. The steps come in that order, each with the stage it
/// leaves the photo in; what a step waits for (the other writes of the same
/// file, the room that the run's backups hold, the flushes, the tool's end)
/// the scheduler of the run's writes sees to (ToolStamper).
class PhotoWrite {
 public:
  /// Where a photo on its way stands, in the order of its steps.
  enum class Stage {
    kCopied,    ///< its backup is written under its unfinished name
    kFlushing,  ///< the backup's bytes are being flushed to disk; then it is
                ///< renamed and its name flushed, on the flush's thread
    kRenamed,   ///< the backup, on disk, has its own name
    kReady,     ///< its backup is whole and on disk: the tool may run
    kRunning,   ///< the tool runs on it
    kEnded,     ///< its tool has ended; it waits for its check, which comes
                ///< once the next ready photos' tools have started
  };

  /// What a write waits for that the other writes of its run hold.
  class Waits {
   public:
    /// Waits until no write of the file `file` is on its way.
    virtual void AwaitWritesOf(const FileIdentity& file, WalkContext& context) = 0;
    /// Waits until the backup of the photo `name` (the file `file`) from its
    /// last write in this directory is gone: its photo flushed, the backup
    /// removed.
    virtual void AwaitEarlierBackup(const std::string& name, const FileIdentity& file, WalkContext& context) = 0;
    /// Takes one step towards freeing the room that the run's own files
    /// hold; false where nothing of the run holds any, or nothing more can
    /// be done.
    virtual bool FreeRoomOfRun(WalkContext& context) = 0;

   protected:
    ~Waits() = default;
  };

  /// Before the tool: has the photo `name` of the current directory take
  /// `write`, unless it holds it already; with `expected`, only where its
  /// tags are so now. Inspects it, reads its dates, and makes its backup
  /// under the backup's unfinished name (kCopied); where `journal_records`
  /// is given (a run keeping a journal), adds the photo's record to them.
  /// Where the photo goes no further, its line is given, it is counted, and
  /// nothing is returned.
  static std::optional<PhotoWrite> Begin(Platform& platform, const std::string& name, DateWrite write,
                                         const DateWrite* expected, bool rewrite, std::string* journal_records,
                                         Waits& waits, WriteCounts& counts, WalkContext& context);

  /// While its backup is flushed: taken by a flush (kFlushing).
  void TakenByFlush() { stage_ = Stage::kFlushing; }
  /// Once the flush has ended: `renamed` says how its backup's bytes were
  /// flushed and it was renamed (kRenamed), `names` how the new names were
  /// flushed (kReady). False where a step failed: the backup is then
  /// removed, the photo untouched, counted and given its line.
  bool BackupFlushed(const FileOutcome& renamed, const FileOutcome& names, WriteCounts& counts,
                     WalkContext& context);

  /// Starts the tool `tool` on the photo (kRunning).
  void StartTool(const std::string& tool);
  /// Notes how its tool ended (kEnded), and shows what the tool wrote where
  /// the host wants to see it.
  void ToolEnded(const ProgramEnd& end, WalkContext& context);

  /// After the tool: checks the photo against its backup, puts it back
  /// where it must, counts it and gives its line. A stamped photo joins
  /// `stamped`, whose backups go once they are on disk.
  void Finish(WriteCounts& counts, std::vector<StampedPhoto>& stamped, WalkContext& context);

  /// After a stop, where its tool has not started: the photo stays as it is,
  /// its backup goes, and its line is given up.
  void Cancel(WalkContext& context) const;

  const FileIdentity& Identity() const { return file_.identity; }
  Stage CurrentStage() const { return stage_; }
  ProgramId Program() const { return program_; }
  /// Its backup's name, and the name the backup is written under until its
  /// bytes are on disk.
  std::string Backup() const;
  std::string UnfinishedBackup() const;
  /// The name its backup has now.
  std::string BackupFile() const;

 private:
  PhotoWrite(Platform& platform, std::string name, DateWrite write, OrderedLog::Ticket line, PhotoFile file)
      : platform_(&platform), name_(std::move(name)), write_(std::move(write)), line_(line), file_(file) {}

  /// Makes the backup under its unfinished name, with another try where the
  /// room is held by the run's own files. False where none could be made:
  /// the photo is counted and given its line.
  bool MakeBackup(Waits& waits, WriteCounts& counts, WalkContext& context);
  /// The journal's record of the photo, whose tags are `dates` before the
  /// write.
  std::string JournalRecord(const DateValues& dates) const;
  /// Gives the photo's place in the log its line.
  void Done(const std::string& note, WalkContext& context);

  Platform* platform_;
  std::string name_;
  DateWrite write_;
  OrderedLog::Ticket line_;
  /// The file that is backed up and written: only it is ever put back.
  PhotoFile file_;
  FileTimes times_;
  Stage stage_ = Stage::kCopied;
  ProgramId program_ = 0;
  /// How its tool ended, from kEnded on.
  ProgramEnd end_;
};

}  // namespace mirelta
