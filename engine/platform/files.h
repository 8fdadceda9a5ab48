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

#include "engine/platform/programs.h"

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
/// time), as the platform counts them: nanoseconds on POSIX, 100-nanosecond
/// ticks on Windows.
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
  /// user's quota): room that the run's own copies may be holding.
  bool no_space = false;

  bool ok() const { return error.empty(); }
};

/// What a name of the current directory leads to, as far as a run must know
/// before it reads or writes the file.
struct PhotoFile {
  /// The identity of the file it leads to (following a link).
  FileIdentity identity;
  /// Whether the name itself is a symbolic link (on Windows: a reparse
  /// point): the photo is then written beside the link's target.
  bool through_link = false;
  /// How many names (hard links) the file has: a new file in its place
  /// would be reached by one of them alone.
  std::uint64_t names = 1;
  /// Whether it belongs to another user than the one this run runs as, so
  /// that a new file in its place would be this user's (POSIX, unless the
  /// run is root, which gives the owner back; Windows keeps the owner).
  bool owned_by_other = false;
  /// Whether this user may not write it (its mode, or on Windows its
  /// read-only attribute, says so): its owner made it read-only, and a new
  /// file in its place would change it all the same.
  bool read_only = false;
  /// Whether its file system cannot write a file anew over its truncated
  /// self, as the tool writes its copy: FAT through the FUSE driver
  /// fusefat, which fails past a file's first cluster (POSIX).
  bool cannot_rewrite = false;
};

/// A photo's private copy, for the tool to write instead of the photo. It
/// lies in a folder of the run's own beside the photo (beside a link's
/// target), which no other user may enter, under a name that the run
/// chooses, so that no name of the user's ever reaches the tool. The photo
/// itself is opened once, when the copy is made, and read through that
/// open file from then on; its bytes are never written. Once the copy is
/// checked and given all else that the photo holds, it takes the photo's
/// place by one rename (Files::PutInPlace). Where that does not come, the
/// copy and its folder go with this object.
class PhotoCopy {
 public:
  virtual ~PhotoCopy() = default;

  /// The folder the tool runs in, and the copy's name there.
  virtual ProgramFolder Folder() const = 0;
  virtual const std::string& Name() const = 0;

  /// Reads the photo, through the file opened when the copy was made.
  virtual FileOutcome ReadPhoto(std::string& contents) = 0;
  /// Whether the photo was changed since the copy was made: written in
  /// place by another program, or replaced. Its copy is then of a photo
  /// that is no more.
  virtual bool PhotoChanged() const { return false; }
  /// Reads the copy as the tool left it.
  virtual FileOutcome ReadCopy(std::string& contents) = 0;
  /// Gives the copy all that the photo holds besides its bytes: its mode,
  /// its group (and, for root, its owner), its access lists and extended
  /// attributes, and its access and modification times to the nanosecond
  /// (Windows: its attributes and times; the replace keeps the rest).
  /// Fails, saying what could not be kept, where any of it cannot be given.
  virtual FileOutcome KeepAttributes() = 0;
  /// The identity that the photo has once the copy is in its place.
  virtual FileIdentity CopyIdentity() const = 0;
};

/// How putting one copy in its photo's place ended.
struct PlacedCopy {
  /// Empty where the copy took the photo's place, and that is on disk;
  /// else why not (and, unless `placed`, the photo is as it was).
  FileOutcome outcome;
  /// Whether it did not as the photo was changed meanwhile (by another
  /// program, or another run): its name no longer leads to the file that
  /// was copied, or that file's size, times or names are no longer what
  /// they were.
  bool changed_meanwhile = false;
  /// Whether the copy took the photo's place: also where `outcome` says
  /// that the folder's new entry could not be flushed to disk after.
  bool placed = false;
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

/// The files a run reads and writes: the photos of the current directory,
/// each named by its bare name, and the journal, by its full path.
class Files {
 public:
  virtual ~Files() = default;

  /// The identity of the file that the bare name `name` of the current
  /// directory leads to; nothing when the system cannot tell it.
  virtual std::optional<FileIdentity> IdentifyFile(const std::string& name) const = 0;

  /// What the name `name` of the current directory leads to; fails, with
  /// the reason, where it is missing or not a regular file (a FIFO, a
  /// device, a directory): only regular files are ever read or written;
  /// and where it is a link (or leads through one) that belongs to another
  /// user than this one or root, which is never followed.
  virtual FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const = 0;

  /// Makes a private copy of the photo `name` of the current directory for
  /// the tool to write, where `name` still leads to the regular file
  /// `file.identity` (else it fails: replaced meanwhile). A link is followed
  /// only where `file.through_link` says the name was one, and, like every
  /// link on the way, only where it belongs to this user or to root. The
  /// copy shares the photo's blocks where the file system can clone them,
  /// and the photo is read without changing its access time. Null, with
  /// `outcome` saying why, where no copy can be made.
  virtual std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                               FileOutcome& outcome) = 0;

  /// Puts each of `copies` (made by CopyPhoto, each given its photo's
  /// attributes) in its photo's place: flushes the copies' bytes to disk,
  /// then, for each photo that is still the very file it was when its copy
  /// was made, renames the copy over it, and flushes the folders' new
  /// entries. Before its rename a photo is as it was; after it, it is its
  /// copy. One call for many copies costs less than one each: on Linux the
  /// small ones of one file system share one flush of it, and a large one
  /// is flushed by itself, so that its flush waits for no other file's
  /// bytes. May run on a thread of its own while the other operations go
  /// on. One outcome for each copy, in their order.
  virtual std::vector<PlacedCopy> PutInPlace(const std::vector<PhotoCopy*>& copies) = 0;

  /// Removes the folders of the run's own that interrupted runs of this
  /// user left in the current directory, with all in them, by handle and
  /// without reading any of it; a folder that a live run holds, or another
  /// user's, is left as it is.
  virtual void RemoveLeftFolders() = 0;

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
