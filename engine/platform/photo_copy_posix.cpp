// POSIX implementation of the photos' private copies, and of putting them
// in their photos' places.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/platform/errors_posix.h"
#include "engine/platform/links_posix.h"
#include "engine/platform/open_files_posix.h"
#include "engine/platform/system_files.h"

namespace mirelta {
namespace {

/// How the names of the run's own folders begin: hidden, so that no walk
/// goes in, and told apart from all else by RemoveLeftFolders.
constexpr char kFolderPrefix[] = ".mirelta-";

/// Whether `name` is one that FolderName gives: the prefix and 16 lowercase
/// hexadecimal digits.
bool IsFolderName(const std::string& name) {
  constexpr std::size_t kPrefix = sizeof kFolderPrefix - 1;
  return name.size() == kPrefix + 16 && name.compare(0, kPrefix, kFolderPrefix) == 0 &&
         name.find_first_not_of("0123456789abcdef", kPrefix) == std::string::npos;
}

/// Opens `name` of `folder` as a folder to read and to flush, without
/// following a link.
FileDescriptor OpenFolder(int folder, const char* name) {
  return FileDescriptor(openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

/// Removes every entry of the folder `folder` (files only: a folder in it is
/// none that a run made, and stays), by handle, without opening any.
void RemoveEntries(int folder) {
  FileDescriptor listing = OpenFolder(folder, ".");
  if (!listing.Valid()) return;
  DIR* dir = fdopendir(listing.Get());
  if (dir == nullptr) return;
  static_cast<void>(listing.Release());
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unlinkat(folder, name.c_str(), 0);
  }
  closedir(dir);
}

/// Whether the name `name` of `parent` still leads to the very folder
/// `folder`.
bool StillNamed(int parent, const std::string& name, int folder) {
  struct stat named;
  struct stat held;
  return fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(folder, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

/// Removes the run's folder `name` of `parent`, held by `folder`, with all
/// in it, where the name still leads to it.
void RemoveFolder(int parent, const std::string& name, int folder) {
  RemoveEntries(folder);
  if (StillNamed(parent, name, folder)) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

/// A name no other folder of `parent` has yet: the prefix and 16 random
/// hexadecimal digits.
std::string FolderName() {
  unsigned char random[8] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's randomness, the process and a counter still make
    // a name that mkdirat refuses where it is taken.
    static unsigned counter = 0;
    const unsigned values[2] = {static_cast<unsigned>(getpid()), ++counter};
    std::memcpy(random, values, sizeof values);
  }
  std::string name = kFolderPrefix;
  char digits[3];
  for (const unsigned char byte : random) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    name += digits;
  }
  return name;
}

/// Makes a folder of the run's own in `parent`: only this user may enter it
/// (its mode 0700, and no access list that a default one of `parent` would
/// give it), and it is held by an exclusive flock while this run uses it,
/// so that RemoveLeftFolders of another run leaves it alone.
FileOutcome MakeFolder(int parent, std::string& name, FileDescriptor& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = FolderName();
    if (mkdirat(parent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return Failure();
    }
    folder = OpenFolder(parent, name.c_str());
    struct stat st;
    if (!folder.Valid() || fstat(folder.Get(), &st) != 0 || st.st_uid != geteuid()) {
      const FileOutcome failure = Failure();
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      return failure;
    }
    // Another run's RemoveLeftFolders may have taken it between its making
    // and its lock: then a new one is made.
    if (HeldByOther(folder.Get()) || !StillNamed(parent, name, folder.Get())) continue;
    for (const char* list : {"system.posix_acl_default", "system.posix_acl_access"}) {
      if (fremovexattr(folder.Get(), list) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
        const FileOutcome failure = Failure();
        RemoveFolder(parent, name, folder.Get());
        return failure;
      }
    }
    if (fchmod(folder.Get(), 0700) != 0) {
      const FileOutcome failure = Failure();
      RemoveFolder(parent, name, folder.Get());
      return failure;
    }
    return {};
  }
  errno = EEXIST;
  return Failure();
}

/// The copy's name in the run's folder: "photo" and the photo's extension
/// where it is a short one of letters and digits.
std::string CopyName(const std::string& photo) {
  const std::size_t dot = photo.rfind('.');
  std::string extension = dot == std::string::npos || dot == 0 ? std::string() : photo.substr(dot + 1);
  const bool plain = !extension.empty() && extension.size() <= 8 &&
                     extension.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
                         std::string::npos;
  return plain ? "photo." + extension : "photo";
}

/// The names of the extended attributes of the open file `fd`; none where
/// its file system has none.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    list.resize(static_cast<std::size_t>(got));
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t end = list.find('\0', start);
      names.push_back(list.substr(start, end - start));
      start = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
  }
}

/// The value of the extended attribute `name` of `fd`; nothing where it has
/// none.
std::optional<std::string> AttributeValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

/// A photo's private copy (see PhotoCopy), in a folder of the run's own
/// beside the photo.
class PosixPhotoCopy final : public PhotoCopy {
 public:
  PosixPhotoCopy(const LogMessages& messages, FileDescriptor folder, std::string photo_name, OpenedForReading photo,
                 std::string work_name, FileDescriptor work, std::string name, FileDescriptor copy)
      : messages_(messages),
        folder_(std::move(folder)),
        photo_name_(std::move(photo_name)),
        photo_(std::move(photo)),
        work_name_(std::move(work_name)),
        work_(std::move(work)),
        name_(std::move(name)),
        copy_(std::move(copy)) {
    fstat(photo_.file.Get(), &unchanged_);
  }
  PosixPhotoCopy(const PosixPhotoCopy&) = delete;
  PosixPhotoCopy& operator=(const PosixPhotoCopy&) = delete;
  ~PosixPhotoCopy() override {
    if (!placed_) unlinkat(work_.Get(), name_.c_str(), 0);
    RemoveFolder(folder_.Get(), work_name_, work_.Get());
  }

  ProgramFolder Folder() const override { return {work_.Get(), {}}; }
  const std::string& Name() const override { return name_; }

  FileOutcome ReadPhoto(std::string& contents) override {
    if (lseek(photo_.file.Get(), 0, SEEK_SET) != 0) return Failure();
    const FileOutcome read = ReadOpenFile(photo_.file, photo_.st, contents);
    KeepPhotoAccessTime();
    return read;
  }

  FileOutcome ReadCopy(std::string& contents) override {
    // The tool may have written a new file under the copy's name: the copy
    // is what the name holds now, in the folder that only this user enters.
    copy_ = FileDescriptor(openat(work_.Get(), name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!copy_.Valid() || fstat(copy_.Get(), &st) != 0) return Failure();
    if (!S_ISREG(st.st_mode)) return {NotRegularReason(st.st_mode, messages_)};
    return ReadOpenFile(copy_, st, contents);
  }

  FileOutcome KeepAttributes() override {
    const struct stat& photo = photo_.st;
    struct stat copy;
    if (fstat(copy_.Get(), &copy) != 0) return Failure();
    // The owner first: a change of owner clears the set-user-ID bits that
    // the mode then gives back.
    const bool root = geteuid() == 0;
    if ((root && copy.st_uid != photo.st_uid) || copy.st_gid != photo.st_gid) {
      if (fchown(copy_.Get(), root ? photo.st_uid : static_cast<uid_t>(-1), photo.st_gid) != 0) {
        return {Filled(messages_.owner_not_kept, {LastError()})};
      }
    }
    if (const FileOutcome kept = KeepExtendedAttributes(); !kept.ok()) return kept;
    if (fchmod(copy_.Get(), photo.st_mode & 07777) != 0) return {Filled(messages_.mode_not_kept, {LastError()})};
    if (!SetTimes(copy_.Get(), TimesOf(photo))) return {Filled(messages_.times_not_kept, {LastError()})};
    return {};
  }

  FileIdentity CopyIdentity() const override {
    struct stat st;
    return copy_.Valid() && fstat(copy_.Get(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
  }

  /// The copy's descriptor and what it is now, for its flush.
  int CopyDescriptor() const { return copy_.Get(); }
  int FolderDescriptor() const { return folder_.Get(); }

  /// Renames the copy over the photo, where the photo is still as it was
  /// when it was copied; see PutInPlace.
  bool PhotoChanged() const override {
    struct stat now;
    struct stat named;
    return fstat(photo_.file.Get(), &now) != 0 ||
           fstatat(folder_.Get(), photo_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
           named.st_dev != now.st_dev || named.st_ino != now.st_ino || now.st_size != unchanged_.st_size ||
           ToNanoseconds(now.st_mtim) != ToNanoseconds(unchanged_.st_mtim) ||
           ToNanoseconds(now.st_ctim) != ToNanoseconds(unchanged_.st_ctim) || now.st_nlink != unchanged_.st_nlink;
  }

  PlacedCopy Place() {
    // Two runs on one photo: the one that holds the photo's lock puts its
    // copy in place; the other one finds the photo changed once it has.
    if (HeldByOther(photo_.file.Get())) return Changed();
    struct Unlock {
      int fd;
      ~Unlock() { flock(fd, LOCK_UN); }
    } unlock{photo_.file.Get()};
    if (PhotoChanged()) return Changed();
    if (renameat(work_.Get(), name_.c_str(), folder_.Get(), photo_name_.c_str()) != 0) {
      return {{Filled(messages_.copy_not_placed, {LastError()})}, false, false};
    }
    placed_ = true;
    return {{}, false, true};
  }

 private:
  PlacedCopy Changed() const { return {{std::string(messages_.changed_meanwhile)}, true, false}; }

  /// Puts the photo's access time back where reading changed it, and takes
  /// what the photo is then as what it must still be when its copy takes
  /// its place: that change is the run's own.
  void KeepPhotoAccessTime() {
    if (KeepAccessTime(photo_)) fstat(photo_.file.Get(), &unchanged_);
  }

  /// Gives the copy the photo's extended attributes (its access lists with
  /// them), and takes from it those that the photo has not (a default
  /// access list of the folder's).
  FileOutcome KeepExtendedAttributes() {
    std::vector<std::string> photo_names;
    std::vector<std::string> copy_names;
    if (!ListAttributes(photo_.file.Get(), photo_names) || !ListAttributes(copy_.Get(), copy_names)) {
      return {Filled(messages_.attributes_not_read, {LastError()})};
    }
    // ntfs-3g (-o acl) lists no access list, and gives it by its name.
    constexpr char kAccessList[] = "system.posix_acl_access";
    if (std::find(photo_names.begin(), photo_names.end(), kAccessList) == photo_names.end() &&
        AttributeValue(photo_.file.Get(), kAccessList)) {
      photo_names.push_back(kAccessList);
    }
    const std::set<std::string> kept(photo_names.begin(), photo_names.end());
    for (const std::string& name : copy_names) {
      if (kept.count(name) == 0 && fremovexattr(copy_.Get(), name.c_str()) != 0 && errno != ENODATA) {
        return {Filled(messages_.attribute_not_kept, {name, LastError()})};
      }
    }
    for (const std::string& name : photo_names) {
      const std::optional<std::string> value = AttributeValue(photo_.file.Get(), name);
      if (!value) return {Filled(messages_.attribute_not_kept, {name, LastError()})};
      if (AttributeValue(copy_.Get(), name) == value) continue;
      if (fsetxattr(copy_.Get(), name.c_str(), value->data(), value->size(), 0) != 0) {
        return {Filled(messages_.attribute_not_kept, {name, LastError()})};
      }
    }
    return {};
  }

  const LogMessages& messages_;
  /// The photo's folder (a link's target's), its name there, and the photo
  /// as opened when it was copied.
  FileDescriptor folder_;
  std::string photo_name_;
  OpenedForReading photo_;
  /// What the photo is, as it must still be when the copy takes its place.
  struct stat unchanged_ {};
  /// The run's folder beside the photo, held by its lock.
  std::string work_name_;
  FileDescriptor work_;
  std::string name_;
  FileDescriptor copy_;
  bool placed_ = false;
};

/// Removes the folders that interrupted runs of this user left in `parent`
/// (see Files::RemoveLeftFolders).
void RemoveLeftFoldersIn(int parent) {
  FileDescriptor here = OpenFolder(parent, ".");
  if (!here.Valid()) return;
  FileDescriptor listing = OpenFolder(here.Get(), ".");
  DIR* dir = listing.Valid() ? fdopendir(listing.Get()) : nullptr;
  if (dir == nullptr) return;
  static_cast<void>(listing.Release());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsFolderName(name) && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  for (const std::string& name : names) {
    // Only a folder that this user's run made and let go: this user's, and
    // held by no live run.
    FileDescriptor folder = OpenFolder(here.Get(), name.c_str());
    struct stat st;
    if (!folder.Valid() || fstat(folder.Get(), &st) != 0 || st.st_uid != geteuid() || !LockFile(folder.Get())) {
      continue;
    }
    // A file system that keeps no modes (exFAT and NTFS through FUSE) shows
    // every folder open to all: the folder is taken back for its owner
    // first, where that holds; what it holds is removed, never read.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) static_cast<void>(fchmod(folder.Get(), 0700));
    RemoveFolder(here.Get(), name, folder.Get());
  }
}

}  // namespace

std::unique_ptr<PhotoCopy> SystemFiles::CopyPhoto(const std::string& name, const PhotoFile& file,
                                                  FileOutcome& outcome) {
  // Each step by handle: the photo's folder, the photo in it, the run's
  // folder beside it, and the copy in that.
  LinkTarget target;
  if (file.through_link) {
    outcome = FollowLinks(AT_FDCWD, name, target, messages_);
    if (!outcome.ok()) return nullptr;
  } else {
    target.name = name;
  }
  FileDescriptor folder = OpenFolder(file.through_link ? target.folder.Get() : AT_FDCWD, ".");
  if (!folder.Valid()) {
    outcome = Failure();
    return nullptr;
  }
  // A link's target lies in a folder that no walk may enter: what an
  // interrupted run left there goes before a new copy is made there.
  if (file.through_link) RemoveLeftFoldersIn(folder.Get());
  OpenedForReading photo;
  outcome = OpenForReading(folder.Get(), target.name.c_str(), O_NOFOLLOW, messages_, photo);
  if (!outcome.ok()) return nullptr;
  if (IdentityOf(photo.st) != file.identity) {
    outcome = {std::string(messages_.replaced_by_other_file)};
    return nullptr;
  }
  std::string work_name;
  FileDescriptor work;
  outcome = MakeFolder(folder.Get(), work_name, work);
  if (!outcome.ok()) return nullptr;
  const std::string copy_name = CopyName(target.name);
  FileDescriptor copy(openat(work.Get(), copy_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool copied = false;
#ifdef FICLONE
  copied = copy.Valid() && ioctl(copy.Get(), FICLONE, photo.file.Get()) == 0;
#endif
  if (!copy.Valid() || (!copied && !CopyContents(photo.file.Get(), copy.Get()))) {
    outcome = Failure();
    KeepAccessTime(photo);
    RemoveFolder(folder.Get(), work_name, work.Get());
    return nullptr;
  }
  KeepAccessTime(photo);
  return std::make_unique<PosixPhotoCopy>(messages_, std::move(folder), std::move(target.name), std::move(photo),
                                          std::move(work_name), std::move(work), copy_name, std::move(copy));
}

std::vector<PlacedCopy> SystemFiles::PutInPlace(const std::vector<PhotoCopy*>& copies) {
  std::vector<PlacedCopy> placed(copies.size());
  std::vector<PosixPhotoCopy*> posix;
  for (PhotoCopy* copy : copies) posix.push_back(static_cast<PosixPhotoCopy*>(copy));

  // The copies' bytes first. A large copy is flushed by itself, so that its
  // flush waits for its own bytes only, not for all else written to the file
  // system meanwhile (the next photos' copies, another program's files).
  // Small ones share one flush of their file system (Linux), which costs
  // less than one flush each: each flush also has the disk empty its cache,
  // which takes longer than writing a small file's bytes.
  std::map<dev_t, std::vector<std::size_t>> small;
  std::vector<std::size_t> large;
  for (std::size_t i = 0; i < posix.size(); ++i) {
    struct stat st;
    if (fstat(posix[i]->CopyDescriptor(), &st) != 0) {
      placed[i].outcome = Failure();
      continue;
    }
#ifdef __linux__
    if (st.st_size < kLargeFile) {
      small[st.st_dev].push_back(i);
      continue;
    }
    // Only a start, so that the large copies' bytes go to the disk together
    // and each fsync below waits for what is left of its own.
    sync_file_range(posix[i]->CopyDescriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    large.push_back(i);
  }
  for (const std::size_t i : large) {
    if (fsync(posix[i]->CopyDescriptor()) != 0) placed[i].outcome = Failure();
  }
#ifdef __linux__
  for (const auto& file_system : small) {
    const std::vector<std::size_t>& shared = file_system.second;
    if (syncfs(posix[shared.front()]->CopyDescriptor()) == 0) continue;
    const FileOutcome failure = Failure();
    for (const std::size_t i : shared) placed[i].outcome = failure;
  }
#endif

  // Then each rename, and the folders' new entries.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> folders;
  for (std::size_t i = 0; i < posix.size(); ++i) {
    if (!placed[i].outcome.ok()) continue;
    placed[i] = posix[i]->Place();
    struct stat st;
    if (placed[i].outcome.ok() && fstat(posix[i]->FolderDescriptor(), &st) == 0) {
      folders[{st.st_dev, st.st_ino}].push_back(i);
    }
  }
  for (const auto& folder : folders) {
    const std::vector<std::size_t>& renamed = folder.second;
    if (fsync(posix[renamed.front()]->FolderDescriptor()) == 0) continue;
    const FileOutcome failure{Filled(messages_.placed_not_flushed, {LastError()})};
    for (const std::size_t i : renamed) placed[i] = {failure, false, true};
  }
  return placed;
}

void SystemFiles::RemoveLeftFolders() { RemoveLeftFoldersIn(AT_FDCWD); }

}  // namespace mirelta
