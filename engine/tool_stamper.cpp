#include "tool_stamper.h"

#include <algorithm>
#include <utility>

#include "host.h"
#include "journal.h"
#include "log_text.h"
#include "metadata_tool.h"
#include "photo_backup.h"
#include "photo_check.h"

namespace mirelta {
namespace {

constexpr const char* kPutBack = "put back as it was";

/// Puts `photo` back from its backup's bytes `before`, found to have
/// `fault`, and removes the backup; returns `put_back_note`. Where putting
/// back fails, the backup is kept and the note, naming it, says the photo
/// stays damaged.
std::string PutBackFromBackup(Platform& platform, const std::string& photo, const std::string& before,
                              const FileTimes& times, const std::string& fault, const std::string& put_back_note) {
  if (const FileOutcome put_back = PutBack(platform, photo, before, times); !put_back.ok()) {
    return "DAMAGED (" + fault + "), could not be put back: " + put_back.error + "; its backup is " +
           EscapedForLog(BackupName(photo));
  }
  platform.RemoveFile(BackupName(photo));
  return put_back_note;
}

/// Deals with one backup that an interrupted run left: the photo is put
/// back where it fails the check against it, else the backup goes. Returns
/// the photo's line, or nothing for a copy that was cut short, which is
/// removed without a word.
std::optional<std::string> Recover(Platform& platform, const LeftBackup& backup) {
  if (!backup.whole) {
    platform.RemoveFile(backup.name);
    return std::nullopt;
  }
  if (!backup.photo) {
    return PhotoLine(backup.name, "backup of an interrupted run, kept: no photo here has its name");
  }
  const std::string& photo = *backup.photo;
  std::string before;
  std::string after;
  FileTimes times;
  if (FileOutcome read = platform.ReadWholeFile(backup.name, before); !read.ok()) {
    return PhotoLine(photo, "its backup from an interrupted run cannot be read: " + read.error);
  }
  if (FileOutcome read = platform.ReadFileTimes(backup.name, times); !read.ok()) {
    return PhotoLine(photo, "its backup from an interrupted run cannot be read: " + read.error);
  }
  const FileOutcome photo_read = platform.ReadWholeFile(photo, after);
  std::optional<std::string> fault;
  if (!photo_read.ok()) {
    fault = "the photo cannot be read: " + photo_read.error;
  } else if (after != before) {
    // Whatever the interrupted run was writing, only date tags may differ.
    fault = CheckUndamaged(before, after);
  }
  if (!fault) {
    platform.RemoveFile(backup.name);
    return PhotoLine(photo, "whole after an interrupted run; its backup removed");
  }
  return PhotoLine(photo, PutBackFromBackup(platform, photo, before, times, *fault,
                                            "damaged by an interrupted run (" + *fault + "), put back from its backup"));
}

}  // namespace

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : ToolStamper(platform, std::move(tool), jobs, Options()) {}

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs, Options options)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)), options_(std::move(options)) {}

void ToolStamper::BeginDirectory(WalkContext& context) {
  for (const LeftBackup& backup : FindLeftBackups(platform_)) {
    if (const std::optional<std::string> line = Recover(platform_, backup)) {
      LogFolderHeader(context);
      context.log.Append(*line);
    }
  }
}

void ToolStamper::HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) {
  std::optional<DateWrite> write = StampWrite(platform_, stamp, options_.offset);
  if (!write) {
    return NotWritten(context.log.Reserve(), name,
                      "not stamped, as the system cannot tell its time zone's offset at " + stamp, context);
  }
  WritePhoto(name, std::move(*write), nullptr, context);
}

void ToolStamper::UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                            WalkContext& context) {
  WritePhoto(name, std::move(write), &expected, context);
}

void ToolStamper::WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected,
                             WalkContext& context) {
  // The tool rewrites the file in place: a second run on the same file
  // would read it while the first one truncates it, and its backup would
  // not be the photo as it was. What the photo holds is read once the
  // first run is done.
  std::optional<FileIdentity> file = platform_.IdentifyFile(name);
  while (file && OnItsWay(*file) && Step(context, true)) {
  }
  const OrderedLog::Ticket line = context.log.Reserve();
  std::optional<DateValues> dates;
  {
    std::string bytes;
    if (platform_.ReadWholeFile(name, bytes).ok()) dates = ReadDateTags(bytes);
  }
  if (expected != nullptr && !dates) {
    return NotWritten(line, name, "left as it is, as its tags cannot be read", context);
  }
  if (dates && (expected != nullptr || !options_.rewrite) && AlreadyWritten(*dates, write)) {
    ++already_dated_;
    context.log.Fill(line, PhotoLine(name, ""));
    return;
  }
  if (expected != nullptr && !AlreadyWritten(*dates, *expected)) {
    ++left_alone_;
    context.log.Fill(line, PhotoLine(name, "left as it is: its tags changed after the journal was written"));
    return;
  }
  if (!options_.journal.empty() && !dates) {
    return NotWritten(line, name, "not stamped, as its tags cannot be read for the journal", context);
  }

  Photo photo{name, std::move(write), line, std::move(file), {}, Stage::kCopied, 0};
  FileOutcome copied = platform_.ReadFileTimes(name, photo.times);
  if (copied.ok()) copied = platform_.CopyToNewFile(name, UnfinishedBackupName(name));
  if (!copied.ok()) {
    return NotWritten(line, name, "not stamped, as no backup could be made: " + copied.error, context);
  }
  if (!options_.journal.empty()) {
    // The record goes to disk with the backup, before the tool may run.
    journal_records_ += FormatJournalRecord({platform_.FullPath(name), *dates, Applied(*dates, photo.write)});
  }
  photos_.push_back(std::move(photo));
}

void ToolStamper::NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note,
                             WalkContext& context) {
  ++failed_;
  context.log.Fill(line, PhotoLine(name, note));
}

void ToolStamper::CatchUp(WalkContext& context) {
  CollectEnded(context);
  // The walk goes on while fewer photos than a batch wait for their tool,
  // so that their backups can be flushed together.
  const std::size_t most_waiting = std::max<std::size_t>(kFlushBatch, jobs_);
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
  if (stamped_backups_.empty()) return;
  std::vector<std::string> names;
  for (const StampedPhoto& stamped : stamped_backups_) names.push_back(stamped.photo);
  // Where the stamped photos cannot be flushed, their backups stay; the
  // next run finds them and checks the photos again.
  if (platform_.FlushFiles(names).ok()) {
    for (const StampedPhoto& stamped : stamped_backups_) platform_.RemoveFile(stamped.backup);
  }
  stamped_backups_.clear();
}

std::size_t ToolStamper::Count(Stage stage) const {
  return static_cast<std::size_t>(
      std::count_if(photos_.begin(), photos_.end(), [&](const Photo& photo) { return photo.stage == stage; }));
}

std::string ToolStamper::BackupFileOf(const Photo& photo) {
  const bool unfinished = photo.stage == Stage::kCopied || photo.stage == Stage::kFlushing;
  return unfinished ? UnfinishedBackupName(photo.name) : BackupName(photo.name);
}

bool ToolStamper::OnItsWay(const FileIdentity& file) const {
  return std::any_of(photos_.begin(), photos_.end(), [&](const Photo& photo) { return photo.file == file; });
}

void ToolStamper::StartFlush(bool names) {
  // The backups' bytes reach the disk before their names say they are
  // whole, and the names before any tool may write.
  std::vector<std::string> files;
  for (Photo& photo : photos_) {
    if (!names && photo.stage == Stage::kCopied) {
      files.push_back(UnfinishedBackupName(photo.name));
      photo.stage = Stage::kFlushing;
    } else if (names && photo.stage == Stage::kRenamed) {
      photo.stage = Stage::kConfirming;
    }
  }
  std::vector<std::string> stamped_backups;
  for (const StampedPhoto& stamped : stamped_backups_) {
    files.push_back(stamped.photo);
    stamped_backups.push_back(stamped.backup);
  }
  // The backups of the stamped photos go on the flush's thread too, once
  // the photos are on disk: removing a large file takes a while.
  std::string journal_records;
  if (!names) journal_records.swap(journal_records_);
  Platform& platform = platform_;
  const std::string& journal = options_.journal;
  flush_ = Flush{std::async(std::launch::async,
                            [&platform, &journal, files, stamped_backups, journal_records] {
                              if (!journal_records.empty()) {
                                if (FileOutcome written = platform.AppendToFile(journal, journal_records);
                                    !written.ok()) {
                                  return FileOutcome{"its journal record could not be written: " + written.error};
                                }
                              }
                              FileOutcome outcome = platform.FlushFiles(files);
                              if (!outcome.ok()) return FileOutcome{"its backup could not be made safe: " + outcome.error};
                              for (const std::string& backup : stamped_backups) platform.RemoveFile(backup);
                              return outcome;
                            }),
                 stamped_backups_.size()};
}

void ToolStamper::FinishFlush(WalkContext& context) {
  FileOutcome outcome = flush_->outcome.get();
  if (outcome.ok()) {
    stamped_backups_.erase(stamped_backups_.begin(), stamped_backups_.begin() + static_cast<std::ptrdiff_t>(flush_->stamped));
  }
  flush_.reset();
  for (auto photo = photos_.begin(); photo != photos_.end();) {
    const bool unfinished = photo->stage == Stage::kFlushing;
    if (!unfinished && photo->stage != Stage::kConfirming) {
      ++photo;
      continue;
    }
    FileOutcome step = outcome;
    if (step.ok() && unfinished) {
      step = platform_.RenameFile(UnfinishedBackupName(photo->name), BackupName(photo->name));
      if (!step.ok()) step.error = "its backup could not be made safe: " + step.error;
    }
    if (step.ok()) {
      photo->stage = unfinished ? Stage::kRenamed : Stage::kReady;
      ++photo;
      continue;
    }
    // No tool may write a photo whose backup may not be on disk.
    platform_.RemoveFile(BackupFileOf(*photo));
    ++failed_;
    context.log.Fill(photo->line, PhotoLine(photo->name, "not stamped, as " + step.error));
    photo = photos_.erase(photo);
  }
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
  if (!flush_ && !context.host.StopRequested()) {
    const std::size_t copied = Count(Stage::kCopied);
    if (Count(Stage::kRenamed) > 0) {
      StartFlush(true);
    } else if (copied > 0 && (flush_now || copied >= kFlushBatch ||
                              (Count(Stage::kReady) == 0 && Count(Stage::kRunning) < jobs_))) {
      // A full batch, or what there is when a tool would idle.
      StartFlush(false);
    }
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
  if (!end.output.empty()) context.host.ShowToolOutput(EscapedForTerminal(end.output));
  CheckAndLog(photo, end, context);
  // Between photos, the host handles its events, as the walk lets it
  // between entries.
  context.host.ProcessPendingMessages();
}

void ToolStamper::CheckAndLog(std::vector<Photo>::iterator photo, const ProgramEnd& end, WalkContext& context) {
  const std::string backup = BackupName(photo->name);

  std::string before;
  if (const FileOutcome read = platform_.ReadWholeFile(backup, before); !read.ok()) {
    // Without its backup nothing can be said of the photo, nor done for it.
    ++failed_;
    return Done(photo, "not checked, as its backup cannot be read: " + read.error + "; the backup " +
                           EscapedForLog(backup) + " is kept",
                context);
  }
  std::string after;
  const FileOutcome photo_read = platform_.ReadWholeFile(photo->name, after);
  std::optional<std::string> fault;
  if (!photo_read.ok()) {
    fault = "the photo cannot be read: " + photo_read.error;
  } else if (end.exit_code != 0) {
    if (after == before) {
      // The tool failed without writing: the photo is as it was.
      platform_.RemoveFile(backup);
      ++failed_;
      return Done(photo, ToolErrorNote(end.exit_code), context);
    }
    fault = ToolErrorNote(end.exit_code);
  } else {
    fault = CheckWrittenPhoto(before, after, photo->write);
  }
  if (!fault) {
    ++stamped_;
    stamped_backups_.push_back({photo->name, backup});
    return Done(photo, "", context);
  }
  ++failed_;
  const std::string put_back = end.exit_code != 0 ? *fault + ", " + kPutBack : std::string(kPutBack) + ": " + *fault;
  Done(photo, PutBackFromBackup(platform_, photo->name, before, photo->times, *fault, put_back), context);
}

void ToolStamper::Done(std::vector<Photo>::iterator photo, const std::string& note, WalkContext& context) {
  context.log.Fill(photo->line, PhotoLine(photo->name, note));
  photos_.erase(photo);
}

}  // namespace mirelta
