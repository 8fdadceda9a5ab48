#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/log/ordered_log.h"
#include "engine/names/date_tags.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"

namespace mirelta {

/// How many photos of a run were written (stamped, or put back as a journal
/// had them), were already as the run would write them, were left alone as
/// their tags had changed since their journal was written, and failed (left
/// as they were).
struct WriteCounts {
  std::uint64_t stamped = 0;
  std::uint64_t already_dated = 0;
  std::uint64_t left_alone = 0;
  std::uint64_t failed = 0;
};

/// Fails a photo before anything was done to it, with `note` as its line.
void NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note, WriteCounts& counts,
                WalkContext& context);

/// One photo's write, as one transaction: the photo ends either exactly as
/// it was or exactly as it should be, and its line says which.
///
/// The photo's own bytes are never written. Begin inspects the photo, reads
/// its dates and makes a private copy of it (Files::CopyPhoto), with the
/// journal's record; the tool then writes the copy, in the run's own folder.
/// Once the tool has ended, Check compares the copy with the photo, which
/// is still as it was, and gives the copy all else the photo holds; the
/// scheduler then has the checked copies take their photos' places
/// together (Files::PutInPlace), their records on disk first, and Placed
/// gives each photo its line. A photo whose write goes no further than a
/// step is as it was: its copy goes. What a step waits for (the other
/// writes of the same file, the room that the run's copies hold, the
/// flushes, the tool's end) the scheduler of the run's writes sees to
/// (ToolStamper).
class PhotoWrite {
 public:
  /// Where a photo on its way stands, in the order of its steps.
  enum class Stage {
    kCopied,   ///< its copy is made: the tool may run on it
    kRunning,  ///< the tool runs on the copy
    kEnded,    ///< its tool has ended; it waits for its check, which comes
               ///< once the next photos' tools have started
    kChecked,  ///< the copy is checked: it waits to take the photo's place
    kPlacing,  ///< taken by a flush, which puts it in the photo's place
  };

  /// What a write waits for that the other writes of its run hold.
  class Waits {
   public:
    /// Waits until no write of the file `file` is on its way; true where
    /// one was (the name may now lead to the file that it wrote).
    virtual bool AwaitWritesOf(const FileIdentity& file, WalkContext& context) = 0;
    /// Takes one step towards freeing the room that the run's own copies
    /// hold; false where nothing of the run holds any, or nothing more can
    /// be done.
    virtual bool FreeRoomOfRun(WalkContext& context) = 0;

   protected:
    ~Waits() = default;
  };

  /// Before the tool: has the photo `name` of the current directory take
  /// `write`, unless it holds it already; with `expected`, only where its
  /// tags are so now. Inspects it, reads its dates, and makes its copy
  /// (kCopied); where `journal` is given (a run keeping a journal), its
  /// record is kept for the flush that puts the copy in place. Where the
  /// photo goes no further, its line is given, it is counted, and nothing
  /// is returned.
  static std::optional<PhotoWrite> Begin(Platform& platform, const std::string& name, DateWrite write,
                                         const DateWrite* expected, bool rewrite, bool journal, Waits& waits,
                                         WriteCounts& counts, WalkContext& context);

  /// Starts the tool `tool` on the copy (kRunning).
  void StartTool(const std::string& tool);
  /// Notes how its tool ended (kEnded), and shows what the tool wrote where
  /// the host wants to see it.
  void ToolEnded(const ProgramEnd& end, WalkContext& context);

  /// After the tool: checks the copy against the photo and gives it the
  /// photo's attributes (kChecked). False where the photo goes no further:
  /// it is as it was, counted and given its line.
  bool Check(WriteCounts& counts, WalkContext& context);

  /// Taken by a flush (kPlacing): the copy, and the journal's record that
  /// goes to disk before it takes its place (empty without a journal).
  PhotoCopy& Copy() { return *copy_; }
  const std::string& Record() const { return record_; }
  void TakenByFlush() { stage_ = Stage::kPlacing; }
  /// Once the flush has ended: `journal` says how its record was written,
  /// `placed` how its copy took the photo's place. Counts it and gives its
  /// line.
  void Placed(const FileOutcome& journal, const PlacedCopy& placed, WriteCounts& counts, WalkContext& context);

  /// After a stop, where its tool has not started: the photo stays as it is,
  /// its copy goes, and its line is given up.
  void Cancel(WalkContext& context);

  const FileIdentity& Identity() const { return file_.identity; }
  const std::string& Name() const { return name_; }
  /// Whether it puts back what a journal recorded.
  bool Undoing() const { return undoing_; }
  Stage CurrentStage() const { return stage_; }
  ProgramId Program() const { return program_; }

 private:
  PhotoWrite(Platform& platform, std::string name, DateWrite write, OrderedLog::Ticket line, PhotoFile file)
      : platform_(&platform), name_(std::move(name)), write_(std::move(write)), line_(line), file_(file) {}

  /// Makes the copy, with another try where the room is held by the run's
  /// own copies. False where none could be made: the photo is counted and
  /// given its line.
  bool MakeCopy(Waits& waits, WriteCounts& counts, WalkContext& context);
  /// The journal's record of the photo, whose tags are `dates` before the
  /// write, once it is the copy.
  std::string JournalRecord(const DateValues& dates) const;
  /// Gives the photo's place in the log its line.
  void Done(const std::string& note, WalkContext& context);
  /// Fails the photo after its copy was made: the copy goes.
  void Failed(const std::string& note, WriteCounts& counts, WalkContext& context);

  Platform* platform_;
  std::string name_;
  DateWrite write_;
  OrderedLog::Ticket line_;
  PhotoFile file_;
  /// The tags before the write, for the journal's record.
  std::optional<DateValues> dates_;
  bool journal_ = false;
  bool undoing_ = false;
  std::string record_;
  std::unique_ptr<PhotoCopy> copy_;
  Stage stage_ = Stage::kCopied;
  ProgramId program_ = 0;
  /// How its tool ended, from kEnded on.
  ProgramEnd end_;
};

}  // namespace mirelta
