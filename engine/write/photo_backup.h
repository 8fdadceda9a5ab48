#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/log/log_messages.h"
#include "engine/platform/platform.h"

namespace mirelta {

/// The name of a photo's backup in the photo's own directory: hidden, never
/// matched by the photo name pattern, and 49 bytes long whatever the
/// photo's name, so that it fits every file system's name limit. It is made
/// of a hash of the photo's name, which leads back from a backup to its
/// photo, and a hash of the identity of the file that was backed up, which
/// ties the backup to that very file: a backup is never used for another
/// file that has since come to bear the photo's name.
std::string BackupName(std::string_view photo_name, const FileIdentity& photo);

/// The name a backup is written under until it is whole and on disk; only
/// then is it renamed to BackupName. Such a file is never used to put a
/// photo back.
std::string UnfinishedBackupName(std::string_view photo_name, const FileIdentity& photo);

/// What a name of the form of a backup's says.
struct BackupNameParts {
  /// The hash of its photo's name, as BackupNameHash gives it.
  std::string photo_name_hash;
  /// The hash of its photo's identity, as IdentityHash gives it.
  std::string identity_hash;
  /// Whether it is the name of a whole backup (else of one being written).
  bool whole = false;
};

/// The parts of `name` where it has the form of a backup's name.
std::optional<BackupNameParts> ParseBackupName(std::string_view name);

/// The hash of a photo's name, and of a file's identity, as backup names
/// hold them.
std::string BackupNameHash(std::string_view photo_name);
std::string IdentityHash(const FileIdentity& identity);

/// Writes `contents`, a photo's backup, over the photo `photo` in place, with
/// `times`, and checks that the photo now holds exactly those bytes. Only
/// the very file `file` that was backed up is written (see
/// Platform::RewriteFile). A photo that reads back otherwise says so in the
/// language of `messages`.
FileOutcome PutBack(Platform& platform, const std::string& photo, const std::string& contents,
                    const FileTimes& times, const PhotoFile& file, const LogMessages& messages);

}  // namespace mirelta
