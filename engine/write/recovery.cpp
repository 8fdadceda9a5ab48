// What a run does with the backups that another run left beside its photos.
//
// A run backs a photo up beside it before the metadata tool may write it,
// and removes the backup once the photo is stamped and on disk, or put back.
// A backup found when a directory is entered was left by a run that was cut
// off (a power cut, a kill, a crash), or belongs to a run that is still
// going, or is no backup at all: a file that someone gave a backup's name.
// A run's own backups are the one thing it ever writes a photo from, so each
// file is judged before anything is done with it, and only one that can
// have been made by no one but a run of this user, for this very photo, is
// ever read:
//
//   what lies under a backup's name             what the run does
//   ------------------------------------------  ---------------------------
//   a symbolic link, anything but a regular     left alone, never opened;
//   file, another user's file, one open to      its line says what it is
//   others (group or other permissions), or     (kNotOurs)
//   a file with a second name (a hard link)
//   ours, and held by a live run (its lock)     left to that run, with its
//                                               photo; the line says so
//                                               (kInUse)
//   ours, a copy cut short (`.part`)            removed without a word
//                                               (kUnfinished)
//   ours and whole, no photo of its name        kept; its line names it
//                                               (kNoPhoto)
//   ours and whole, the photo of its name is    both kept, the photo left
//   another file than it was made of            alone (kOtherFile)
//   ours and whole, of that very photo:         judged by the photo
//                                               (kOfPhoto), below
//
// Only the photo can then tell what the run that was cut off did to it. Its
// tool rewrites a photo in place from its start, so a photo can only be as it
// was, stamped, or cut short part-way through its new bytes:
//
//   the photo now                               what the run does
//   ------------------------------------------  ---------------------------
//   the backup's bytes, or they with nothing    whole: the backup goes, and
//   but its date and offset tags changed        the photo is stamped as usual
//   no whole JPEG (cut short, empty)            damaged: put back from the
//                                               backup, in place, checked;
//                                               the backup goes
//   a whole JPEG that differs in more than its  the user's own (replaced or
//   dates (edited, replaced since)              edited since): both kept,
//                                               the photo left alone, failed
//   unreadable                                  both kept, left alone, failed
//
// A photo is only ever written as the very file that was backed up (the
// identity in the backup's name), and where putting it back fails, the
// backup stays. Each line says what became of the backup: removed, kept
// and under what name, or that it could not be removed and why.

#include "engine/write/recovery.h"

#include <utility>

#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_backup.h"
#include "engine/write/photo_check.h"

namespace mirelta {
namespace {

/// Why a file under a backup's name cannot be one of this user's runs';
/// empty where it can.
std::string NotOursReason(const LeftFile& file, const LogMessages& m) {
  if (file.Link()) return std::string(m.not_ours_link);
  if (!file.Regular()) return std::string(m.not_ours_not_regular);
  if (!file.OwnedByUser()) return std::string(m.not_ours_other_user);
  if (file.OpenToOthers()) return std::string(m.not_ours_open_to_others);
  if (file.Links() != 1) return std::string(m.not_ours_second_name);
  return {};
}

/// "; its backup removed", or where it could not be, why.
std::string RemovalNote(LeftFile& file, const std::string& backup, const LogMessages& m) {
  if (const FileOutcome removed = file.Remove(); !removed.ok()) {
    return Filled(m.backup_not_removed, {EscapedForLog(backup), removed.error});
  }
  return std::string(m.backup_removed);
}

}  // namespace

std::vector<LeftBackup> FindLeftBackups(Platform& platform, const LogMessages& messages) {
  std::vector<LeftBackup> found;
  std::string error;
  if (const std::unique_ptr<DirectoryListing> listing = platform.ListCurrentDirectory(error)) {
    while (listing->Next()) {
      if (ParseBackupName(listing->Name())) {
        found.push_back({listing->Name(), LeftBackupCase::kNotOurs, {}, {}, {}, {}});
      }
    }
  }
  if (found.empty()) return found;

  // Rare: only now are the names hashed, to find each backup's photo: any
  // name, whichever scheme the run that made the backup read it by.
  if (const std::unique_ptr<DirectoryListing> listing = platform.ListCurrentDirectory(error)) {
    while (listing->Next()) {
      const std::string& name = listing->Name();
      if (name == "." || name == ".." || ParseBackupName(name)) continue;
      const std::string hash = BackupNameHash(name);
      for (LeftBackup& backup : found) {
        if (!backup.photo && ParseBackupName(backup.name)->photo_name_hash == hash) backup.photo = name;
      }
    }
  }

  for (LeftBackup& backup : found) {
    const BackupNameParts parts = *ParseBackupName(backup.name);
    std::string open_error;
    backup.file = platform.OpenLeftFile(backup.name, open_error);
    if (!backup.file) {
      backup.reason = Filled(messages.not_ours_cannot_open, {open_error});
      continue;
    }
    backup.reason = NotOursReason(*backup.file, messages);
    if (!backup.reason.empty()) continue;
    if (backup.file->HeldByLiveRun()) {
      backup.kind = LeftBackupCase::kInUse;
    } else if (!parts.whole) {
      backup.kind = LeftBackupCase::kUnfinished;
    } else if (!backup.photo) {
      backup.kind = LeftBackupCase::kNoPhoto;
    } else if (!platform.InspectPhoto(*backup.photo, backup.photo_file).ok() ||
               IdentityHash(backup.photo_file.identity) != parts.identity_hash) {
      backup.kind = LeftBackupCase::kOtherFile;
    } else {
      backup.kind = LeftBackupCase::kOfPhoto;
    }
  }
  return found;
}

Recovery Recover(Platform& platform, LeftBackup& backup, const LogMessages& m) {
  const std::string shown = EscapedForLog(backup.name);
  switch (backup.kind) {
    case LeftBackupCase::kNotOurs:
      return {PhotoLine(backup.name, Filled(m.left_not_ours, {backup.reason})), false, std::nullopt};
    case LeftBackupCase::kInUse:
      if (!backup.photo) return {std::nullopt, false, std::nullopt};
      return {PhotoLine(*backup.photo, m.left_in_use), true, backup.photo};
    case LeftBackupCase::kUnfinished:
      backup.file->Remove();
      return {std::nullopt, false, std::nullopt};
    case LeftBackupCase::kNoPhoto:
      return {PhotoLine(backup.name, m.left_no_photo), false, std::nullopt};
    case LeftBackupCase::kOtherFile:
      return {PhotoLine(*backup.photo, Filled(m.left_other_file, {shown})), true, backup.photo};
    case LeftBackupCase::kOfPhoto:
      break;
  }

  const std::string& photo = *backup.photo;
  std::string before;
  FileTimes times;
  if (FileOutcome read = backup.file->Read(before, times); !read.ok()) {
    return {PhotoLine(photo, Filled(m.left_backup_unreadable, {shown, read.error})), true, photo};
  }
  std::string after;
  if (const FileOutcome read = platform.ReadWholeFile(photo, after); !read.ok()) {
    return {PhotoLine(photo, Filled(m.left_photo_unreadable, {read.error, shown})), true, photo};
  }
  // Whatever the interrupted run was writing, only date tags may differ.
  const std::optional<std::string> fault = after == before ? std::nullopt : CheckUndamaged(before, after, m);
  if (!fault) {
    return {PhotoLine(photo, std::string(m.whole_after_interrupted) + RemovalNote(*backup.file, backup.name, m)),
            false, std::nullopt};
  }
  if (IsWholeJpeg(after, before)) {
    // No run of the tool leaves a whole photo that differs in more than its
    // dates: the user has edited or replaced it since.
    return {PhotoLine(photo, Filled(m.changed_since_interrupted, {*fault, shown})), true, photo};
  }
  if (const FileOutcome put_back = PutBack(platform, photo, before, times, backup.photo_file, m); !put_back.ok()) {
    return {PhotoLine(photo, Filled(m.damaged_by_interrupted, {*fault, put_back.error, shown})), true, photo};
  }
  std::string removal = RemovalNote(*backup.file, backup.name, m);
  if (removal == m.backup_removed) removal.clear();
  return {PhotoLine(photo, Filled(m.put_back_after_interrupted, {*fault}) + removal), false, std::nullopt};
}

std::string DryRunLine(const LeftBackup& backup, const LogMessages& m) {
  switch (backup.kind) {
    case LeftBackupCase::kNotOurs:
      return PhotoLine(backup.name, Filled(m.dry_not_ours, {backup.reason}));
    case LeftBackupCase::kInUse:
      return PhotoLine(backup.photo ? *backup.photo : backup.name, m.dry_in_use);
    case LeftBackupCase::kUnfinished:
      return PhotoLine(backup.photo ? *backup.photo : backup.name, m.dry_unfinished);
    case LeftBackupCase::kNoPhoto:
      return PhotoLine(backup.name, m.left_no_photo);
    case LeftBackupCase::kOtherFile:
      return PhotoLine(*backup.photo, Filled(m.dry_other_file, {EscapedForLog(backup.name)}));
    case LeftBackupCase::kOfPhoto:
      break;
  }
  return PhotoLine(*backup.photo, m.dry_of_photo);
}

bool IsWholeJpeg(std::string_view photo, std::string_view original) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(photo[at]); };
  if (photo.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
  std::size_t at = 2;
  for (;;) {
    if (at >= photo.size() || byte(at) != 0xFF) return false;
    while (at < photo.size() && byte(at) == 0xFF) ++at;  // fill bytes
    if (at + 2 >= photo.size()) return false;
    const unsigned marker = byte(at++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9) return false;
    const std::size_t length = (std::size_t{byte(at)} << 8) | byte(at + 1);
    if (length < 2 || length > photo.size() - at) return false;
    at += length;
    if (marker == 0xDA) break;  // start of scan
  }
  if (at + 2 > photo.size()) return false;
  if (byte(photo.size() - 2) == 0xFF && byte(photo.size() - 1) == 0xD9) return true;
  const std::size_t tail = std::min<std::size_t>(original.size(), 32);
  return tail == 32 && photo.size() >= tail &&
         photo.substr(photo.size() - tail) == original.substr(original.size() - tail);
}

}  // namespace mirelta
