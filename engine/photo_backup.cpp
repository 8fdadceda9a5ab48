/*
 * Names the backups of photos, finds those left in the current directory and writes a photo back
 * from given contents. A backup's name is a fixed prefix and a hash of the photo's name, so its
 * photo is found by hashing the names in the directory and comparing. FindLeftBackups only reports
 * what it finds; PutBack changes a photo.
 */
#include "photo_backup.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "photo_name.h"
#include "platform.h"

namespace mirelta {
namespace {

constexpr std::string_view kBackupPrefix = ".mirelta-backup-";
constexpr std::string_view kUnfinishedSuffix = ".part";
constexpr std::size_t kHashDigits = 16;

/// FNV-1a: a short, stable hash of a name's bytes.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : name) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
    // same name would hash differently there.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

/// Whether `name` is a backup's name, whole or unfinished.
bool IsBackupName(std::string_view name, bool& whole) {
  if (name.substr(0, kBackupPrefix.size()) != kBackupPrefix) return false;
  const std::string_view rest = name.substr(kBackupPrefix.size());
  if (rest.size() == kHashDigits) {
    whole = true;
  } else if (rest.size() == kHashDigits + kUnfinishedSuffix.size() &&
             rest.substr(kHashDigits) == kUnfinishedSuffix) {
    whole = false;
  } else {
    return false;
  }
  // `whole` is set before the digits are checked, so it counts only when the result is true.
  return rest.substr(0, kHashDigits).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string BackupName(std::string_view photo_name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kBackupPrefix);
  const std::uint64_t hash = NameHash(photo_name);
  // The highest four bits come first: i = 0 shifts by 60, i = 15 by 0. Leading zeros are kept, so
  // there are always 16 digits.
  for (std::size_t i = 0; i < kHashDigits; ++i) name.push_back(kDigits[(hash >> (60 - 4 * i)) & 0xF]);
  return name;
}

std::string UnfinishedBackupName(std::string_view photo_name) {
  return BackupName(photo_name) + std::string(kUnfinishedSuffix);
}

std::vector<LeftBackup> FindLeftBackups(Platform& platform) {
  std::vector<LeftBackup> found;
  std::string error;
  if (const std::unique_ptr<DirectoryListing> listing = platform.ListCurrentDirectory(error)) {
    while (listing->Next()) {
      bool whole = false;
      if (IsBackupName(listing->Name(), whole) && !listing->IsDirectory()) {
        found.push_back({listing->Name(), whole, std::nullopt});
      }
    }
  }
  bool any_whole = false;
  for (const LeftBackup& backup : found) any_whole = any_whole || backup.whole;
  // Unfinished copies are never matched to a photo, so without a whole one the second listing is
  // spared.
  if (!any_whole) return found;

  // Rare: only now are the photos' names hashed, to find each backup's photo.
  if (const std::unique_ptr<DirectoryListing> listing = platform.ListCurrentDirectory(error)) {
    while (listing->Next()) {
      const std::string& name = listing->Name();
      if (!MatchesPhotoNamePattern(name)) continue;
      if (!ParsePhotoName(name) || listing->IsDirectory()) continue;
      const std::string backup_name = BackupName(name);
      for (LeftBackup& backup : found) {
        // Should two photo names share a hash, the first one listed keeps the backup.
        if (backup.whole && !backup.photo && backup.name == backup_name) {
          backup.photo = name;
        }
      }
    }
  }
  return found;
}

FileOutcome PutBack(Platform& platform, const std::string& photo, const std::string& contents,
                    const FileTimes& times) {
  if (FileOutcome written = platform.RewriteFile(photo, contents, times); !written.ok()) return written;
  // A write that reports success is not enough: the photo is read again and compared byte for
  // byte.
  std::string now;
  if (FileOutcome read = platform.ReadWholeFile(photo, now); !read.ok()) return read;
  if (now != contents) return {"it reads back otherwise"};
  return {};
}

}  // namespace mirelta
