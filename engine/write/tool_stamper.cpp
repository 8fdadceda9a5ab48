#include "engine/write/tool_stamper.h"

#include <algorithm>
#include <utility>

#include "engine/log/host.h"
#include "engine/journal/journal.h"
#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_backup.h"
#include "engine/write/photo_check.h"
#include "engine/write/recovery.h"

namespace mirelta {
namespace {

/// Puts `photo`, the file `file`, back from its backup's bytes `before`,
/// found to have `fault`, and removes the backup `backup`; returns
/// `put_back_note`, and where the backup could not be removed, says so.
/// Where putting back fails, the backup is kept (and let go, for the next
/// run to find) and the note, naming it, says the photo stays damaged.
std::string PutBackFromBackup(Platform& platform, const std::string& photo, const PhotoFile& file,
                              const std::string& backup, const std::string& before, const FileTimes& times,
                              const std::string& fault, const std::string& put_back_note, const LogMessages& m) {
  if (const FileOutcome put_back = PutBack(platform, photo, before, times, file, m); !put_back.ok()) {
    platform.ReleaseFile(backup);
    return Filled(m.damaged_not_put_back, {fault, put_back.error, EscapedForLog(backup)});
  }
  if (const FileOutcome removed = platform.RemoveFile(backup); !removed.ok()) {
    return put_back_note + Filled(m.backup_not_removed, {EscapedForLog(backup), removed.error});
  }
  return put_back_note;
}

/// The note of a photo that the tool changed before it failed with the
/// note `failure`, once put back: "Error #N, put back as it was", or where
/// the tool gave a reason, whose text may hold commas of its own, "Error
/// #N: REASON; put back as it was".
std::string ToolFailurePutBack(const std::string& failure, bool with_reason, const LogMessages& m) {
  return failure + (with_reason ? "; " : ", ") + std::string(m.put_back);
}

/// ": " and `reason` (libexiv2's words, escaped as names are, so that the
/// photo's line stays one line), or nothing where it is empty.
std::string ReasonAfter(const std::string& reason) {
  return reason.empty() ? std::string() : ": " + EscapedForLog(reason);
}

}  // namespace

unsigned DefaultJobs(const Platform& platform) {
  return std::clamp(platform.Processors(), 1u, kMostDefaultJobs);
}

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : ToolStamper(platform, std::move(tool), jobs, Options()) {}

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs, Options options)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)), options_(std::move(options)) {}

void ToolStamper::BeginDirectory(WalkContext& context) {
  left_to_others_.clear();
  for (LeftBackup& backup : FindLeftBackups(platform_, context.messages)) {
    const Recovery recovery = Recover(platform_, backup, context.messages);
    if (recovery.failed) ++failed_;
    if (recovery.left_alone) left_to_others_.insert(*recovery.left_alone);
    if (recovery.line) {
      LogFolderHeader(context);
      context.log.Append(*recovery.line);
    }
  }
}

void ToolStamper::HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) {
  // Its line was given when its directory was entered.
  if (left_to_others_.count(name) != 0) return;
  std::string problem;
  std::optional<DateWrite> write = WriteForName(platform_, date, options_.offset, problem, context.messages);
  if (!write) {
    return NotWritten(context.log.Reserve(), name, Filled(context.messages.not_stamped_as, {problem}), context);
  }
  WritePhoto(name, std::move(*write), nullptr, context);
}

void ToolStamper::UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                            const std::optional<FileIdentity>& recorded, WalkContext& context) {
  if (recorded) {
    // The journal knows the photo by its path; a file put in its place since
    // is another photo, which the record says nothing about.
    const std::optional<FileIdentity> file = platform_.IdentifyFile(name);
    if (file && *file != *recorded) {
      ++left_alone_;
      context.log.Append(PhotoLine(name, context.messages.not_the_journal_file));
      return;
    }
  }
  WritePhoto(name, std::move(write), &expected, context);
}

void ToolStamper::WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected,
                             WalkContext& context) {
  // The tool rewrites the file in place: a second run on the same file
  // would read it while the first one truncates it, and its backup would
  // not be the photo as it was. What the photo holds is read once the
  // first run is done.
  PhotoFile file;
  const FileOutcome inspected = platform_.InspectPhoto(name, file);
  while (inspected.ok() && file.identity != FileIdentity{} && OnItsWay(file.identity) && Step(context, true)) {
  }
  // A journal may name one photo more than once; each of its writes follows
  // the one before, whose backup goes first.
  if (expected != nullptr && inspected.ok()) AwaitEarlierBackup(name, file.identity, context);
  const OrderedLog::Ticket line = context.log.Reserve();
  const LogMessages& m = context.messages;
  if (!inspected.ok()) return NotWritten(line, name, Filled(m.not_stamped_as, {inspected.error}), context);
  std::string unreadable;
  const std::optional<PhotoDates> dates = ReadPhotoDatesOf(platform_, name, &unreadable);
  if (expected != nullptr && !dates) {
    return NotWritten(line, name, std::string(m.tags_unreadable) + ReasonAfter(unreadable), context);
  }
  if (dates && (expected != nullptr || !options_.rewrite) && AlreadyWritten(*dates, write)) {
    ++already_dated_;
    context.log.Fill(line, PhotoLine(name, ""));
    return;
  }
  if (expected != nullptr && !AlreadyWritten(*dates, *expected)) {
    ++left_alone_;
    context.log.Fill(line, PhotoLine(name, m.tags_changed_since_journal));
    return;
  }
  if (!options_.journal.empty() && !dates) {
    return NotWritten(line, name,
                      Filled(m.not_stamped_as, {m.tags_unreadable_for_journal}) + ReasonAfter(unreadable), context);
  }
  if (dates) write = RetypedWhereNeeded(std::move(write), *dates);

  Photo photo{name, std::move(write), line, file, {}, Stage::kCopied, 0, {}};
  FileOutcome copied = platform_.ReadFileTimes(name, photo.times);
  const std::string unfinished = UnfinishedBackupName(name, file.identity);
  if (copied.ok()) copied = platform_.CopyToNewFile(name, unfinished, file.identity);
  // The room may be held by this run's own backups of the photos ahead: once
  // they are done and their backups gone, the copy is tried again, so that a
  // photo fails for want of room only where nothing else of the run holds any.
  while (!copied.ok() && copied.no_space && FreeRoomOfRun(context)) {
    copied = platform_.CopyToNewFile(name, unfinished, file.identity);
  }
  if (!copied.ok()) {
    return NotWritten(line, name, Filled(m.not_stamped_as, {Filled(m.no_backup_made, {copied.error})}), context);
  }
  if (!options_.journal.empty()) {
    // The record goes to disk with the backup, before the tool may run.
    std::optional<FileIdentity> identity;
    if (photo.file.identity != FileIdentity{}) identity = photo.file.identity;
    journal_records_ += FormatJournalRecord(
        {platform_.FullPath(name), dates->values, Applied(dates->values, photo.write), identity});
  }
  photos_.push_back(std::move(photo));
}

bool ToolStamper::FreeRoomOfRun(WalkContext& context) {
  // The photos ahead go to their end (a stop leaves those whose tool has
  // not started: their backups stay until the directory ends). A step that
  // finds nothing left to wait for may just have ended a flush and started
  // the removal of the backups it made removable: that is looked at next.
  if ((!photos_.empty() || flush_) && Step(context, true)) return true;
  if (!stamped_backups_.empty()) {
    std::vector<std::string> names;
    for (const StampedPhoto& stamped : stamped_backups_) names.push_back(stamped.photo);
    const bool flushed = platform_.FlushFiles(names).ok();
    for (const StampedPhoto& stamped : stamped_backups_) {
      if (flushed) {
        removable_.push_back(stamped.backup);
      } else {
        platform_.ReleaseFile(stamped.backup);
      }
    }
    stamped_backups_.clear();
    return true;
  }
  if (removing_) {
    removing_->get();
    removing_.reset();
    return true;
  }
  if (removable_.empty()) return false;
  for (const std::string& backup : removable_) platform_.RemoveFile(backup);
  removable_.clear();
  return true;
}

void ToolStamper::AwaitEarlierBackup(const std::string& name, const FileIdentity& file, WalkContext& context) {
  const std::string backup = BackupName(name, file);
  const auto awaits_flush = [&] {
    return std::any_of(stamped_backups_.begin(), stamped_backups_.end(),
                       [&](const StampedPhoto& stamped) { return stamped.backup == backup; });
  };
  // Its photo reaches the disk before the backup may go.
  while (awaits_flush() && Step(context, true)) {
  }
  if (removing_) {
    removing_->get();
    removing_.reset();
  }
  const auto removable = std::find(removable_.begin(), removable_.end(), backup);
  if (removable != removable_.end()) {
    platform_.RemoveFile(backup);
    removable_.erase(removable);
  }
}

void ToolStamper::NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note,
                             WalkContext& context) {
  ++failed_;
  context.log.Fill(line, PhotoLine(name, note));
}

void ToolStamper::CatchUp(WalkContext& context) {
  CollectEnded(context);
  // The walk goes on while fewer photos than two batches wait for their
  // tool, so that their backups can be flushed together, and the backups of
  // the next batch reach the disk while the tools work through this one.
  const std::size_t most_waiting = 2 * std::max<std::size_t>(kFlushBatch, jobs_);
  Advance(context, false);
  while ((photos_.size() - Count(Stage::kRunning) >= most_waiting || context.log.Full()) && Step(context, false)) {
  }
}

void ToolStamper::EndDirectory(WalkContext& context) {
  while (Step(context, !context.host.StopRequested())) {
  }
  // After a stop, photos whose tool has not started stay as they are.
  for (const Photo& photo : photos_) {
    platform_.RemoveFile(BackupFileOf(photo));
    context.log.Cancel(photo.line);
  }
  photos_.clear();
  journal_records_.clear();
  // The stamped photos reach the disk and their backups go (where they
  // cannot be flushed, their backups stay: the next run finds them and
  // checks the photos again), as the backups are named in this directory,
  // which the walk leaves next.
  while (FreeRoomOfRun(context)) {
  }
}

std::size_t ToolStamper::Count(Stage stage) const {
  return static_cast<std::size_t>(
      std::count_if(photos_.begin(), photos_.end(), [&](const Photo& photo) { return photo.stage == stage; }));
}

std::string ToolStamper::BackupFileOf(const Photo& photo) {
  const bool unfinished = photo.stage == Stage::kCopied || photo.stage == Stage::kFlushing;
  return unfinished ? UnfinishedBackupName(photo.name, photo.file.identity)
                    : BackupName(photo.name, photo.file.identity);
}

bool ToolStamper::OnItsWay(const FileIdentity& file) const {
  return std::any_of(photos_.begin(), photos_.end(), [&](const Photo& photo) { return photo.file.identity == file; });
}

namespace {

/// A step that makes a backup safe, where it fails worded for the photo's
/// line: "not stamped, as its backup could not be made safe: ...".
FileOutcome SafeBackupStep(FileOutcome outcome, const LogMessages& m) {
  if (!outcome.ok()) outcome.error = Filled(m.backup_not_made_safe, {outcome.error});
  return outcome;
}

}  // namespace

void ToolStamper::StartFlush(bool backups, const LogMessages& messages) {
  // The backups' bytes reach the disk before their names say they are
  // whole, and the names before any tool may write; the photos stamped so
  // far reach it with the names. The journal's records of the photos copied
  // so far go before the backups' bytes, so a flush of backups then takes
  // all of those photos.
  std::vector<std::string> unfinished;
  std::vector<std::string> whole;
  const std::size_t most = !backups ? 0 : options_.journal.empty() ? BackupFlushSize() : photos_.size();
  for (Photo& photo : photos_) {
    if (unfinished.size() == most) break;
    if (photo.stage != Stage::kCopied) continue;
    unfinished.push_back(UnfinishedBackupName(photo.name, photo.file.identity));
    whole.push_back(BackupName(photo.name, photo.file.identity));
    photo.stage = Stage::kFlushing;
  }
  std::vector<std::string> stamped;
  for (const StampedPhoto& photo : stamped_backups_) stamped.push_back(photo.photo);
  std::string journal_records;
  if (backups) journal_records.swap(journal_records_);
  Platform& platform = platform_;
  const std::string& journal = options_.journal;
  auto work = [&platform, &journal, unfinished, whole, stamped, journal_records, messages] {
    FlushOutcome outcome;
    if (!journal_records.empty()) {
      if (FileOutcome written = platform.AppendToFile(journal, journal_records); !written.ok()) {
        outcome.bytes.error = Filled(messages.journal_record_not_written, {written.error});
      }
    }
    if (outcome.bytes.ok() && !unfinished.empty()) {
      outcome.bytes = SafeBackupStep(platform.FlushFiles(unfinished), messages);
    }
    if (outcome.bytes.ok()) {
      for (std::size_t i = 0; i < unfinished.size(); ++i) {
        outcome.renames.push_back(SafeBackupStep(platform.RenameFile(unfinished[i], whole[i]), messages));
      }
    }
    outcome.stamped = platform.FlushFiles(stamped);
    outcome.names = outcome.stamped;
    if (!outcome.names.ok() && !stamped.empty() && !unfinished.empty()) {
      // A stamped photo that cannot be flushed (gone meanwhile, say) keeps
      // no other photo from its tool.
      outcome.names = platform.FlushFiles({});
    }
    outcome.names = SafeBackupStep(outcome.names, messages);
    return outcome;
  };
  flush_ = Flush{flusher_.Run(std::move(work)), stamped_backups_.size()};
}

std::size_t ToolStamper::BackupFlushSize() const {
  const std::size_t in_hand = Count(Stage::kReady) + Count(Stage::kRunning);
  return std::min<std::size_t>(in_hand + jobs_, kFlushBatch);
}

void ToolStamper::FinishFlush(WalkContext& context) {
  const FlushOutcome outcome = flush_->outcome.get();
  // Where the stamped photos cannot be flushed, their backups stay, and the
  // next run checks the photos again: the same files are never flushed
  // twice, as a second flush need not report what the first one lost.
  const auto flushed = stamped_backups_.begin() + static_cast<std::ptrdiff_t>(flush_->stamped);
  for (auto stamped = stamped_backups_.begin(); stamped != flushed; ++stamped) {
    if (outcome.stamped.ok()) {
      removable_.push_back(stamped->backup);
    } else {
      platform_.ReleaseFile(stamped->backup);
    }
  }
  stamped_backups_.erase(stamped_backups_.begin(), flushed);
  flush_.reset();
  // The photos it took are those in kFlushing, in the order it took them.
  std::size_t taken = 0;
  for (auto photo = photos_.begin(); photo != photos_.end();) {
    if (photo->stage != Stage::kFlushing) {
      ++photo;
      continue;
    }
    const std::size_t rename = taken++;
    FileOutcome step = outcome.bytes;
    if (step.ok()) {
      step = rename < outcome.renames.size()
                 ? outcome.renames[rename]
                 : SafeBackupStep({std::string(context.messages.backup_not_renamed)}, context.messages);
    }
    if (step.ok()) {
      photo->stage = Stage::kRenamed;
      step = outcome.names;
    }
    if (step.ok()) {
      photo->stage = Stage::kReady;
      ++photo;
      continue;
    }
    // No tool may write a photo whose backup may not be on disk.
    platform_.RemoveFile(BackupFileOf(*photo));
    ++failed_;
    context.log.Fill(photo->line, PhotoLine(photo->name, Filled(context.messages.not_stamped_as, {step.error})));
    photo = photos_.erase(photo);
  }
}

void ToolStamper::StartRemovals() {
  Platform& platform = platform_;
  removing_ = remover_.Run([&platform, backups = std::move(removable_)] {
    for (const std::string& backup : backups) platform.RemoveFile(backup);
  });
  removable_.clear();
}

void ToolStamper::StartReadyPhotos(WalkContext& context) {
  for (Photo& photo : photos_) {
    if (Count(Stage::kRunning) >= jobs_ || context.host.StopRequested()) return;
    if (photo.stage != Stage::kReady) continue;
    photo.program = StartMetadataTool(platform_, tool_, photo.name, photo.write);
    photo.stage = Stage::kRunning;
  }
}

void ToolStamper::Advance(WalkContext& context, bool flush_now) {
  if (flush_ && flush_->outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    FinishFlush(context);
  }
  if (removing_ && removing_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    removing_->get();
    removing_.reset();
  }
  if (!removing_ && !removable_.empty()) StartRemovals();
  if (!flush_ && !context.host.StopRequested()) {
    const std::size_t copied = Count(Stage::kCopied);
    // A flush's worth of backups, or what there is when the tools are about
    // to run out of photos to take.
    const bool backups = copied > 0 && (flush_now || copied >= BackupFlushSize() || Count(Stage::kReady) < jobs_);
    // Stamped photos alone once no backup is left to flush, or when a
    // flush's worth of them waits for backups that wait for more to share a
    // flush with.
    const bool stamped = !stamped_backups_.empty() && (copied == 0 || stamped_backups_.size() >= kFlushBatch);
    if (backups || stamped) StartFlush(backups, context.messages);
  }
  StartReadyPhotos(context);
}

bool ToolStamper::Step(WalkContext& context, bool flush_now) {
  Advance(context, flush_now);
  const std::size_t running = Count(Stage::kRunning);
  if (flush_ && running < jobs_) {
    // A tool is free: what it waits for is the flush.
    flush_->outcome.wait_for(kEventInterval);
    CollectEnded(context);
    context.host.ProcessPendingMessages();
    return true;
  }
  if (running == 0) return false;
  AwaitAnEnd(context);
  return true;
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
  NoteEnded(context);
  CheckEnded(context);
}

void ToolStamper::NoteEnded(WalkContext& context) {
  while (Count(Stage::kRunning) > 0) {
    const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kNoWait);
    if (!end) break;
    Finished(*end, context);
  }
}

void ToolStamper::Finished(const ProgramEnd& end, WalkContext& context) {
  const auto photo = std::find_if(photos_.begin(), photos_.end(), [&](const Photo& p) {
    return p.stage == Stage::kRunning && p.program == end.id;
  });
  if (photo == photos_.end()) return;
  if (!end.output.empty() && context.host.WantsToolOutput()) {
    const std::string shown =
        AttributedToolOutput(platform_.CurrentDirectory() + EscapedForLog(photo->name), end.output);
    if (!shown.empty()) context.host.ShowToolOutput(shown);
  }
  photo->end = end;
  photo->stage = Stage::kEnded;
}

void ToolStamper::CheckEnded(WalkContext& context) {
  if (Count(Stage::kEnded) == 0) return;
  // A stop asked for meanwhile is seen before any tool starts. The next
  // tools need only their backups on disk, not this check: they start
  // first, and the check reads and compares while they work.
  context.host.ProcessPendingMessages();
  StartReadyPhotos(context);
  for (;;) {
    const auto photo = std::find_if(photos_.begin(), photos_.end(),
                                    [](const Photo& p) { return p.stage == Stage::kEnded; });
    if (photo == photos_.end()) return;
    const ProgramEnd end = std::move(photo->end);
    CheckAndLog(photo, end, context);
    // Between photos, the host handles its events, as the walk lets it
    // between entries.
    context.host.ProcessPendingMessages();
  }
}

void ToolStamper::CheckAndLog(std::vector<Photo>::iterator photo, const ProgramEnd& end, WalkContext& context) {
  const std::string backup = BackupName(photo->name, photo->file.identity);
  const LogMessages& m = context.messages;

  std::string before;
  if (const FileOutcome read = platform_.ReadWholeFile(backup, before); !read.ok()) {
    // Without its backup nothing can be said of the photo, nor done for it.
    ++failed_;
    platform_.ReleaseFile(backup);
    return Done(photo, Filled(m.backup_unreadable_kept, {read.error, EscapedForLog(backup)}), context);
  }
  std::string after;
  const FileOutcome photo_read = platform_.ReadWholeFile(photo->name, after);
  std::optional<std::string> fault;
  const std::string reason = end.exit_code != 0 ? ToolErrorReason(end.output) : std::string();
  if (!photo_read.ok()) {
    fault = Filled(m.photo_unreadable, {photo_read.error});
  } else if (end.exit_code != 0) {
    const std::string failure = ToolErrorNote(end.exit_code, reason);
    if (after == before) {
      // The tool failed without writing: the photo is as it was.
      platform_.RemoveFile(backup);
      ++failed_;
      return Done(photo, failure, context);
    }
    fault = failure;
  } else {
    fault = CheckWrittenPhoto(before, after, photo->write, m);
  }
  if (!fault) {
    ++stamped_;
    stamped_backups_.push_back({photo->name, backup});
    return Done(photo, "", context);
  }
  ++failed_;
  const std::string put_back =
      end.exit_code != 0 ? ToolFailurePutBack(*fault, !reason.empty(), m) : std::string(m.put_back) + ": " + *fault;
  Done(photo,
       PutBackFromBackup(platform_, photo->name, photo->file, backup, before, photo->times, *fault, put_back, m),
       context);
}

void ToolStamper::Done(std::vector<Photo>::iterator photo, const std::string& note, WalkContext& context) {
  context.log.Fill(photo->line, PhotoLine(photo->name, note));
  photos_.erase(photo);
}

}  // namespace mirelta
