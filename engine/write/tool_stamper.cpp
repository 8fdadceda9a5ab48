#include "engine/write/tool_stamper.h"

#include <algorithm>
#include <utility>

#include "engine/log/host.h"
#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_backup.h"
#include "engine/write/recovery.h"

namespace mirelta {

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
    if (recovery.failed) ++counts_.failed;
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
    return NotWritten(context.log.Reserve(), name, Filled(context.messages.not_stamped_as, {problem}), counts_,
                      context);
  }
  WritePhoto(name, std::move(*write), nullptr, context);
}

void ToolStamper::UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                            const std::optional<FileIdentity>& recorded, WalkContext& context) {
  if (recorded) {
    // The journal knows the photo by its path; a file put in its place since
    // is another photo, which the record says nothing about. A disk mounted
    // again may come back under another device number: the file is told by
    // its number on its volume.
    const std::optional<FileIdentity> file = platform_.IdentifyFile(name);
    if (file && (file->id_high != recorded->id_high || file->id_low != recorded->id_low)) {
      ++counts_.left_alone;
      context.log.Append(PhotoLine(name, context.messages.not_the_journal_file));
      return;
    }
  }
  WritePhoto(name, std::move(write), &expected, context);
}

void ToolStamper::WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected,
                             WalkContext& context) {
  std::optional<PhotoWrite> photo =
      PhotoWrite::Begin(platform_, name, std::move(write), expected, options_.rewrite,
                        options_.journal == nullptr ? nullptr : &journal_records_, *this, counts_, context);
  if (photo) photos_.push_back(std::move(*photo));
}

void ToolStamper::AwaitWritesOf(const FileIdentity& file, WalkContext& context) {
  while (OnItsWay(file) && Step(context, true)) {
  }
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
  for (const PhotoWrite& photo : photos_) photo.Cancel(context);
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
      std::count_if(photos_.begin(), photos_.end(),
                    [&](const PhotoWrite& photo) { return photo.CurrentStage() == stage; }));
}

bool ToolStamper::OnItsWay(const FileIdentity& file) const {
  return std::any_of(photos_.begin(), photos_.end(),
                     [&](const PhotoWrite& photo) { return photo.Identity() == file; });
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
  const std::size_t most = !backups ? 0 : options_.journal == nullptr ? BackupFlushSize() : photos_.size();
  for (PhotoWrite& photo : photos_) {
    if (unfinished.size() == most) break;
    if (photo.CurrentStage() != Stage::kCopied) continue;
    unfinished.push_back(photo.UnfinishedBackup());
    whole.push_back(photo.Backup());
    photo.TakenByFlush();
  }
  std::vector<std::string> stamped;
  for (const StampedPhoto& photo : stamped_backups_) stamped.push_back(photo.photo);
  std::string journal_records;
  if (backups) journal_records.swap(journal_records_);
  Platform& platform = platform_;
  JournalFile* journal = options_.journal;
  auto work = [&platform, journal, unfinished, whole, stamped, journal_records, messages] {
    FlushOutcome outcome;
    if (!journal_records.empty()) {
      if (FileOutcome written = journal->Append(journal_records); !written.ok()) {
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
    if (photo->CurrentStage() != Stage::kFlushing) {
      ++photo;
      continue;
    }
    const std::size_t rename = taken++;
    FileOutcome renamed = outcome.bytes;
    if (renamed.ok()) {
      renamed = rename < outcome.renames.size()
                    ? outcome.renames[rename]
                    : SafeBackupStep({std::string(context.messages.backup_not_renamed)}, context.messages);
    }
    if (photo->BackupFlushed(renamed, outcome.names, counts_, context)) {
      ++photo;
    } else {
      photo = photos_.erase(photo);
    }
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
  for (PhotoWrite& photo : photos_) {
    if (Count(Stage::kRunning) >= jobs_ || context.host.StopRequested()) return;
    if (photo.CurrentStage() != Stage::kReady) continue;
    photo.StartTool(tool_);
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
  const auto photo = std::find_if(photos_.begin(), photos_.end(), [&](const PhotoWrite& p) {
    return p.CurrentStage() == Stage::kRunning && p.Program() == end.id;
  });
  if (photo == photos_.end()) return;
  photo->ToolEnded(end, context);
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
                                    [](const PhotoWrite& p) { return p.CurrentStage() == Stage::kEnded; });
    if (photo == photos_.end()) return;
    photo->Finish(counts_, stamped_backups_, context);
    photos_.erase(photo);
    // Between photos, the host handles its events, as the walk lets it
    // between entries.
    context.host.ProcessPendingMessages();
  }
}

}  // namespace mirelta
