#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/files.h"

#ifdef _WIN32
#include "engine/platform/own_sids_win32.h"
#else
#include <sys/types.h>
#endif

namespace mirelta {

struct LogMessages;

/// The files on the system this build runs on (files_posix.cpp,
/// files_win32.cpp; the photos' private copies: photo_copy_posix.cpp,
/// photo_copy_win32.cpp).
class SystemFiles : public virtual Files {
 public:
  explicit SystemFiles(const LogMessages& messages);
  SystemFiles(const SystemFiles&) = delete;
  SystemFiles& operator=(const SystemFiles&) = delete;

  std::optional<FileIdentity> IdentifyFile(const std::string& name) const override;
  FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const override;
  std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                       FileOutcome& outcome) override;
  std::vector<PlacedCopy> PutInPlace(const std::vector<PhotoCopy*>& copies) override;
  void RemoveLeftFolders() override;
  FileOutcome RenameFile(const std::string& from, const std::string& to) override;
  FileOutcome RemoveFile(const std::string& name) override;
  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override;
  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override;
  std::string FullPath(const std::string& path) const override;
  std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) override;

 private:
  /// The texts of this platform's own reasons.
  const LogMessages& messages_;

#ifdef _WIN32
  /// Who this run is: the owner of its journals and of its copies' folders.
  OwnSids own_sids_;
#else
  /// From this size on, a copy is flushed by itself (PutInPlace): writing a
  /// mebibyte takes the disk about as long as emptying its cache.
  static constexpr off_t kLargeFile = 1 << 20;
#endif
};

}  // namespace mirelta
