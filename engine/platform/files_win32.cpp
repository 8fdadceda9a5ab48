// Win32 implementation of the files a run reads and writes.

#include "engine/platform/system_files.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "engine/log/log_messages.h"
#include "engine/platform/common_win32.h"

namespace mirelta {
namespace {

/// What every file operation shares: the others may read, write, rename
/// and remove a file while it is open here, as they may a photo.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// How much of a file one read or write moves.
constexpr DWORD kCopyChunk = 1 << 20;

/// A failed file operation with the system's reason for the last error.
FileOutcome Failure() {
  const DWORD code = GetLastError();
  return {SystemMessage(code), code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL};
}

/// Opens the existing file `name` of the current directory, following a
/// link to where it leads.
Handle OpenExisting(const std::string& name, DWORD access) {
  return Handle(CreateFileW(SystemPath(name).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// The creation, access and write times of an open file, and writing them.
bool ReadTimes(HANDLE file, FileTimes& times) {
  FILETIME creation, access, modification;
  if (!GetFileTime(file, &creation, &access, &modification)) return false;
  times = {Ticks(access), Ticks(modification), Ticks(creation)};
  return true;
}

bool WriteTimes(HANDLE file, const FileTimes& times) {
  const FILETIME creation = FileTimeOf(times.creation);
  const FILETIME access = FileTimeOf(times.access);
  const FILETIME modification = FileTimeOf(times.modification);
  return SetFileTime(file, &creation, &access, &modification) != FALSE;
}

/// Writes all of `size` bytes at the file's position.
bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kCopyChunk));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

/// Copies what is left of `from`, from its position, to `to`.
bool CopyContents(HANDLE from, HANDLE to) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    DWORD size = 0;
    if (!ReadFile(from, buffer.data(), kCopyChunk, &size, nullptr)) return false;
    if (size == 0) return true;
    if (!WriteAll(to, buffer.data(), size)) return false;
  }
}

/// Whether the open `file` is a regular file: on a disk, no directory.
bool IsRegular(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/// Why the open `file` is not read as a photo: a directory, or a device.
std::string NotRegularReason(HANDLE file, const LogMessages& messages) {
  return std::string(GetFileType(file) == FILE_TYPE_DISK ? messages.not_regular_directory
                                                         : messages.not_regular_device);
}

/// Opens the regular file `name` of the current directory for reading,
/// following a link. (Reading changes a file's last access time only where
/// NTFS keeps it, at most once an hour.)
/// With `times`, reads its times first, before anything else is asked of
/// it: under Wine, the questions that follow change its access time.
Handle OpenForReading(const std::string& name, DWORD flags, const LogMessages& messages, FileOutcome& outcome,
                      FileTimes* times = nullptr) {
  Handle file(CreateFileW(SystemPath(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.Valid() || (times != nullptr && !ReadTimes(file.Get(), *times))) {
    outcome = Failure();
    file.Reset();
  } else if (!IsRegular(file.Get())) {
    outcome = {NotRegularReason(file.Get(), messages)};
    file.Reset();
  }
  return file;
}

/// How a run holds a backup it made: others may read it, and nobody may
/// rename or remove it meanwhile, as the handle shares no deletion. A left
/// one is held so too while a run deals with it, by a handle that may remove
/// it (kTakeAccess): a handle that another run holds makes that open fail.
constexpr DWORD kHoldAccess = GENERIC_WRITE;
constexpr DWORD kTakeAccess = GENERIC_READ | DELETE;
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// Whether the open file `file` (opened with READ_CONTROL) has one of `own`
/// as its owner.
bool OwnedBy(HANDLE file, const OwnSids& own) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool owned = own.Owns(owner);
  LocalFree(descriptor);
  return owned;
}

/// A file under a backup's name; see LeftFile. Held by a handle that shares
/// no deletion, which also tells whether another run holds it.
class Win32LeftFile : public LeftFile {
 public:
  Win32LeftFile(const std::string& name, const OwnSids& own, const LogMessages& messages) : messages_(messages) {
    const std::wstring path = SystemPath(name);
    const Handle look(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!look.Valid()) {
      error_ = LastErrorMessage();
      return;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(look.Get(), &information)) {
      error_ = LastErrorMessage();
      return;
    }
    link_ = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    regular_ = !link_ && IsRegular(look.Get());
    links_ = information.nNumberOfLinks;
    identity_ = IdentityOf(look.Get()).value_or(FileIdentity{});
    owned_ = OwnedBy(look.Get(), own);
    if (!regular_ || !owned_) return;
    held_ = Handle(CreateFileW(path.c_str(), kTakeAccess, kHoldShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held_.Valid()) {
      held_elsewhere_ = GetLastError() == ERROR_SHARING_VIOLATION;
      if (!held_elsewhere_) error_ = LastErrorMessage();
    } else if (IdentityOf(held_.Get()) != identity_) {
      held_.Reset();
      error_ = messages_.replaced_meanwhile;
    }
  }

  /// Why it could not be looked at; empty where it was.
  const std::string& Error() const { return error_; }

  bool Regular() const override { return regular_; }
  bool Link() const override { return link_; }
  bool OwnedByUser() const override { return owned_; }
  bool OpenToOthers() const override { return false; }
  std::uint64_t Links() const override { return links_; }
  bool HeldByLiveRun() const override { return held_elsewhere_; }
  FileIdentity Identity() const override { return identity_; }

  FileOutcome Read(std::string& contents, FileTimes& times) override {
    if (!held_.Valid()) return {error_.empty() ? std::string(messages_.not_held) : error_};
    LARGE_INTEGER size;
    const LARGE_INTEGER start{};
    if (!ReadTimes(held_.Get(), times) || !GetFileSizeEx(held_.Get(), &size) ||
        !SetFilePointerEx(held_.Get(), start, nullptr, FILE_BEGIN)) {
      return Failure();
    }
    contents.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < contents.size()) {
      DWORD read = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, kCopyChunk));
      if (!ReadFile(held_.Get(), contents.data() + done, wanted, &read, nullptr)) return Failure();
      if (read == 0) break;
      done += read;
    }
    contents.resize(done);
    return {};
  }

  // Removed through the handle that holds it: this very file, whatever its
  // name leads to by now. The hidden attribute does not stand in the way,
  // and a read-only one is taken off first.
  FileOutcome Remove() override {
    if (!held_.Valid()) return {error_.empty() ? std::string(messages_.not_held) : error_};
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(held_.Get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
      SetFileInformationByHandle(held_.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(held_.Get(), FileDispositionInfo, &disposition, sizeof disposition)) {
      return Failure();
    }
    held_.Reset();
    return {};
  }

 private:
  const LogMessages& messages_;
  std::string error_;
  bool link_ = false;
  bool regular_ = false;
  bool owned_ = false;
  bool held_elsewhere_ = false;
  std::uint64_t links_ = 0;
  FileIdentity identity_;
  Handle held_;
};

/// Reads `file` from where it stands to its end into `contents`.
FileOutcome ReadToEnd(HANDLE file, std::string& contents) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return Failure();
  // The size is where reading starts; a file that grows meanwhile is read
  // to its end all the same.
  contents.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == contents.size()) contents.resize(done + kCopyChunk);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, kCopyChunk));
    DWORD read = 0;
    if (!ReadFile(file, contents.data() + done, wanted, &read, nullptr)) return Failure();
    if (read == 0) break;
    done += read;
  }
  contents.resize(done);
  return {};
}

/// A journal through its handle, which appends only, and shares no writing.
class Win32JournalFile : public JournalFile {
 public:
  explicit Win32JournalFile(Handle file) : file_(std::move(file)) {}

  FileOutcome Read(std::string& contents) override {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) return Failure();
    return ReadToEnd(file_.Get(), contents);
  }

  FileOutcome Append(const std::string& bytes) override {
    if (!WriteAll(file_.Get(), bytes.data(), bytes.size()) || !FlushFileBuffers(file_.Get())) return Failure();
    return {};
  }

 private:
  Handle file_;
};

}  // namespace

SystemFiles::SystemFiles(const LogMessages& messages) : messages_(messages) {}

std::optional<FileIdentity> SystemFiles::IdentifyFile(const std::string& name) const {
  return IdentityOfPath(name);
}

FileOutcome SystemFiles::InspectPhoto(const std::string& name, PhotoFile& file) const {
  const std::wstring path = SystemPath(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failure();
  file.through_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const Handle opened(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.Valid()) return Failure();
  if (!IsRegular(opened.Get())) return {NotRegularReason(opened.Get(), messages_)};
  // A file system that gives its files no id (some network shares) gives
  // each the same empty identity: no tie to a file can be made there.
  file.identity = IdentityOf(opened.Get()).value_or(FileIdentity{});
  return {};
}

std::unique_ptr<LeftFile> SystemFiles::OpenLeftFile(const std::string& name, std::string& error) {
  auto file = std::make_unique<Win32LeftFile>(name, own_sids_, messages_);
  if (!file->Error().empty() && !file->Link() && !file->Regular()) {
    error = file->Error();
    return nullptr;
  }
  return file;
}

// No clone on Windows: a plain copy of the bytes, without the original's
// streams and attributes (CopyFileW would copy them), hidden by attribute.
// Its access list is the one the directory gives new files, not one for
// its owner alone. It stays open, sharing no deletion, so that another
// run finds it in use, until it is removed or let go.
FileOutcome SystemFiles::CopyToNewFile(const std::string& original, const std::string& copy,
                                       const FileIdentity& identity) {
  FileOutcome opened;
  FileTimes times;
  const Handle from = OpenForReading(original, FILE_ATTRIBUTE_NORMAL, messages_, opened, &times);
  if (!opened.ok()) return opened;
  if (IdentityOf(from.Get()).value_or(FileIdentity{}) != identity) {
    return {std::string(messages_.replaced_by_other_file)};
  }
  const std::wstring copy_path = SystemPath(copy);
  Handle to(CreateFileW(copy_path.c_str(), kHoldAccess, kHoldShare, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!to.Valid()) return Failure();
  const std::optional<FileIdentity> made = IdentityOf(to.Get());
  if (made && CopyContents(from.Get(), to.Get()) && WriteTimes(to.Get(), times) && to.Close()) {
    // Held again once its bytes and times are written (the handle that
    // wrote them is closed, which says whether they all reached the file);
    // where another run took it meanwhile, this run's rename fails.
    Handle held(CreateFileW(copy_path.c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING, 0, nullptr));
    if (held.Valid() && IdentityOf(held.Get()) == made) {
      const std::lock_guard<std::mutex> lock(held_mutex_);
      held_[Key(*made)] = std::move(held);
    }
    return {};
  }
  const FileOutcome failure = Failure();
  to.Reset();
  DeleteFileW(copy_path.c_str());
  return failure;
}

void SystemFiles::ReleaseFile(const std::string& name) {
  if (const std::optional<FileIdentity> identity = IdentityOfLink(name)) {
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held_.erase(Key(*identity));
  }
}

// Each file's data and its own record (its size, its times) are flushed
// by its handle. A directory's entries cannot be: that needs a handle of
// the whole volume, which only an administrator gets. So the names are
// left to the file system (NTFS journals them) and to RenameFile, which
// asks for its rename to be written through: a backup's name says it is
// whole only after its bytes were flushed here, and a name lost in a power
// cut leaves at most a copy that the next run does not use. Touches
// nothing of the platform object, so it may run on any thread.
FileOutcome SystemFiles::FlushFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Handle file = OpenExisting(name, GENERIC_WRITE);
    if (!file.Valid() || !FlushFileBuffers(file.Get())) return Failure();
  }
  return {};
}

// A backup this run holds is let go for its rename (which needs a handle
// that may delete it) and held again under its new name, where that is
// still the same file: else another run took it meanwhile.
FileOutcome SystemFiles::RenameFile(const std::string& from, const std::string& to) {
  const std::optional<FileIdentity> identity = IdentityOfLink(from);
  bool held = false;
  if (identity) {
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held = held_.erase(Key(*identity)) != 0;
  }
  if (!MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return Failure();
  if (!held) return {};
  Handle again(CreateFileW(SystemPath(to).c_str(), kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!again.Valid()) return Failure();
  if (IdentityOf(again.Get()) != identity) return {std::string(messages_.taken_by_other_run)};
  const std::lock_guard<std::mutex> lock(held_mutex_);
  held_[Key(*identity)] = std::move(again);
  return {};
}

// A read-only file is not removed by the system; the hidden attribute of a
// backup does not stand in the way.
FileOutcome SystemFiles::RemoveFile(const std::string& name) {
  if (const std::optional<FileIdentity> identity = IdentityOfLink(name)) {
    const std::lock_guard<std::mutex> lock(held_mutex_);
    held_.erase(Key(*identity));
  }
  const std::wstring path = SystemPath(name);
  if (DeleteFileW(path.c_str())) return {};
  const FileOutcome failure = Failure();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return failure;
  if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ||
      !DeleteFileW(path.c_str())) {
    return Failure();
  }
  return {};
}

FileOutcome SystemFiles::ReadWholeFile(const std::string& name, std::string& contents) const {
  FileOutcome opened;
  const Handle file = OpenForReading(name, FILE_ATTRIBUTE_NORMAL, messages_, opened);
  if (!opened.ok()) return opened;
  return ReadToEnd(file.Get(), contents);
}

FileOutcome SystemFiles::ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                                       std::string& contents) const {
  FileOutcome outcome;
  const Handle file = OpenForReading(name, FILE_ATTRIBUTE_NORMAL, messages_, outcome);
  if (!outcome.ok()) return outcome;
  ReadFileStartWith(wanted, contents, [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, static_cast<DWORD>(size), &read, nullptr)) {
      outcome = Failure();
      return std::nullopt;
    }
    return read;
  });
  return outcome;
}

FileOutcome SystemFiles::ReadFileTimes(const std::string& name, FileTimes& times) const {
  const Handle file = OpenExisting(name, FILE_READ_ATTRIBUTES);
  if (!file.Valid() || !ReadTimes(file.Get(), times)) return Failure();
  return {};
}

// The photo itself is opened, never a new file put in its place: it keeps
// its file id, its hard links, its access list and its alternate streams.
// Only the very file that was backed up is written: a link (a reparse
// point) put in its place, or another file, is not written through.
FileOutcome SystemFiles::RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                                     const PhotoFile& photo) {
  Handle file(CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                          OPEN_EXISTING, photo.through_link ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.Valid()) return Failure();
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file.Get(), &information)) return Failure();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {std::string(messages_.name_now_link)};
  }
  if (!IsRegular(file.Get()) || IdentityOf(file.Get()).value_or(FileIdentity{}) != photo.identity) {
    return {std::string(messages_.name_leads_to_other_than_backed_up)};
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(contents.size());
  if (!file.Valid() || !WriteAll(file.Get(), contents.data(), contents.size()) ||
      !SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get()) ||
      !WriteTimes(file.Get(), times) || !FlushFileBuffers(file.Get()) || !file.Close()) {
    return Failure();
  }
  return {};
}

std::string SystemFiles::FullPath(const std::string& path) const { return ResolvedPath(path); }

std::unique_ptr<JournalFile> SystemFiles::OpenJournal(const std::string& path, bool writing, std::string& error) {
  // A link is never followed: the name itself is opened. Others may read
  // it, and rename or remove it (as a run's journal is renamed once undone),
  // but write it only through this handle.
  const DWORD access = GENERIC_READ | READ_CONTROL | (writing ? FILE_APPEND_DATA : 0);
  Handle file(CreateFileW(LongForm(Widened(path)).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          writing ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &information)) {
    error = LastErrorMessage();
    return nullptr;
  }
  const bool owned = OwnedBy(file.Get(), own_sids_);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) error = messages_.not_ours_link;
  else if (!IsRegular(file.Get())) error = messages_.not_ours_not_regular;
  else if (!owned) error = messages_.not_ours_other_user;
  if (!error.empty()) return nullptr;
  return std::make_unique<Win32JournalFile>(std::move(file));
}

std::optional<FileIdentity> SystemFiles::IdentityOfLink(const std::string& name) {
  const Handle file(CreateFileW(SystemPath(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return std::nullopt;
  return IdentityOf(file.Get());
}

}  // namespace mirelta
