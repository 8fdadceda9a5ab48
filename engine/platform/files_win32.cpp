// Win32 implementation of the files a run reads and writes (the photos'
// private copies: photo_copy_win32.cpp).

#include "engine/platform/system_files.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/log/log_messages.h"
#include "engine/platform/common_win32.h"
#include "engine/platform/handle_win32.h"

namespace mirelta {
namespace {

/// Why the open `file` is not read as a photo: a directory, or a device.
std::string NotRegularReason(HANDLE file, const LogMessages& messages) {
  return std::string(GetFileType(file) == FILE_TYPE_DISK ? messages.not_regular_directory
                                                         : messages.not_regular_device);
}

/// Opens the regular file `name` of the current directory for reading,
/// following a link. (Reading changes a file's last access time only where
/// NTFS keeps it, at most once an hour.)
Handle OpenForReading(const std::string& name, const LogMessages& messages, FileOutcome& outcome) {
  Handle file(CreateFileW(SystemPath(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    outcome = LastErrorOutcome();
  } else if (!IsRegular(file.Get())) {
    outcome = {NotRegularReason(file.Get(), messages)};
    file.Reset();
  }
  return file;
}

/// A journal through its handle, which appends only, and shares no writing.
class Win32JournalFile : public JournalFile {
 public:
  explicit Win32JournalFile(Handle file) : file_(std::move(file)) {}

  FileOutcome Read(std::string& contents) override {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) return LastErrorOutcome();
    return ReadToEnd(file_.Get(), contents);
  }

  FileOutcome Append(const std::string& bytes) override {
    if (!WriteAll(file_.Get(), bytes.data(), bytes.size()) || !FlushFileBuffers(file_.Get())) {
      return LastErrorOutcome();
    }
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
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorOutcome();
  file.through_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const Handle opened(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.Valid()) return LastErrorOutcome();
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(opened.Get(), &information)) return LastErrorOutcome();
  if (!IsRegular(opened.Get())) return {NotRegularReason(opened.Get(), messages_)};
  file.names = information.nNumberOfLinks;
  file.read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A file system that gives its files no id (some network shares) gives
  // each the same empty identity: no tie to a file can be made there.
  file.identity = IdentityOf(opened.Get()).value_or(FileIdentity{});
  return {};
}

FileOutcome SystemFiles::RenameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return LastErrorOutcome();
  }
  return {};
}

// A read-only file is not removed by the system: its attribute is taken
// off first.
FileOutcome SystemFiles::RemoveFile(const std::string& name) {
  const std::wstring path = SystemPath(name);
  if (DeleteFileW(path.c_str())) return {};
  const FileOutcome failure = LastErrorOutcome();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return failure;
  if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ||
      !DeleteFileW(path.c_str())) {
    return LastErrorOutcome();
  }
  return {};
}

FileOutcome SystemFiles::ReadWholeFile(const std::string& name, std::string& contents) const {
  FileOutcome opened;
  const Handle file = OpenForReading(name, messages_, opened);
  if (!opened.ok()) return opened;
  return ReadToEnd(file.Get(), contents);
}

FileOutcome SystemFiles::ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                                       std::string& contents) const {
  FileOutcome outcome;
  const Handle file = OpenForReading(name, messages_, outcome);
  if (!outcome.ok()) return outcome;
  ReadFileStartWith(wanted, contents, [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, static_cast<DWORD>(size), &read, nullptr)) {
      outcome = LastErrorOutcome();
      return std::nullopt;
    }
    return read;
  });
  return outcome;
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

}  // namespace mirelta
