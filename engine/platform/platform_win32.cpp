// Win32 implementation of the engine's platform operations, over the wide
// ("W") system calls: names are UTF-8 in the engine and UTF-16 at the
// system, so that a name of 255 UTF-16 characters comes through whole
// whatever the code page.
// Programs are started with their output in an overlapped named pipe, so
// that one wait takes in both their outputs and their processes' ends.

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/platform/local_offset.h"
#include "engine/log/log_messages.h"
#include "engine/log/log_text.h"
#include "engine/platform/platform.h"
#include "engine/platform/windows_command_line.h"

namespace mirelta {
namespace {

/// A kernel handle that is closed with its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr; }
  void Reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }
  /// Closes the handle now; false where closing fails (the last error says
  /// why).
  bool Close() {
    const HANDLE handle = std::exchange(handle_, nullptr);
    return handle == nullptr || CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_ = nullptr;
};

/// UTF-8 text as the system's UTF-16.
std::wstring Widened(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

/// The system's UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD).
std::string Narrowed(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

/// The system's words for the error `code`, as one line without the full
/// stop and line break that its texts end in.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrowed({text, length}) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && std::string_view(".\r\n \t").find(message.back()) != std::string_view::npos) {
    message.pop_back();
  }
  return message;
}

std::string LastErrorMessage() { return SystemMessage(GetLastError()); }

/// A Windows path as the progress log shows it: each name on it escaped as
/// EscapedForLog escapes names, the backslashes between them kept (no name
/// can hold one).
std::string PathForLog(std::string_view path) {
  std::string shown;
  for (std::size_t start = 0;;) {
    const std::size_t separator = path.find('\\', start);
    shown += EscapedForLog(path.substr(start, separator - start));
    if (separator == std::string_view::npos) return shown;
    shown.push_back('\\');
    start = separator + 1;
  }
}

/// The current directory's full path, as the system spells it.
std::wstring CurrentDirectoryWide() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return std::wstring();
    // Too small a buffer: the length returned counts the terminating null.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

std::string CurrentDirectoryPath() { return Narrowed(CurrentDirectoryWide()); }

/// The longest full path, with its separator at the end, that the system
/// takes as a current directory for starting a program, and the ordinary
/// path rules take at all.
constexpr std::size_t kLongestOrdinaryPath = MAX_PATH - 1;

/// A full path in the form that lifts the ordinary length limit (\\?\).
std::wstring LongForm(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

/// The name `name` of the current directory as the system is given it:
/// as it is, or where its full path is too long for the ordinary path
/// rules, that full path in its long form.
std::wstring SystemPath(const std::string& name) {
  const std::wstring wide = Widened(name);
  std::wstring full = CurrentDirectoryWide();
  if (full.size() + 1 + wide.size() <= kLongestOrdinaryPath) return wide;
  if (!full.empty() && full.back() != L'\\') full.push_back(L'\\');
  return LongForm(full + wide);
}

class Win32Listing : public DirectoryListing {
 public:
  /// A listing from a search and its first entry; without a search
  /// (INVALID_HANDLE_VALUE), an empty one.
  Win32Listing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
  Win32Listing(const Win32Listing&) = delete;
  Win32Listing& operator=(const Win32Listing&) = delete;
  ~Win32Listing() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }

  bool Next() override {
    if (find_ == INVALID_HANDLE_VALUE) return false;
    // FindFirstFileW has fetched the first entry already.
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileW(find_, &data_)) {
      if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) error_ = SystemMessage(error);
      return false;
    }
    name_ = Narrowed(data_.cFileName);
    return true;
  }

  const std::string& Name() const override { return name_; }

  bool IsDirectory() override {
    // A link is followed to where it leads; any other entry is what the
    // listing says, also one that the system's path rules cannot reach (a
    // name ending in a dot), which the walk then reports.
    DWORD attributes = data_.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      attributes = GetFileAttributesW(SystemPath(name_).c_str());
    }
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool IsHiddenOrSystem() const override {
    return (data_.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  }

  std::string Error() const override { return error_; }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool first_pending_ = true;
  std::string name_;
  std::string error_;
};

/// The identity of the open file `file`: its volume's serial number and its
/// 128-bit id (FILE_ID_INFO), or where the system does not give those, the
/// 32-bit serial and the 64-bit file index. Nothing where the id is 0, as
/// some network file systems give every file: such an id tells nothing.
std::optional<FileIdentity> IdentityOf(HANDLE file) {
  FILE_ID_INFO id_info;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id_info, sizeof id_info)) {
    FileIdentity identity{id_info.VolumeSerialNumber, 0, 0};
    static_assert(sizeof id_info.FileId.Identifier == 2 * sizeof identity.id_low);
    std::memcpy(&identity.id_low, id_info.FileId.Identifier, sizeof identity.id_low);
    std::memcpy(&identity.id_high, id_info.FileId.Identifier + sizeof identity.id_low, sizeof identity.id_high);
    if (identity.id_high != 0 || identity.id_low != 0) return identity;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  const std::uint64_t index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  if (index == 0) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, 0, index};
}

/// The identity of the file or directory that `path` leads to, following
/// links.
std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  const Handle file(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return std::nullopt;
  return IdentityOf(file.Get());
}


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

/// FILETIME as the 100-nanosecond ticks that FileTimes holds, and back.
std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t ticks) {
  const auto bits = static_cast<std::uint64_t>(ticks);
  return {static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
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

/// The security identifiers that this process's new files get as their
/// owner: its user, and the owner its token names (the Administrators
/// group, for an elevated administrator).
class OwnSids {
 public:
  OwnSids() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = Query(token, TokenUser);
    owner_ = Query(token, TokenOwner);
    CloseHandle(token);
  }
  bool Owns(PSID owner) const {
    const auto matches = [&](const std::vector<char>& buffer, bool is_user) {
      if (buffer.empty()) return false;
      PSID sid = is_user ? reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid
                         : reinterpret_cast<const TOKEN_OWNER*>(buffer.data())->Owner;
      return EqualSid(sid, owner) != FALSE;
    };
    return owner != nullptr && (matches(user_, true) || matches(owner_, false));
  }

 private:
  static std::vector<char> Query(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
    return buffer;
  }
  std::vector<char> user_;
  std::vector<char> owner_;
};

/// How a run holds a backup it made: others may read it, and nobody may
/// rename or remove it meanwhile, as the handle shares no deletion. A left
/// one is held so too while a run deals with it, by a handle that may remove
/// it (kTakeAccess): a handle that another run holds makes that open fail.
constexpr DWORD kHoldAccess = GENERIC_WRITE;
constexpr DWORD kTakeAccess = GENERIC_READ | DELETE;
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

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
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(look.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) == ERROR_SUCCESS) {
      owned_ = own.Owns(owner);
      LocalFree(descriptor);
    }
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

/// The full path that `path` names, resolved against the current directory.
std::string ResolvedPath(const std::string& path) {
  const std::wstring wide = Widened(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return Narrowed(full);
    }
    full.resize(length);
  }
}

/// The running executable's directory, with its separator at the end: cut
/// after the last backslash or colon of the executable's full path.
std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\:");
  return separator == std::wstring::npos ? std::string() : Narrowed(path.substr(0, separator + 1));
}

/// A name of the current directory's own entries, which ".." leaves again.
bool IsBareName(const std::string& path) {
  return path != "." && path != ".." && path.find_first_of("\\/:") == std::string::npos;
}

/// The exit code for a program that cannot be started, as on POSIX.
constexpr std::uint32_t kCannotStart = 127;

/// The attribute list of an extended start-up record that names the only
/// handles a child inherits.
class InheritedHandleList {
 public:
  explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;
  ~InheritedHandleList() {
    if (initialized_) {
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }

  /// Null where the system could not build the list.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

/// The reading end of a child's output: a named pipe of its own, read by
/// overlapped reads, so that one wait takes in the outputs and the ends of
/// all programs without a thread. The first kMaxProgramOutput bytes are
/// kept, the rest read and dropped. A read under way writes into the
/// object's buffer and record, so the object never moves and waits for its
/// read to end before it goes.
class OutputPipe {
 public:
  /// A new pipe, with `child_end` set to its inheritable writing end; null
  /// where the system cannot make one.
  static std::unique_ptr<OutputPipe> Create(Handle& child_end);

  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() { StopReading(); }

  /// Takes in the reads that have completed, at most `most` of them, and
  /// leaves the next read under way; never waits.
  void Read(int most);

  /// For a child that has ended: takes in what it wrote, which lies in the
  /// pipe by now, and stops reading. What a program it left behind writes
  /// later is not waited for.
  void Finish();

  /// Whether nothing more can come: every writing end is closed.
  bool Ended() const { return ended_; }

  /// Signalled once the read under way has completed.
  HANDLE ReadCompleted() const { return event_.Get(); }

  std::string TakeOutput() { return std::move(output_); }

 private:
  OutputPipe() = default;

  /// Starts a read unless one is under way or the output has ended.
  void StartRead();
  /// Takes in the read under way if it has completed; false if it has not
  /// (or the output has ended).
  bool TakeCompletedRead();
  /// Cancels the read under way and waits for its end; a read that
  /// completed first is taken in.
  void StopReading();
  void Keep(DWORD size);

  /// What the system keeps of the output ahead of the reads.
  static constexpr DWORD kPipeBuffer = 64 * 1024;

  Handle pipe_;
  Handle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool ended_ = false;
  std::vector<char> buffer_ = std::vector<char>(kPipeBuffer);
  std::string output_;
};

std::unique_ptr<OutputPipe> OutputPipe::Create(Handle& child_end) {
  static std::atomic<unsigned long> pipes_made{0};
  wchar_t name[80];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\mirelta-%lu-%lu",
                static_cast<unsigned long>(GetCurrentProcessId()), ++pipes_made);
  std::unique_ptr<OutputPipe> pipe(new OutputPipe);
  pipe->pipe_ = Handle(CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBuffer, 0, nullptr));
  pipe->event_ = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe->pipe_.Valid() || !pipe->event_.Valid()) return nullptr;
  pipe->overlapped_.hEvent = pipe->event_.Get();
  // The child writes synchronously; opening the writing end connects it.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  child_end = Handle(
      CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!child_end.Valid()) return nullptr;
  return pipe;
}

void OutputPipe::StartRead() {
  if (pending_ || ended_) return;
  if (!ReadFile(pipe_.Get(), buffer_.data(), kPipeBuffer, nullptr, &overlapped_) &&
      GetLastError() != ERROR_IO_PENDING) {
    ended_ = true;  // ERROR_BROKEN_PIPE: every writing end is closed
    return;
  }
  pending_ = true;
}

bool OutputPipe::TakeCompletedRead() {
  if (!pending_) return false;
  DWORD size = 0;
  if (!GetOverlappedResult(pipe_.Get(), &overlapped_, &size, FALSE)) {
    if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
    pending_ = false;
    ended_ = true;
    return false;
  }
  pending_ = false;
  // A read of 0 bytes took in an empty write: the output goes on.
  Keep(size);
  return true;
}

void OutputPipe::Read(int most) {
  StartRead();
  for (int reads = 0; reads < most && TakeCompletedRead(); ++reads) StartRead();
}

void OutputPipe::Finish() {
  // A pending read takes what comes at once: data that still lies in the
  // pipe while one is under way is about to complete it. The number of
  // rounds is bounded, as a program left behind may write on and on.
  for (int round = 0; round < 64 && !ended_; ++round) {
    Read(64);
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe_.Get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) break;
    WaitForSingleObject(event_.Get(), 1);
  }
  StopReading();
}

void OutputPipe::StopReading() {
  if (pending_) {
    CancelIoEx(pipe_.Get(), &overlapped_);
    DWORD size = 0;
    if (GetOverlappedResult(pipe_.Get(), &overlapped_, &size, TRUE)) Keep(size);
    pending_ = false;
  }
  ended_ = true;
}

void OutputPipe::Keep(DWORD size) {
  const std::size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, output_.size());
  output_.append(buffer_.data(), std::min<std::size_t>(room, size));
}

/// A started child: its process, and the reading end of the pipe that
/// carries its standard output and error.
struct StartedChild {
  Handle process;
  std::unique_ptr<OutputPipe> output;
};

/// Starts `command_line` in the current directory with the environment of
/// this process, its standard input from NUL and its output and errors into
/// one pipe; nothing when it cannot be started. The child gets a console of
/// its own that is never shown, so that no window flashes up and no Ctrl-C
/// at the host's console reaches it; it inherits its two standard handles
/// and nothing else.
std::optional<StartedChild> StartChild(const std::string& command_line) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
  Handle child_output;
  std::unique_ptr<OutputPipe> output = OutputPipe::Create(child_output);
  if (!input.Valid() || !output) return std::nullopt;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = child_output.Get();
  startup.StartupInfo.hStdError = child_output.Get();
  DWORD flags = CREATE_NO_WINDOW;
  const InheritedHandleList inherited({input.Get(), child_output.Get()});
  if (inherited.Get() != nullptr) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited.Get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  std::wstring wide_command_line = Widened(command_line);
  // Never tried again: a start that reported a failure may still have made
  // a process (Wine, under load), and two tools must never write one photo.
  if (!CreateProcessW(nullptr, wide_command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  // The host's copy of the writing end goes with child_output: the output
  // ends once the child, and whatever it started, is done with it.
  return StartedChild{Handle(process.hProcess), std::move(output)};
}

/// The end of a wait of a given length, and how much of it is left.
class Deadline {
 public:
  explicit Deadline(WaitTime wait)
      : forever_(wait == kWaitForever), end_(forever_ ? Clock::time_point::max() : Clock::now() + wait) {}

  /// Milliseconds left, rounded up; INFINITE for a wait without a limit.
  DWORD MillisecondsLeft() const {
    if (forever_) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool forever_;
  Clock::time_point end_;
};

class Win32Platform : public Platform {
 public:
  explicit Win32Platform(const LogMessages& messages) : messages_(messages) {}
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  /// Waits for every program still running: none is left behind, and none is
  /// cut short in the middle of writing a photo.
  ~Win32Platform() override {
    while (CollectProgramEnd(kWaitForever)) {
    }
  }

  EnterResult EnterDirectory(const std::string& path) override {
    // A bare name is left again by "..", which goes back lexically, to the
    // directory it was entered from; any other path by where it started.
    const std::wstring way_back = IsBareName(path) ? L".." : CurrentDirectoryWide();
    if (!SetCurrentDirectoryW(Widened(path).c_str())) return {false, LastErrorMessage()};
    // No program starts in a directory whose path is too long, so the walk
    // stays out of it, and the directory is reported.
    if (CurrentDirectoryWide().size() + 1 > kLongestOrdinaryPath) {
      SetCurrentDirectoryW(way_back.c_str());
      return {false, SystemMessage(ERROR_FILENAME_EXCED_RANGE)};
    }
    // A directory whose identity the system cannot tell is taken as new.
    const std::optional<FileIdentity> here = IdentityOfPath(".");
    if (here && IsEntered(*here)) {
      SetCurrentDirectoryW(way_back.c_str());
      return {};
    }
    entered_.push_back(here);
    return {true, {}};
  }

  void LeaveDirectory() override {
    if (entered_.empty()) return;
    // A failure to go back is ignored: there is nowhere better to be.
    SetCurrentDirectoryW(L"..");
    entered_.pop_back();
  }

  std::string CurrentDirectory() const override { return WithSeparator(PathForLog(CurrentDirectoryPath())); }

  std::string DirectoryForLog(const std::string& directory) const override {
    // A bare name is shown as it is: the system's path rules would drop a
    // dot or a blank at its end, which may be why it could not be entered.
    if (IsBareName(directory)) return WithSeparator(CurrentDirectory() + EscapedForLog(directory));
    return WithSeparator(PathForLog(ResolvedPath(directory)));
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) override {
    WIN32_FIND_DATAW first{};
    const HANDLE find = FindFirstFileW(L"*", &first);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A drive's empty root has not even "." and "..".
      if (code == ERROR_FILE_NOT_FOUND) return std::make_unique<Win32Listing>(INVALID_HANDLE_VALUE, first);
      error = SystemMessage(code);
      return nullptr;
    }
    return std::make_unique<Win32Listing>(find, first);
  }

  std::optional<FileIdentity> IdentifyFile(const std::string& name) const override {
    return IdentityOfPath(name);
  }

  FileOutcome InspectPhoto(const std::string& name, PhotoFile& file) const override {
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

  std::unique_ptr<LeftFile> OpenLeftFile(const std::string& name, std::string& error) override {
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
  FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                            const FileIdentity& identity) override {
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

  void ReleaseFile(const std::string& name) override {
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
  FileOutcome FlushFiles(const std::vector<std::string>& names) override {
    for (const std::string& name : names) {
      const Handle file = OpenExisting(name, GENERIC_WRITE);
      if (!file.Valid() || !FlushFileBuffers(file.Get())) return Failure();
    }
    return {};
  }

  // A backup this run holds is let go for its rename (which needs a handle
  // that may delete it) and held again under its new name, where that is
  // still the same file: else another run took it meanwhile.
  FileOutcome RenameFile(const std::string& from, const std::string& to) override {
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
  FileOutcome RemoveFile(const std::string& name) override {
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

  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override {
    FileOutcome opened;
    const Handle file = OpenForReading(name, FILE_ATTRIBUTE_NORMAL, messages_, opened);
    if (!opened.ok()) return opened;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size)) return Failure();
    // The size is where reading starts; a file that grows meanwhile is read
    // to its end all the same.
    contents.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    for (;;) {
      if (done == contents.size()) contents.resize(done + kCopyChunk);
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, kCopyChunk));
      DWORD read = 0;
      if (!ReadFile(file.Get(), contents.data() + done, wanted, &read, nullptr)) return Failure();
      if (read == 0) break;
      done += read;
    }
    contents.resize(done);
    return {};
  }

  FileOutcome ReadFileStart(const std::string& name, const FileStartWanted& wanted,
                            std::string& contents) const override {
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

  FileOutcome ReadFileTimes(const std::string& name, FileTimes& times) const override {
    const Handle file = OpenExisting(name, FILE_READ_ATTRIBUTES);
    if (!file.Valid() || !ReadTimes(file.Get(), times)) return Failure();
    return {};
  }

  // The photo itself is opened, never a new file put in its place: it keeps
  // its file id, its hard links, its access list and its alternate streams.
  // Only the very file that was backed up is written: a link (a reparse
  // point) put in its place, or another file, is not written through.
  FileOutcome RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                          const PhotoFile& photo) override {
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

  std::string FullPath(const std::string& path) const override { return ResolvedPath(path); }

  FileOutcome AppendToFile(const std::string& path, const std::string& bytes) override {
    Handle file(CreateFileW(LongForm(Widened(path)).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || !WriteAll(file.Get(), bytes.data(), bytes.size()) || !FlushFileBuffers(file.Get()) ||
        !file.Close()) {
      return Failure();
    }
    return {};
  }

  std::optional<int> UtcOffsetAt(const LocalTime& moment) const override {
    // Not TzSpecificLocalTimeToSystemTime, which has rules of its own for
    // the hours that summer time changes: the offset at each UTC instant,
    // and the rule that every platform shares.
    return OffsetAtLocalMoment(moment, [](std::int64_t seconds) -> std::optional<int> {
      constexpr std::int64_t kTicksPerSecond = 10000000;
      constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
      if (seconds < -kSecondsFrom1601To1970) return std::nullopt;
      const auto ticks = static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
      FILETIME utc_ticks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
      SYSTEMTIME utc{};
      SYSTEMTIME local{};
      FILETIME local_ticks;
      // The time zone's rules for that year, summer time included.
      if (!FileTimeToSystemTime(&utc_ticks, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
          !SystemTimeToFileTime(&local, &local_ticks)) {
        return std::nullopt;
      }
      const std::int64_t ahead = Ticks(local_ticks) - static_cast<std::int64_t>(ticks);
      return static_cast<int>(ahead / (60 * kTicksPerSecond));
    });
  }

  std::optional<int> UtcOffsetAtInstant(std::int64_t seconds) const override {
    // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before 1970.
    const std::int64_t ticks = (seconds + 11644473600LL) * 10000000LL;
    FILETIME utc_ticks;
    utc_ticks.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffLL);
    utc_ticks.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME local_ticks;
    // The zone's rules of that year, summer time included, where its offset
    // or its summer time have changed since.
    TIME_ZONE_INFORMATION zone{};
    if (!FileTimeToSystemTime(&utc_ticks, &utc) || !GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !SystemTimeToFileTime(&local, &local_ticks)) {
      return std::nullopt;
    }
    const std::int64_t ahead = Ticks(local_ticks) - ticks;
    return static_cast<int>(ahead / (60LL * 10000000LL));
  }

  /// Windows hides by attribute (DirectoryListing::IsHiddenOrSystem), not by name.
  bool IsHiddenName(const std::string&) const override { return false; }

  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    const ProgramId id = next_program_++;
    std::optional<StartedChild> child;
    if (!arguments.empty()) child = StartChild(WindowsCommandLine(arguments));
    if (child) {
      running_.push_back({id, std::move(child->process), std::move(child->output)});
    } else {
      ended_.push_back({id, kCannotStart, {}});
    }
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    if (!ended_.empty()) {
      ProgramEnd end = std::move(ended_.front());
      ended_.pop_front();
      return end;
    }
    const Deadline deadline(wait);
    std::vector<HANDLE> watched;
    while (!running_.empty()) {
      // Every output is read as it comes, so that no program ever waits on
      // a full pipe; a program has ended once its process has exited,
      // whatever still holds its output open.
      for (RunningProgram& program : running_) program.output->Read(kReadsPerRound);
      for (std::size_t i = 0; i < running_.size(); ++i) {
        if (WaitForSingleObject(running_[i].process.Get(), 0) == WAIT_OBJECT_0) return Reap(i);
      }
      DWORD timeout = deadline.MillisecondsLeft();
      if (timeout == 0) break;
      watched.clear();
      for (const RunningProgram& program : running_) {
        watched.push_back(program.process.Get());
        if (!program.output->Ended()) watched.push_back(program.output->ReadCompleted());
      }
      // More handles than one wait takes: the first ones are waited for,
      // and all of them looked at again every few milliseconds.
      if (watched.size() > MAXIMUM_WAIT_OBJECTS) {
        watched.resize(MAXIMUM_WAIT_OBJECTS);
        timeout = std::min(timeout, kCrowdedRoundMilliseconds);
      }
      if (WaitForMultipleObjects(static_cast<DWORD>(watched.size()), watched.data(), FALSE, timeout) ==
          WAIT_FAILED) {
        Sleep(std::min(timeout, kCrowdedRoundMilliseconds));
      }
    }
    return std::nullopt;
  }

  std::string LocateProgram(const std::string& name) const override {
    return ExecutableDirectory() + name + ".exe";
  }

 private:
  /// The texts of this platform's own reasons.
  const LogMessages& messages_;

  /// The key of a held file: its identity.
  using HeldKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  static HeldKey Key(const FileIdentity& identity) {
    return {identity.volume, identity.id_high, identity.id_low};
  }

  /// The identity of the name itself (a link's own, not its target's).
  static std::optional<FileIdentity> IdentityOfLink(const std::string& name) {
    const Handle file(CreateFileW(SystemPath(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return std::nullopt;
    return IdentityOf(file.Get());
  }

  OwnSids own_sids_;
  /// The backups this run made and still holds (CopyToNewFile), each by the
  /// handle that keeps others from removing it.
  std::mutex held_mutex_;
  std::map<HeldKey, Handle> held_;

  /// A started program whose end has not been collected.
  struct RunningProgram {
    ProgramId id;
    Handle process;
    std::unique_ptr<OutputPipe> output;
  };

  /// How many reads of one program's output one round of a wait takes in,
  /// so that a flood of output cannot hold the wait past its time.
  static constexpr int kReadsPerRound = 16;
  /// How long one round of a wait lasts where not every handle fits in one.
  static constexpr DWORD kCrowdedRoundMilliseconds = 10;

  static std::string WithSeparator(std::string path) {
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    return path;
  }

  bool IsEntered(const FileIdentity& directory) const {
    return std::any_of(entered_.begin(), entered_.end(),
                       [&](const std::optional<FileIdentity>& entered) { return entered == directory; });
  }

  /// Collects running_[i], whose process has exited, with what it wrote.
  ProgramEnd Reap(std::size_t i) {
    RunningProgram program = std::move(running_[i]);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    program.output->Finish();
    DWORD exit_code = kCannotStart;
    if (!GetExitCodeProcess(program.process.Get(), &exit_code)) exit_code = kCannotStart;
    return {program.id, exit_code, program.output->TakeOutput()};
  }

  /// The directories the walk is in; an identity the system could not tell
  /// is kept as nothing, never equal to another.
  std::vector<std::optional<FileIdentity>> entered_;
  ProgramId next_program_ = 1;
  std::vector<RunningProgram> running_;
  /// Ends known at the start: programs that could not be started.
  std::deque<ProgramEnd> ended_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform(const LogMessages& messages) {
  return std::make_unique<Win32Platform>(messages);
}

std::unique_ptr<Platform> CreateSystemPlatform() { return CreateSystemPlatform(EnglishLogMessages()); }

}  // namespace mirelta
