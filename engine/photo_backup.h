#pragma once

#include <optional>

#include "platform.h"
#include <string>
#include <string_view>
#include <vector>

namespace mirelta {

/// The name of a photo's backup in the photo's own directory: hidden, never
/// matched by the photo name pattern, and 32 bytes long whatever the
/// photo's name, so that it fits every file system's name limit. It is made
/// from a hash of the photo's name, which leads back from a backup to its
/// photo.
std::string BackupName(std::string_view photo_name);

/// The name a backup is written under until it is whole and on disk; only
/// then is it renamed to BackupName. Such a file is never used to put a
/// photo back.
std::string UnfinishedBackupName(std::string_view photo_name);

/// A backup found in the current directory, left by a run that did not end
/// as it should (a power cut, a kill, a crash).
struct LeftBackup {
  std::string name;
  /// Whether it was whole and on disk (else a copy cut short, of no use).
  bool whole = false;
  /// The photo it belongs to; nothing where no photo of the directory has
  /// its name.
  std::optional<std::string> photo;
};

/// The backups that an interrupted run left in the current directory.
std::vector<LeftBackup> FindLeftBackups(Platform& platform);

/// Writes `contents`, a photo's backup, over the photo `photo` in place, with
/// `times`, and checks that the photo now holds exactly those bytes.
FileOutcome PutBack(Platform& platform, const std::string& photo, const std::string& contents,
                    const FileTimes& times);

}  // namespace mirelta
