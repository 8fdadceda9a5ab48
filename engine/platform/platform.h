#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mirelta {

struct LogMessages;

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
  /// attributes hide by name instead (Platform::IsHiddenName).
  virtual bool IsHiddenOrSystem() const { return false; }

  /// Why Next ended before the last entry, in the system's words; empty
  /// while the listing is read, and when it was read to its end.
  virtual std::string Error() const { return {}; }
};

/// How an attempt to enter a directory ended.
struct EnterResult {
  bool entered = false;
  /// Why the directory was not entered, in the system's words; empty when
  /// it was entered, and when it is one the walk is in already (a link back
  /// to an ancestor, which the walk skips without a word).
  std::string error;

  explicit operator bool() const { return entered; }
};

/// What tells one file from every other on the machine, whatever name it is
/// reached by: a hard link or a link to it has the identity of its target.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t id_high = 0;
  std::uint64_t id_low = 0;

  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && id_high == other.id_high && id_low == other.id_low;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

/// A file's access and modification times (and on Windows its creation
/// time), as the platform counts them: kept with a photo's backup, and given
/// back to the photo when it is put back.
struct FileTimes {
  std::int64_t access = 0;
  std::int64_t modification = 0;
  std::int64_t creation = 0;
};

/// How a file operation ended: `error` is empty on success, else the
/// system's reason in words.
struct FileOutcome {
  std::string error;
  /// Whether it failed for want of room on the file system (or of the
  /// user's quota): room that the run's own backups may be holding.
  bool no_space = false;

  bool ok() const { return error.empty(); }
};

/// What a name of the current directory leads to, as far as a run must know
/// before it reads or writes the file.
struct PhotoFile {
  /// The identity of the file it leads to (following a link).
  FileIdentity identity;
  /// Whether the name itself is a symbolic link (on Windows: a reparse
  /// point). A photo that was no link when it was backed up is only ever
  /// written without following one.
  bool through_link = false;
};

/// A file found in the current directory under a backup's name, opened
/// without following a link, and held while this object lives: no other run
/// can take it meanwhile (POSIX: an exclusive lock on the open file; Windows:
/// a handle that shares no deletion). What it says of the file is what the
/// open file is, not what its name leads to by now.
class LeftFile {
 public:
  virtual ~LeftFile() = default;

  /// A regular file (not a link, a directory, a FIFO or a device).
  virtual bool Regular() const = 0;
  /// Whether the name is a symbolic link (or a reparse point); such a name
  /// is never opened, and nothing else here is known of it.
  virtual bool Link() const = 0;
  /// Owned by the user this run runs as (Windows: by the owner that this
  /// run's new files get).
  virtual bool OwnedByUser() const = 0;
  /// Whether others than its owner may read or write it (POSIX: any group
  /// or other permission bit; Windows does not tell, and says no).
  virtual bool OpenToOthers() const = 0;
  /// How many names the file has.
  virtual std::uint64_t Links() const = 0;
  /// Whether a live process holds it: a run that is still writing its photo.
  /// Nothing else may be done with such a file.
  virtual bool HeldByLiveRun() const = 0;
  virtual FileIdentity Identity() const = 0;

  /// Reads its bytes and times through the open file.
  virtual FileOutcome Read(std::string& contents, FileTimes& times) = 0;
  /// Removes it, where its name still leads to this very file.
  virtual FileOutcome Remove() = 0;
};

/// A moment on the clock of the system's time zone, as a photo's name gives it.
struct LocalTime {
  int year = 0;
  int month = 0;   ///< 1 to 12
  int day = 0;     ///< 1 to 31
  int hour = 0;    ///< 0 to 23
  int minute = 0;
  int second = 0;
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

/// How many bytes from its start a reader of a file needs in all, given
/// those read so far; no more than those where it has what it needs.
using FileStartWanted = std::function<std::size_t(std::string_view read)>;

/// How much Platform::ReadFileStart reads at a time at least: the metadata
/// of a camera's JPEG comes in one read.
inline constexpr std::size_t kFileStartChunk = 64 * 1024;

/// The reading of Platform::ReadFileStart, over the system's own read:
/// `read_some(buffer, size)` reads at most `size` bytes into `buffer` and
/// gives how many it read (0 at the file's end), or nothing where it failed.
/// Reads into `contents` for as long as `wanted` asks for more than is read,
/// asking for a chunk at least and at most 16 MiB at once; false where a
/// read failed, with `contents` holding what was read before.
template <typename ReadSome>
bool ReadFileStartWith(const FileStartWanted& wanted, std::string& contents, ReadSome read_some) {
  contents.clear();
  for (std::size_t want = wanted(contents); want > contents.size();) {
    const std::size_t done = contents.size();
    const std::size_t missing = want - done;
    contents.resize(done + (missing <= kFileStartChunk ? kFileStartChunk
                                                       : std::min<std::size_t>(missing, 16 * 1024 * 1024)));
    const std::optional<std::size_t> size = read_some(contents.data() + done, contents.size() - done);
    contents.resize(done + size.value_or(0));
    if (!size) return false;
    if (*size == 0) break;
    want = wanted(contents);
  }
  return true;
}

/// How long Platform::CollectProgramEnd may wait for a program to end.
using WaitTime = std::chrono::milliseconds;
inline constexpr WaitTime kNoWait{0};
inline constexpr WaitTime kWaitForever = WaitTime::max();

/// The operating-system services the engine needs, behind one interface so
/// that each platform supplies its own and the walk and the tool runner stay
/// free of system calls.
class Platform {
 public:
  virtual ~Platform() = default;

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

  /// The identity of the file that the bare name `name` of the current
  /// directory leads to; nothing when the system cannot tell it.
  virtual std::optional<FileIdentity> IdentifyFile(const std::string& name) const = 0;

  /// What the name `name` of the current directory leads to; fails, with
  /// the reason, where it is missing or not a regular file (a FIFO, a
  /// device, a directory): only regular files are ever read or written.
  virtual FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const = 0;

  /// Opens the file `name` of the current directory that looks like a
  /// backup left by another run, without following a link and without
  /// blocking, and holds it; null where it cannot be opened at all (gone
  /// meanwhile), with `error` set.
  virtual std::unique_ptr<LeftFile> OpenLeftFile(const std::string& name, std::string& error) = 0;

  /// The photo files of the current directory, each named by its bare name.
  /// Mirelta writes a photo only to put it back from its backup.

  /// Creates the new file `copy` with the bytes and times of `original`: a
  /// clone sharing the original's blocks where the file system can make one,
  /// a plain copy otherwise. The copy is hidden (on POSIX by its name, and
  /// only its owner may read it; on Windows by its attribute, with the access
  /// list that its folder gives new files). Fails where `copy` exists, and
  /// where `original` is not, once opened, the regular file `identity`
  /// (swapped meanwhile); a copy that fails is removed again. The original
  /// is read without changing its access time.
  ///
  /// The copy is held by this process until RemoveFile removes it (under
  /// whatever name RenameFile gave it) or ReleaseFile lets it go: a run that
  /// finds it meanwhile sees it in use (OpenLeftFile) and leaves it alone.
  virtual FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                                    const FileIdentity& identity) = 0;

  /// Lets go of a copy made by CopyToNewFile that is to stay (a photo's
  /// backup that is kept): a later run may take it.
  virtual void ReleaseFile(const std::string& name) = 0;

  /// Makes what was written to the named files, and the current directory's
  /// entries, reach the disk, so that they survive a power cut. One call for
  /// many files costs less than one for each where the system can share a
  /// flush among them: on Linux, the small files of one file system share one
  /// flush of that file system (each file's own, which for a photo reached
  /// through a link need not be the directory's), and a large file is
  /// flushed by itself, so that its flush
  /// waits for no other file's bytes. It, RenameFile and RemoveFile may
  /// each run on a thread of its own while the other operations go on in
  /// the same directory.
  virtual FileOutcome FlushFiles(const std::vector<std::string>& names) = 0;

  /// Renames `from` to `to`, which must not exist yet.
  virtual FileOutcome RenameFile(const std::string& from, const std::string& to) = 0;

  /// Removes the file `name`.
  virtual FileOutcome RemoveFile(const std::string& name) = 0;

  /// Reads the whole file `name` into `contents`: a regular file only (any
  /// other kind fails with the reason, and opening it never blocks), and
  /// without changing its access time.
  virtual FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const = 0;

  /// Reads the file `name` from its start, as ReadWholeFile does, into
  /// `contents`, but only for as long as `wanted` asks for more than is
  /// read (or to the file's end): the part of a photo that a reader needs,
  /// without its bulk. Reads as ReadFileStartWith does, so that a
  /// little more than wanted may be read.
  virtual FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                                    std::string& contents) const {
    static_cast<void>(wanted);
    return ReadWholeFile(name, contents);
  }

  /// Reads the times of the file `name`.
  virtual FileOutcome ReadFileTimes(const std::string& name, FileTimes& times) const = 0;

  /// Writes `contents` over the existing file `name`, in place, so that it
  /// keeps its identity (its hard links, owner, mode, access lists, extended
  /// attributes or streams), cuts it to that size, gives it `times` and
  /// makes it reach the disk. Writes nothing where the file that `name`
  /// leads to is not `file.identity`, nor where `name` is a symbolic link
  /// and `file.through_link` says it was none.
  virtual FileOutcome RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                                  const PhotoFile& file) = 0;

  /// The full path of `path` (a bare name, a path from the current
  /// directory, or a full path), as the system spells it: not escaped.
  virtual std::string FullPath(const std::string& path) const = 0;

  /// Appends `bytes` to the file at the full path `path`, creating it where
  /// it does not exist, and makes them (and a new file's name) reach the
  /// disk before it returns. May run on a thread of its own, as FlushFiles.
  virtual FileOutcome AppendToFile(const std::string& path, const std::string& bytes) = 0;

  /// How many minutes the system's time zone was ahead of UTC at the local
  /// moment `moment` (summer time included); nothing where the system cannot
  /// tell.
  virtual std::optional<int> UtcOffsetAt(const LocalTime& moment) const = 0;

  /// How many minutes the system's time zone was ahead of UTC at the moment
  /// `seconds` after 1970-01-01 00:00:00 UTC (summer time included);
  /// nothing where the system cannot tell.
  virtual std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const = 0;

  /// How many processors this process may run on (on Linux: those its
  /// affinity mask allows, as `taskset` sets it); 0 where the system cannot
  /// tell.
  virtual unsigned Processors() const { return std::thread::hardware_concurrency(); }

  /// Whether a bare name is hidden from the walk (on POSIX: starts with '.').
  virtual bool IsHiddenName(const std::string& name) const = 0;

  /// Starts a program with the given argument vector (the first element names
  /// the program and is its argv[0]) in the current directory, and returns
  /// at once with the number that names it until its end is collected. Any
  /// number of programs may run at the same time. A program that cannot be
  /// started still gets a number; its end, with exit code 127, is collected
  /// like any other. On Windows the vector becomes one command line that the
  /// program's C runtime splits back into the same arguments, and the exit
  /// code is the process's 32-bit one, unchanged.
  virtual ProgramId StartProgram(const std::vector<std::string>& arguments) = 0;

  /// The end of one started program whose end has not been collected yet,
  /// waiting at most `wait` for one to end (kWaitForever: without a limit).
  /// Returns nothing when none ended in that time, and at once when no
  /// program is outstanding. A program has ended when its process has
  /// exited, whatever still holds its output open (a helper it left behind):
  /// the output is what it wrote before. The programs never read the
  /// terminal, and what they write never reaches it directly: it comes back
  /// in the end's output.
  virtual std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) = 0;

  /// The full path of the program `name` in the running executable's
  /// directory; where none lies there, the one the system's search path
  /// finds; where neither exists, the path beside the executable. On Windows
  /// it is `name`.exe beside the executable, always: no search path.
  virtual std::string LocateProgram(const std::string& name) const = 0;

  /// Whether LocateProgram looks along the system's search path (PATH) when
  /// no program lies beside the executable.
  virtual bool LocatesProgramsOnSearchPath() const { return false; }
};

/// The platform this build runs on, giving its own reasons (a file that is
/// no regular file, one swapped meanwhile) in the texts of `messages`, which
/// must outlive it; the system's own reasons stay as the system gives them.
std::unique_ptr<Platform> CreateSystemPlatform(const LogMessages& messages);
/// The same, with the reasons in English.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace mirelta
