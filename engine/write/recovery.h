#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/platform/platform.h"

namespace mirelta {

/// What a file found under a backup's name is, and so what a run may do
/// with it. Every case and its outcome is listed in recovery.cpp.
enum class LeftBackupCase {
  /// Ours, and a copy that was cut short (a `.part`): removed without a word.
  kUnfinished,
  /// Not a backup that this user's runs made (a link, not a regular file,
  /// another owner, open to others, a second name): never read or written.
  kNotOurs,
  /// Held by a live run, which is writing its photo now: left to that run,
  /// with its photo.
  kInUse,
  /// Ours and whole, but no photo of the directory has its name: kept.
  kNoPhoto,
  /// Ours and whole, but the photo of its name is another file than the one
  /// it was made of: both kept, the photo left alone.
  kOtherFile,
  /// Ours and whole, of the very photo of its name: the photo is judged by
  /// its contents (see Recover).
  kOfPhoto,
};

/// A file of the current directory under a backup's name, held open while
/// this lives so that no other run takes it meanwhile.
struct LeftBackup {
  std::string name;
  LeftBackupCase kind = LeftBackupCase::kNotOurs;
  /// Why it is kNotOurs ("it is a symbolic link").
  std::string reason;
  /// The photo whose name its name was made from, where the directory has
  /// one.
  std::optional<std::string> photo;
  /// With kOfPhoto: what the photo's name leads to.
  PhotoFile photo_file;
  /// The file, opened without following a link; null where it is not
  /// opened at all.
  std::unique_ptr<LeftFile> file;
};

/// The files of the current directory under backups' names, each judged;
/// the reasons worded in the language of `messages`.
std::vector<LeftBackup> FindLeftBackups(Platform& platform, const LogMessages& messages);

/// How a real run dealt with one of them.
struct Recovery {
  /// The log line (a photo's line, or the backup's where it has no photo);
  /// nothing for an unfinished copy, removed without a word.
  std::optional<std::string> line;
  /// Whether it counts as a failed photo.
  bool failed = false;
  /// The photo that this run must leave alone: its line is `line`.
  std::optional<std::string> left_alone;
};

/// Deals with one backup that another run left, as its case says; its line
/// in the language of `messages`.
Recovery Recover(Platform& platform, LeftBackup& backup, const LogMessages& messages);

/// A dry run's line for it: what a real run would do; changes nothing.
std::string DryRunLine(const LeftBackup& backup, const LogMessages& messages);

/// Whether `photo` is a whole JPEG file, as a write cut short never leaves
/// one: from its start-of-image marker through its segments to its scan,
/// and ending as a whole photo ends, with the end-of-image marker or with
/// the bytes that end `original` (where data follows the image there).
bool IsWholeJpeg(std::string_view photo, std::string_view original);

}  // namespace mirelta
