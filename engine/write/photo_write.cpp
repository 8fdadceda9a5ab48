#include "engine/write/photo_write.h"

#include <utility>

#include "engine/journal/journal.h"
#include "engine/log/host.h"
#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_backup.h"
#include "engine/write/photo_check.h"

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

void NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note, WriteCounts& counts,
                WalkContext& context) {
  ++counts.failed;
  context.log.Fill(line, PhotoLine(name, note));
}

// Before the tool.

std::optional<PhotoWrite> PhotoWrite::Begin(Platform& platform, const std::string& name, DateWrite write,
                                            const DateWrite* expected, bool rewrite, std::string* journal_records,
                                            Waits& waits, WriteCounts& counts, WalkContext& context) {
  // The tool rewrites the file in place: a second run on the same file
  // would read it while the first one truncates it, and its backup would
  // not be the photo as it was. What the photo holds is read once the
  // first run is done.
  PhotoFile file;
  const FileOutcome inspected = platform.InspectPhoto(name, file);
  if (inspected.ok() && file.identity != FileIdentity{}) waits.AwaitWritesOf(file.identity, context);
  // A journal may name one photo more than once; each of its writes follows
  // the one before, whose backup goes first.
  if (expected != nullptr && inspected.ok()) waits.AwaitEarlierBackup(name, file.identity, context);
  const OrderedLog::Ticket line = context.log.Reserve();
  const LogMessages& m = context.messages;
  if (!inspected.ok()) {
    NotWritten(line, name, Filled(m.not_stamped_as, {inspected.error}), counts, context);
    return std::nullopt;
  }
  std::string unreadable;
  const std::optional<PhotoDates> dates = ReadPhotoDatesOf(platform, name, &unreadable);
  if (expected != nullptr && !dates) {
    NotWritten(line, name, std::string(m.tags_unreadable) + ReasonAfter(unreadable), counts, context);
    return std::nullopt;
  }
  if (dates && (expected != nullptr || !rewrite) && AlreadyWritten(*dates, write)) {
    ++counts.already_dated;
    context.log.Fill(line, PhotoLine(name, ""));
    return std::nullopt;
  }
  if (expected != nullptr && !AlreadyWritten(*dates, *expected)) {
    ++counts.left_alone;
    context.log.Fill(line, PhotoLine(name, m.tags_changed_since_journal));
    return std::nullopt;
  }
  if (journal_records != nullptr && !dates) {
    NotWritten(line, name, Filled(m.not_stamped_as, {m.tags_unreadable_for_journal}) + ReasonAfter(unreadable),
               counts, context);
    return std::nullopt;
  }
  if (file.owned_by_other || file.cannot_rewrite) {
    const std::string_view why = file.owned_by_other ? m.owned_by_another_user : m.file_system_cannot_rewrite;
    NotWritten(line, name, Filled(m.not_stamped_as, {why}), counts, context);
    return std::nullopt;
  }
  if (dates) write = RetypedWhereNeeded(std::move(write), *dates);

  PhotoWrite photo(platform, name, std::move(write), line, file);
  if (!photo.MakeBackup(waits, counts, context)) return std::nullopt;
  // The record goes to disk with the backup, before the tool may run.
  if (journal_records != nullptr) *journal_records += photo.JournalRecord(dates->values);
  return photo;
}

bool PhotoWrite::MakeBackup(Waits& waits, WriteCounts& counts, WalkContext& context) {
  FileOutcome copied = platform_->ReadFileTimes(name_, times_);
  const std::string unfinished = UnfinishedBackup();
  if (copied.ok()) copied = platform_->CopyToNewFile(name_, unfinished, file_.identity);
  // The room may be held by this run's own backups of the photos ahead: once
  // they are done and their backups gone, the copy is tried again, so that a
  // photo fails for want of room only where nothing else of the run holds any.
  while (!copied.ok() && copied.no_space && waits.FreeRoomOfRun(context)) {
    copied = platform_->CopyToNewFile(name_, unfinished, file_.identity);
  }
  if (!copied.ok()) {
    const LogMessages& m = context.messages;
    NotWritten(line_, name_, Filled(m.not_stamped_as, {Filled(m.no_backup_made, {copied.error})}), counts, context);
    return false;
  }
  return true;
}

std::string PhotoWrite::JournalRecord(const DateValues& dates) const {
  std::optional<FileIdentity> identity;
  if (file_.identity != FileIdentity{}) identity = file_.identity;
  return FormatJournalRecord({platform_->FullPath(name_), dates, Applied(dates, write_), identity});
}

// While its backup is flushed.

bool PhotoWrite::BackupFlushed(const FileOutcome& renamed, const FileOutcome& names, WriteCounts& counts,
                               WalkContext& context) {
  FileOutcome step = renamed;
  if (step.ok()) {
    stage_ = Stage::kRenamed;
    step = names;
  }
  if (step.ok()) {
    stage_ = Stage::kReady;
    return true;
  }
  // No tool may write a photo whose backup may not be on disk.
  platform_->RemoveFile(BackupFile());
  NotWritten(line_, name_, Filled(context.messages.not_stamped_as, {step.error}), counts, context);
  return false;
}

// The tool.

void PhotoWrite::StartTool(const std::string& tool) {
  program_ = StartMetadataTool(*platform_, tool, name_, write_);
  stage_ = Stage::kRunning;
}

void PhotoWrite::ToolEnded(const ProgramEnd& end, WalkContext& context) {
  if (!end.output.empty() && context.host.WantsToolOutput()) {
    const std::string shown = AttributedToolOutput(platform_->CurrentDirectory() + EscapedForLog(name_), end.output);
    if (!shown.empty()) context.host.ShowToolOutput(shown);
  }
  end_ = end;
  stage_ = Stage::kEnded;
}

// After the tool.

void PhotoWrite::Finish(WriteCounts& counts, std::vector<StampedPhoto>& stamped, WalkContext& context) {
  const ProgramEnd end = std::move(end_);
  const std::string backup = Backup();
  const LogMessages& m = context.messages;

  std::string before;
  if (const FileOutcome read = platform_->ReadWholeFile(backup, before); !read.ok()) {
    // Without its backup nothing can be said of the photo, nor done for it.
    ++counts.failed;
    platform_->ReleaseFile(backup);
    return Done(Filled(m.backup_unreadable_kept, {read.error, EscapedForLog(backup)}), context);
  }
  std::string after;
  const FileOutcome photo_read = platform_->ReadWholeFile(name_, after);
  std::optional<std::string> fault;
  const std::string reason = end.exit_code != 0 ? ToolErrorReason(end.output) : std::string();
  if (!photo_read.ok()) {
    fault = Filled(m.photo_unreadable, {photo_read.error});
  } else if (end.exit_code != 0) {
    const std::string failure = ToolErrorNote(end.exit_code, reason);
    if (after == before) {
      // The tool failed without writing: the photo is as it was.
      platform_->RemoveFile(backup);
      ++counts.failed;
      return Done(failure, context);
    }
    fault = failure;
  } else {
    fault = CheckWrittenPhoto(before, after, write_, m);
  }
  if (!fault) {
    ++counts.stamped;
    stamped.push_back({name_, backup});
    return Done("", context);
  }
  ++counts.failed;
  const std::string put_back =
      end.exit_code != 0 ? ToolFailurePutBack(*fault, !reason.empty(), m) : std::string(m.put_back) + ": " + *fault;
  Done(PutBackFromBackup(*platform_, name_, file_, backup, before, times_, *fault, put_back, m), context);
}

void PhotoWrite::Done(const std::string& note, WalkContext& context) {
  context.log.Fill(line_, PhotoLine(name_, note));
}

// After a stop.

void PhotoWrite::Cancel(WalkContext& context) const {
  platform_->RemoveFile(BackupFile());
  context.log.Cancel(line_);
}

std::string PhotoWrite::Backup() const {
  return BackupName(name_, file_.identity);
}

std::string PhotoWrite::UnfinishedBackup() const {
  return UnfinishedBackupName(name_, file_.identity);
}

std::string PhotoWrite::BackupFile() const {
  // Unfinished until its bytes are on disk.
  const bool unfinished = stage_ == Stage::kCopied || stage_ == Stage::kFlushing;
  return unfinished ? UnfinishedBackup() : Backup();
}

}  // namespace mirelta
