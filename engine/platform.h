#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirelta {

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
};

/// The operating-system services the engine needs, behind one interface so
/// that each platform supplies its own and the walk and the tool runner stay
/// free of system calls.
class Platform {
 public:
  virtual ~Platform() = default;

  /// Makes `path` the current directory and remembers how to come back.
  /// Returns false, and changes nothing, when the directory cannot be
  /// entered; also when it is one the walk has already entered and not yet
  /// left (a link to an ancestor), so that every walk ends.
  virtual bool EnterDirectory(const std::string& path) = 0;

  /// Leaves the directory entered last: a subdirectory entered by its bare
  /// name returns to exactly the directory it was entered from, also when it
  /// was a symbolic link or when either of them was moved or renamed
  /// meanwhile; a directory entered by a path returns to its parent.
  virtual void LeaveDirectory() = 0;

  /// The full path of the current directory as the progress log shows it,
  /// with a separator at its end; where a name can hold control characters
  /// or backslashes, they are escaped as EscapedForLog (log_text.h) does.
  virtual std::string CurrentDirectory() const = 0;

  /// Opens a listing of the current directory; null when it cannot be opened.
  virtual std::unique_ptr<DirectoryListing> ListCurrentDirectory() = 0;

  /// Whether a bare name is hidden from the walk (on POSIX: starts with '.').
  virtual bool IsHiddenName(const std::string& name) const = 0;

  /// Runs a program with the given argument vector (the first element names
  /// the program and is its argv[0]) in the current directory, waits for it
  /// without a time limit and returns its exit code. A program that cannot be
  /// started returns 127; one ended by signal N returns 128 + N. What the
  /// program writes reaches this process's standard error; it never reads
  /// the terminal.
  virtual std::uint32_t RunProgram(const std::vector<std::string>& arguments) = 0;

  /// The full path of the program `name` in the running executable's
  /// directory; where none lies there, the one the system's search path
  /// finds; where neither exists, the path beside the executable.
  virtual std::string LocateProgram(const std::string& name) const = 0;
};

/// The platform this build runs on.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace mirelta
