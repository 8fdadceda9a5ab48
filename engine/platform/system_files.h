#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/files.h"

#ifdef _WIN32
#include <cstdint>
#include <tuple>

#include "engine/platform/handle_win32.h"
#include "engine/platform/own_sids_win32.h"
#else
#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

#include "engine/platform/file_descriptor_posix.h"
#endif

namespace mirelta {

struct LogMessages;

/// The files on the system this build runs on (files_posix.cpp,
/// files_win32.cpp). The backups this run makes stay held until they go or
/// are let go: on POSIX by an exclusive flock on a descriptor kept open, on
/// Windows by a handle that shares no deletion.
class SystemFiles : public virtual Files {
 public:
  explicit SystemFiles(const LogMessages& messages);
  SystemFiles(const SystemFiles&) = delete;
  SystemFiles& operator=(const SystemFiles&) = delete;

  std::optional<FileIdentity> IdentifyFile(const std::string& name) const override;
  FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const override;
  std::unique_ptr<LeftFile> OpenLeftFile(const std::string& name, std::string& error) override;
  FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                            const FileIdentity& identity) override;
  void ReleaseFile(const std::string& name) override;
  FileOutcome FlushFiles(const std::vector<std::string>& names) override;
  FileOutcome RenameFile(const std::string& from, const std::string& to) override;
  FileOutcome RemoveFile(const std::string& name) override;
  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override;
  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override;
  FileOutcome ReadFileTimes(const std::string& name, FileTimes& times) const override;
  FileOutcome RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                          const PhotoFile& photo) override;
  std::string FullPath(const std::string& path) const override;
  std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) override;

 private:
  /// The texts of this platform's own reasons.
  const LogMessages& messages_;

#ifdef _WIN32
  /// The key of a held file: its identity.
  using HeldKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  static HeldKey Key(const FileIdentity& identity) {
    return {identity.volume, identity.id_high, identity.id_low};
  }

  /// The identity of the name itself (a link's own, not its target's).
  static std::optional<FileIdentity> IdentityOfLink(const std::string& name);

  OwnSids own_sids_;
  /// The backups this run made and still holds (CopyToNewFile), each by the
  /// handle that keeps others from removing it.
  std::mutex held_mutex_;
  std::map<HeldKey, Handle> held_;
#else
  /// From this size on, a file is flushed by itself (FlushFiles): writing a
  /// mebibyte takes the disk about as long as emptying its cache.
  static constexpr off_t kLargeFile = 1 << 20;

  /// A second descriptor of the file `st` where this run holds it, for a
  /// flush that sees every failed write of the descriptor that wrote it;
  /// invalid otherwise.
  FileDescriptor HeldDuplicate(const struct stat& st);

  /// The backups this run made and still holds (CopyToNewFile), by their
  /// device and inode: each one's descriptor holds its lock.
  std::mutex held_mutex_;
  std::map<std::pair<dev_t, ino_t>, FileDescriptor> held_;
#endif
};

}  // namespace mirelta
