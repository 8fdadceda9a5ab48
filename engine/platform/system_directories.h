#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/directories.h"

#ifdef _WIN32
#include <optional>

#include "engine/platform/files.h"
#else
#include <sys/stat.h>
#include <sys/types.h>

#include "engine/platform/file_descriptor_posix.h"
#endif

namespace mirelta {

struct LogMessages;

/// The walk's directories on the system this build runs on
/// (directories_posix.cpp, directories_win32.cpp): the process's current
/// directory, entered by its path and left again to where it was entered
/// from.
class SystemDirectories : public virtual Directories {
 public:
  /// Its own reasons (a link that is not followed) in the texts of
  /// `messages`, which must outlive it.
  explicit SystemDirectories(const LogMessages& messages);
  SystemDirectories(const SystemDirectories&) = delete;
  SystemDirectories& operator=(const SystemDirectories&) = delete;

  EnterResult EnterDirectory(const std::string& path) override;
  void LeaveDirectory() override;
  std::string CurrentDirectory() const override;
  std::string DirectoryForLog(const std::string& directory) const override;
  std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) override;
  bool IsHiddenName(const std::string& name) const override;

 private:
  const LogMessages& messages_;
#ifdef _WIN32
  static std::string WithSeparator(std::string path);
  bool IsEntered(const FileIdentity& directory) const;

  /// The directories the walk is in; an identity the system could not tell
  /// is kept as nothing, never equal to another.
  std::vector<std::optional<FileIdentity>> entered_;
#else
  /// One directory the walk is in: its identity, and the directory it was
  /// entered from, held open (none for a directory entered by a path).
  struct EnteredDirectory {
    dev_t device;
    ino_t inode;
    FileDescriptor way_back;
  };

  bool IsEntered(const struct stat& directory) const;
  static void GoBack(const FileDescriptor& way_back);

  std::vector<EnteredDirectory> entered_;
#endif
};

}  // namespace mirelta
