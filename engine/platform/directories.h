#pragma once

#include <memory>
#include <string>

namespace mirelta {

/// How an attempt to enter a directory ended.
struct EnterResult {
  bool entered = false;
  /// Why the directory was not entered, in the system's words; empty when
  /// it was entered, and when it is one the walk is in already (a link back
  /// to an ancestor, which the walk skips without a word).
  std::string error;

  explicit operator bool() const { return entered; }
};

/// One open listing of the current directory, read entry by entry.
/// The listing is closed when the object is destroyed.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;

  /// Moves to the next entry; false when there is none left (an error while
  /// reading ends the listing as if it were complete).
  virtual bool Next() = 0;

  /// The bare name of the current entry, as the file system spells it.
  virtual const std::string& Name() const = 0;

  /// Whether the current entry denotes an existing directory, following a
  /// symbolic link to where it leads.
  virtual bool IsDirectory() = 0;

  /// Whether the current entry carries the hidden or the system attribute,
  /// which keeps the walk out of a directory (Windows). Systems without such
  /// attributes hide by name instead (Directories::IsHiddenName).
  virtual bool IsHiddenOrSystem() const { return false; }

  /// Why Next ended before the last entry, in the system's words; empty
  /// while the listing is read, and when it was read to its end.
  virtual std::string Error() const { return {}; }
};

/// The system's current directory as the walk moves through a tree: going
/// in and back out, naming directories for the log, and listing them.
class Directories {
 public:
  virtual ~Directories() = default;

  /// Makes `path` the current directory and remembers how to come back.
  /// Changes nothing when the directory cannot be entered (the result says
  /// why), nor when it is one the walk has already entered and not yet left
  /// (a link to an ancestor), so that every walk ends.
  virtual EnterResult EnterDirectory(const std::string& path) = 0;

  /// Leaves the directory entered last: a subdirectory entered by its bare
  /// name returns to exactly the directory it was entered from, also when it
  /// was a symbolic link or when either of them was moved or renamed
  /// meanwhile; a directory entered by a path returns to its parent.
  virtual void LeaveDirectory() = 0;

  /// The full path of the current directory as the progress log shows it,
  /// with a separator at its end; where a name can hold control characters
  /// or backslashes, they are escaped as EscapedForLog (log_text.h) does.
  virtual std::string CurrentDirectory() const = 0;

  /// The full path of `directory`, given as a bare name of the current
  /// directory or as a path of its own, written as CurrentDirectory writes
  /// paths: for naming a directory that could not be entered.
  virtual std::string DirectoryForLog(const std::string& directory) const = 0;

  /// Opens a listing of the current directory; null when it cannot be
  /// opened, with `error` set to the system's reason.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) = 0;

  /// Whether a bare name is hidden from the walk (on POSIX: starts with '.').
  virtual bool IsHiddenName(const std::string& name) const = 0;
};

}  // namespace mirelta
