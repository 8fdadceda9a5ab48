/*
 * Makes and parses the names that tie a backup to one photo, and writes a backup's bytes back over
 * its photo. Both hashes in a name come from Fnv1a, run once over the photo's name and once over
 * its file identity. ParseBackupName undoes only the layout: a photo is matched by hashing its
 * name again and comparing.
 */
#include "engine/write/photo_backup.h"

#include <cstdint>

#include "engine/platform/platform.h"

namespace mirelta {
namespace {

constexpr std::string_view kBackupPrefix = ".mirelta-backup-";
constexpr std::string_view kUnfinishedSuffix = ".part";
constexpr std::size_t kHashDigits = 16;

/// FNV-1a: a short, stable hash of bytes.
class Fnv1a {
 public:
  void Add(std::string_view bytes) {
    for (const char byte : bytes) {
      // Without the cast, a byte above 0x7F would sign-extend where char is signed and change the
      // hash's upper bits.
      hash_ ^= static_cast<unsigned char>(byte);
      hash_ *= 0x100000001b3u;
    }
  }
  void Add(std::uint64_t number) {
    for (int i = 0; i < 8; ++i) {
      // Shifting takes the low byte first whatever the machine's byte order, so the hash does not
      // depend on it.
      hash_ ^= (number >> (8 * i)) & 0xFFu;
      hash_ *= 0x100000001b3u;
    }
  }
  std::string Digits() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Shifts by 60, 56 and so on down to 0: highest digit first, with leading zeros kept.
    for (std::size_t i = 0; i < kHashDigits; ++i) digits.push_back(kDigits[(hash_ >> (60 - 4 * i)) & 0xF]);
    return digits;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

bool IsHashDigits(std::string_view digits) {
  return digits.size() == kHashDigits && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string BackupNameHash(std::string_view photo_name) {
  Fnv1a hash;
  hash.Add(photo_name);
  return hash.Digits();
}

std::string IdentityHash(const FileIdentity& identity) {
  Fnv1a hash;
  hash.Add(identity.volume);
  hash.Add(identity.id_high);
  hash.Add(identity.id_low);
  return hash.Digits();
}

std::string BackupName(std::string_view photo_name, const FileIdentity& photo) {
  return std::string(kBackupPrefix) + BackupNameHash(photo_name) + "-" + IdentityHash(photo);
}

std::string UnfinishedBackupName(std::string_view photo_name, const FileIdentity& photo) {
  return BackupName(photo_name, photo) + std::string(kUnfinishedSuffix);
}

std::optional<BackupNameParts> ParseBackupName(std::string_view name) {
  if (name.substr(0, kBackupPrefix.size()) != kBackupPrefix) return std::nullopt;
  std::string_view rest = name.substr(kBackupPrefix.size());
  BackupNameParts parts;
  parts.whole = true;
  // Two hashes and the dash take 33 characters, 38 with the suffix; the size is tested first, as
  // substr throws when it starts past the end.
  if (rest.size() == 2 * kHashDigits + 1 + kUnfinishedSuffix.size() &&
      rest.substr(2 * kHashDigits + 1) == kUnfinishedSuffix) {
    parts.whole = false;
    rest = rest.substr(0, 2 * kHashDigits + 1);
  }
  if (rest.size() != 2 * kHashDigits + 1 || rest[kHashDigits] != '-') return std::nullopt;
  parts.photo_name_hash = std::string(rest.substr(0, kHashDigits));
  parts.identity_hash = std::string(rest.substr(kHashDigits + 1));
  if (!IsHashDigits(parts.photo_name_hash) || !IsHashDigits(parts.identity_hash)) return std::nullopt;
  return parts;
}

FileOutcome PutBack(Platform& platform, const std::string& photo, const std::string& contents,
                    const FileTimes& times, const PhotoFile& file, const LogMessages& messages) {
  if (FileOutcome written = platform.RewriteFile(photo, contents, times, file); !written.ok()) return written;
  std::string now;
  // The photo is already overwritten here, so a failed read is returned as a failure even if the
  // bytes arrived intact.
  if (FileOutcome read = platform.ReadWholeFile(photo, now); !read.ok()) return read;
  if (now != contents) return {std::string(messages.reads_back_otherwise)};
  return {};
}

}  // namespace mirelta
