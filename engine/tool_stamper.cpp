#include "tool_stamper.h"

#include <algorithm>
#include <utility>

#include "host.h"
#include "log_text.h"
#include "metadata_tool.h"
#include "photo_backup.h"
#include "photo_check.h"

namespace mirelta {
namespace {

constexpr const char* kPutBack = "put back as it was";

/// The note of a photo that stays damaged: it names its backup, which is kept.
std::string DamagedNote(const std::string& fault, const FileOutcome& put_back, const std::string& photo) {
  return "DAMAGED (" + fault + "), could not be put back: " + put_back.error + "; its backup is " +
         EscapedForLog(BackupName(photo));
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
    fault = CheckStampedPhoto(before, after, backup.stamp);
  }
  if (!fault) {
    platform.RemoveFile(backup.name);
    return PhotoLine(photo, "whole after an interrupted run; its backup removed");
  }
  if (const FileOutcome put_back = PutBack(platform, photo, before, times); !put_back.ok()) {
    return PhotoLine(photo, DamagedNote(*fault, put_back, photo));
  }
  platform.RemoveFile(backup.name);
  return PhotoLine(photo, "damaged by an interrupted run (" + *fault + "), put back from its backup");
}

}  // namespace

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)) {}

void ToolStamper::BeginDirectory(WalkContext& context) {
  for (const LeftBackup& backup : FindLeftBackups(platform_)) {
    if (const std::optional<std::string> line = Recover(platform_, backup)) {
      LogFolderHeader(context);
      context.log.Append(*line);
    }
  }
}

void ToolStamper::HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) {
  // The tool rewrites the file in place: a second run on the same file
  // would read it while the first one truncates it, and its backup would
  // not be the photo as it was.
  std::optional<FileIdentity> file = platform_.IdentifyFile(name);
  while (file && OnItsWay(*file) && Step(context, true)) {
  }
  Photo photo{name, stamp, context.log.Reserve(), std::move(file), {}, Stage::kCopied, 0};
  FileOutcome copied = platform_.ReadFileTimes(name, photo.times);
  if (copied.ok()) copied = platform_.CopyToNewFile(name, UnfinishedBackupName(name));
  if (!copied.ok()) {
    ++failed_;
    context.log.Fill(photo.line, PhotoLine(name, "not stamped, as no backup could be made: " + copied.error));
    return;
  }
  photos_.push_back(std::move(photo));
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
    platform_.RemoveFile(photo.stage == Stage::kCopied ? UnfinishedBackupName(photo.name) : BackupName(photo.name));
    context.log.Cancel(photo.line);
  }
  photos_.clear();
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

bool ToolStamper::OnItsWay(const FileIdentity& file) const {
  return std::any_of(photos_.begin(), photos_.end(), [&](const Photo& photo) { return photo.file == file; });
}

void ToolStamper::MakeBackupsWhole(WalkContext& context) {
  std::vector<std::string> names;
  for (const Photo& photo : photos_) {
    if (photo.stage == Stage::kCopied) names.push_back(UnfinishedBackupName(photo.name));
  }
  for (const StampedPhoto& stamped : stamped_backups_) names.push_back(stamped.photo);
  // The backups' bytes reach the disk before their names say they are
  // whole, and the names before any tool may write.
  FileOutcome flushed = platform_.FlushFiles(names);
  if (flushed.ok()) {
    for (const StampedPhoto& stamped : stamped_backups_) platform_.RemoveFile(stamped.backup);
    stamped_backups_.clear();
  }
  for (auto photo = photos_.begin(); flushed.ok() && photo != photos_.end(); ++photo) {
    if (photo->stage != Stage::kCopied) continue;
    if (FileOutcome renamed = platform_.RenameFile(UnfinishedBackupName(photo->name), BackupName(photo->name));
        !renamed.ok()) {
      flushed = renamed;
      break;
    }
    photo->stage = Stage::kReady;
  }
  if (flushed.ok()) flushed = platform_.FlushFiles({});
  if (flushed.ok()) return;
  // No tool may write a photo whose backup may not be on disk.
  for (auto photo = photos_.begin(); photo != photos_.end();) {
    if (photo->stage == Stage::kRunning) {
      ++photo;
      continue;
    }
    platform_.RemoveFile(photo->stage == Stage::kCopied ? UnfinishedBackupName(photo->name) : BackupName(photo->name));
    ++failed_;
    Done(photo, "not stamped, as its backup could not be made safe: " + flushed.error, context);
    photo = photos_.begin();
  }
}

void ToolStamper::StartReadyPhotos(WalkContext& context) {
  for (Photo& photo : photos_) {
    if (Count(Stage::kRunning) >= jobs_ || context.host.StopRequested()) return;
    if (photo.stage != Stage::kReady) continue;
    photo.program = StartMetadataTool(platform_, tool_, photo.name, photo.stamp);
    photo.stage = Stage::kRunning;
  }
}

void ToolStamper::Advance(WalkContext& context, bool flush_now) {
  const std::size_t copied = Count(Stage::kCopied);
  // Flushed now: a full batch, or what there is when a tool would idle.
  if (copied > 0 && !context.host.StopRequested() &&
      (flush_now || copied >= kFlushBatch ||
       (Count(Stage::kReady) == 0 && Count(Stage::kRunning) < jobs_))) {
    MakeBackupsWhole(context);
  }
  StartReadyPhotos(context);
}

bool ToolStamper::Step(WalkContext& context, bool flush_now) {
  Advance(context, flush_now);
  if (Count(Stage::kRunning) == 0) return false;
  AwaitAnEnd(context);
  return true;
}

void ToolStamper::AwaitAnEnd(WalkContext& context) {
  if (const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kEventInterval)) {
    Finished(*end, context);
    CollectEnded(context);
  }
  context.host.ProcessPendingMessages();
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
    fault = CheckStampedPhoto(before, after, photo->stamp);
  }
  if (!fault) {
    ++stamped_;
    stamped_backups_.push_back({photo->name, backup});
    return Done(photo, "", context);
  }
  ++failed_;
  if (const FileOutcome put_back = PutBack(platform_, photo->name, before, photo->times); !put_back.ok()) {
    return Done(photo, DamagedNote(*fault, put_back, photo->name), context);
  }
  platform_.RemoveFile(backup);
  Done(photo, end.exit_code != 0 ? *fault + ", " + kPutBack : std::string(kPutBack) + ": " + *fault, context);
}

void ToolStamper::Done(std::vector<Photo>::iterator photo, const std::string& note, WalkContext& context) {
  context.log.Fill(photo->line, PhotoLine(photo->name, note));
  photos_.erase(photo);
}

}  // namespace mirelta
