#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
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

/// Names one started program until its end has been collected.
using ProgramId = std::uint64_t;

/// How a started program ended.
struct ProgramEnd {
  ProgramId id = 0;
  /// The exit code; 127 when the program could not be started, 128 + N when
  /// signal N ended it.
  std::uint32_t exit_code = 0;
  /// What it wrote to its standard output and error, in the order written
  /// (at most the first kMaxProgramOutput bytes).
  std::string output;
};

/// How much of a program's output is kept; the rest is read and dropped.
inline constexpr std::size_t kMaxProgramOutput = 64 * 1024;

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

  /// Starts a program with the given argument vector (the first element names
  /// the program and is its argv[0]) in the current directory, and returns
  /// at once with the number that names it until its end is collected. Any
  /// number of programs may run at the same time. A program that cannot be
  /// started still gets a number; its end, with exit code 127, is collected
  /// like any other.
  virtual ProgramId StartProgram(const std::vector<std::string>& arguments) = 0;

  /// The end of one started program whose end has not been collected yet.
  /// With `wait`, waits without a time limit until one has ended; without,
  /// returns nothing while all of them still run. Returns nothing when no
  /// program is outstanding. The programs never read the terminal, and what
  /// they write never reaches it directly: it comes back in the end's output.
  virtual std::optional<ProgramEnd> CollectProgramEnd(bool wait) = 0;

  /// The full path of the program `name` in the running executable's
  /// directory; where none lies there, the one the system's search path
  /// finds; where neither exists, the path beside the executable.
  virtual std::string LocateProgram(const std::string& name) const = 0;
};

/// The platform this build runs on.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace mirelta
