#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelta {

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
  /// Whether it belongs to another user than the one this run runs as, who
  /// may write it but not give it back its file times (POSIX, unless the
  /// run is root; Windows lets whoever may write a file set its times).
  bool owned_by_other = false;
  /// Whether its file system cannot write a file anew over its truncated
  /// self, as the tool writes a photo: FAT through the FUSE driver fusefat,
  /// which fails past a file's first cluster (POSIX).
  bool cannot_rewrite = false;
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

/// How many bytes from its start a reader of a file needs in all, given
/// those read so far; no more than those where it has what it needs.
using FileStartWanted = std::function<std::size_t(std::string_view read)>;

/// How much Files::ReadFileStart reads at a time at least: the metadata
/// of a camera's JPEG comes in one read.
inline constexpr std::size_t kFileStartChunk = 64 * 1024;

/// The reading of Files::ReadFileStart, over the system's own read:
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

/// A journal's file, opened once by its path: every read and every append
/// goes through the open file, never through the path again, so that a name
/// swapped meanwhile (for a link, or for another file) changes nothing. Its
/// appends may run on a thread of their own, as Files::FlushFiles.
class JournalFile {
 public:
  virtual ~JournalFile() = default;

  /// Reads its bytes from its start.
  virtual FileOutcome Read(std::string& contents) = 0;

  /// Appends `bytes` at its end and makes them (and a new file's name)
  /// reach the disk before it returns.
  virtual FileOutcome Append(const std::string& bytes) = 0;
};

/// The files a run reads and writes: the photos and backups of the current
/// directory, each named by its bare name, and the journal, by its full path.
class Files {
 public:
  virtual ~Files() = default;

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

  /// Opens the journal at the full path `path`: for reading and appending
  /// where `writing` (creating it where it does not exist), else for reading
  /// alone. Null, with `error` saying why, where it cannot be opened or is
  /// not the user's alone to write: a symbolic link (never followed), not a
  /// regular file, another user's, or one that others may write, or whose
  /// directory others may write (POSIX; Windows tells links and owners only).
  virtual std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) = 0;
};

}  // namespace mirelta
