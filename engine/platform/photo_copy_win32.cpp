// Win32 implementation of the photos' private copies (PhotoCopy), of putting
// them in their photos' places, and of removing the folders that interrupted
// runs left.
//
// A copy lies in a folder of the run's own beside its photo: `.mirelta-` and
// 16 hexadecimal digits, hidden and kept out of the content index, whose
// access list lets this user alone in and takes nothing from the folder
// above. The run holds the folder open, sharing no deletion, as long as the
// copy lives, so that another run cannot open it for deletion and leaves it;
// the tool, started in it, makes it its current directory all the same, as
// that asks for no deletion.

#include "engine/platform/system_files.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/platform/common_win32.h"
#include "engine/platform/handle_win32.h"

namespace mirelta {
namespace {

/// The start of a copy's folder's name; 16 hexadecimal digits follow.
constexpr std::wstring_view kFolderPrefix = L".mirelta-";

/// How a run holds its folder while its copy lives: sharing no deletion,
/// and asking for none either, so that a program may make it its current
/// directory (which shares no deletion).
constexpr DWORD kFolderHoldAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kFolderHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
/// A folder, or a name in one, is opened as itself, never as where a
/// reparse point leads.
constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

/// The attributes that a copy takes from its photo: those that a program
/// may set.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/// The longest extension of a photo's name that its copy's name keeps.
constexpr std::size_t kLongestCopyExtension = 8;

/// The longest full path that the ordinary path rules take for a folder,
/// which must leave room for an 8.3 name in it.
constexpr std::size_t kLongestOrdinaryFolder = MAX_PATH - 12;

/// The full path `full` as the system is given it: as it is where the
/// ordinary rules take it, else in its long form.
std::wstring SystemForm(const std::wstring& full) {
  return full.size() < kLongestOrdinaryFolder ? full : LongForm(full);
}

/// `path` without the long form's prefix: \\?\C:\x as C:\x, \\?\UNC\s\x as
/// \\s\x.
std::wstring OrdinaryForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

/// `name` in the folder `folder`.
std::wstring Joined(std::wstring folder, std::wstring_view name) {
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  return folder.append(name);
}

/// The folder that the file `path` lies in, with its separator at the end.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

/// The full path of the file that the open `file` is, in the ordinary form.
std::optional<std::wstring> FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    // Too small a buffer: the length returned counts the terminating null.
    if (length < path.size()) {
      path.resize(length);
      return OrdinaryForm(path);
    }
    path.resize(length);
  }
}

/// The copy's name: `photo` with the photo's extension where that is short
/// and of ASCII letters and digits alone, which the tool may go by; without
/// one otherwise, so that nothing of the user's name reaches the tool.
std::string CopyName(const std::string& photo) {
  const std::size_t dot = photo.find_last_of('.');
  if (dot == std::string::npos) return "photo";
  const std::string extension = photo.substr(dot + 1);
  const bool plain = !extension.empty() && extension.size() <= kLongestCopyExtension &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  return plain ? "photo." + extension : "photo";
}

/// 16 random hexadecimal digits, for a folder's name.
std::wstring RandomDigits() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
  wchar_t digits[17];
  std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(value));
  return digits;
}

/// Whether `name` is one that a copy's folder is given.
bool IsFolderName(std::wstring_view name) {
  if (name.size() != kFolderPrefix.size() + 16 || name.substr(0, kFolderPrefix.size()) != kFolderPrefix) return false;
  return std::all_of(name.begin() + kFolderPrefix.size(), name.end(),
                     [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

/// The security of a new folder that lets `user` alone do all with it and
/// with what is made in it (by inheritance), and takes nothing from the
/// folder above.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(PSID user) {
    if (user == nullptr) {
      SetLastError(ERROR_NO_TOKEN);
      return;
    }
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    acl_.resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    ACL* const acl = reinterpret_cast<ACL*>(acl_.data());
    if (InitializeAcl(acl, size, ACL_REVISION) &&
        AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                              user) &&
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
        SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      attributes_ = {sizeof attributes_, &descriptor_, FALSE};
      valid_ = true;
    }
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  /// Null where it could not be made (the last error says why).
  SECURITY_ATTRIBUTES* Get() { return valid_ ? &attributes_ : nullptr; }

 private:
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

/// Whether the folder `folder` (opened with READ_CONTROL) is this user's,
/// and nobody but this user may enter it: its access list lets in no one
/// else than this user, the system and the administrators (who may enter
/// any folder anyway).
bool OwnedAndPrivate(HANDLE folder, const OwnSids& own) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // No access list at all lets everybody in.
  bool private_to_user = own.Owns(owner) && acl != nullptr;
  for (DWORD i = 0; private_to_user && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) {
      private_to_user = false;
      break;
    }
    const ACE_HEADER* const header = static_cast<const ACE_HEADER*>(entry);
    // What only denies, or is only handed down to what is made in it,
    // lets nobody into the folder itself.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      private_to_user = false;
      break;
    }
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    private_to_user = own.Owns(sid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                      IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  }
  LocalFree(descriptor);
  return private_to_user;
}

/// Removes the entry `path` by its handle, opened without following a link
/// and without reading it; a read-only one loses that attribute first.
void RemoveEntry(const std::wstring& path) {
  const Handle entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, kNoFollow, nullptr));
  if (!entry.Valid()) return;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Times of 0 are left as they are.
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry.Get(), FileBasicInfo, &writable, sizeof writable);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

/// Removes what lies in the folder `path`, open as `folder` (with the right
/// to list it), by the names that the open folder lists: a folder in it
/// goes only where it is empty. (A search by the folder's name would open
/// it anew, which a handle of it that may delete it keeps from sharing.)
void EmptyFolder(HANDLE folder, const std::wstring& path) {
  std::vector<std::wstring> names;
  std::vector<std::uint64_t> buffer(8 * 1024);
  FILE_INFO_BY_HANDLE_CLASS listing = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, listing, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
    listing = FileIdBothDirectoryInfo;
    const char* entry = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* const information = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(entry);
      const std::wstring_view name(information->FileName, information->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.emplace_back(name);
      if (information->NextEntryOffset == 0) break;
      entry += information->NextEntryOffset;
    }
  }
  // All listed before any goes, so that no removal moves the listing on.
  for (const std::wstring& name : names) RemoveEntry(Joined(path, name));
}

/// A photo's private copy; see PhotoCopy. Every path it keeps is full, so
/// that it does not depend on the current directory, which the walk moves
/// on meanwhile.
class Win32PhotoCopy : public PhotoCopy {
 public:
  /// Makes the copy of the photo `name` of the current directory; see
  /// Files::CopyPhoto. Null, with `outcome` saying why, where it cannot be
  /// made; what was made of it is gone again.
  static std::unique_ptr<Win32PhotoCopy> Make(const std::string& name, const PhotoFile& file, const OwnSids& own,
                                              const LogMessages& messages, FileOutcome& outcome) {
    std::unique_ptr<Win32PhotoCopy> copy(new Win32PhotoCopy(messages));
    outcome = copy->OpenPhoto(name, file);
    if (outcome.ok()) outcome = copy->MakeFolder(own);
    if (outcome.ok()) outcome = copy->ChooseToolFolder(CopyName(name).size());
    if (outcome.ok()) outcome = copy->CopyBytes(name);
    if (!outcome.ok()) copy.reset();
    return copy;
  }

  Win32PhotoCopy(const Win32PhotoCopy&) = delete;
  Win32PhotoCopy& operator=(const Win32PhotoCopy&) = delete;

  // Whatever is left in the folder goes with it: the copy where it did not
  // take the photo's place, and what the tool left beside it. The folder is
  // let go only once it is empty.
  ~Win32PhotoCopy() override {
    kept_.Reset();
    photo_.Reset();
    if (folder_.empty() || keep_folder_) return;
    if (folder_hold_.Valid()) EmptyFolder(folder_hold_.Get(), SystemForm(folder_));
    folder_hold_.Reset();
    RemoveDirectoryW(SystemForm(folder_).c_str());
  }

  ProgramFolder Folder() const override { return {-1, Narrowed(tool_folder_)}; }
  const std::string& Name() const override { return name_; }

  FileOutcome ReadPhoto(std::string& contents) override {
    if (!photo_.Valid()) return {std::string(messages_.replaced_meanwhile)};
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(photo_.Get(), start, nullptr, FILE_BEGIN)) return LastErrorOutcome();
    return ReadToEnd(photo_.Get(), contents);
  }

  // Written in place, or another file under its name: what the photo's
  // name leads to is looked at, as it is before the copy takes its place.
  bool PhotoChanged() const override {
    std::vector<char> security;
    FileOutcome unknown;
    return ChangedMeanwhile(security, unknown);
  }

  // The tool may have put a new file in the copy's place: the name is read.
  FileOutcome ReadCopy(std::string& contents) override {
    const Handle copy = OpenCopy(GENERIC_READ, kShareAll);
    if (!copy.Valid()) return LastErrorOutcome();
    if (!IsRegular(copy.Get())) return {std::string(messages_.not_regular_directory)};
    return ReadToEnd(copy.Get(), contents);
  }

  // The copy stays open with the right to write it, for the flush of
  // PutInPlace: once it is read-only, it could not be opened so again.
  // Others may read it meanwhile.
  FileOutcome KeepAttributes() override {
    kept_.Reset();
    Handle copy = OpenCopy(GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!copy.Valid()) return LastErrorOutcome();
    if (!IsRegular(copy.Get())) return {std::string(messages_.not_regular_directory)};
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = Ticks(creation_);
    basic.LastAccessTime.QuadPart = Ticks(access_);
    basic.LastWriteTime.QuadPart = Ticks(modification_);
    basic.FileAttributes = attributes_ & kKeptAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(copy.Get(), FileBasicInfo, &basic, sizeof basic)) return LastErrorOutcome();
    copy_identity_ = IdentityOf(copy.Get()).value_or(FileIdentity{});
    kept_ = std::move(copy);
    return {};
  }

  FileIdentity CopyIdentity() const override {
    if (placed_) return placed_identity_;
    const Handle copy = OpenCopy(FILE_READ_ATTRIBUTES, kShareAll);
    if (copy.Valid()) {
      if (const std::optional<FileIdentity> identity = IdentityOf(copy.Get())) return *identity;
    }
    return copy_identity_;
  }

  /// Makes the copy's bytes and record reach the disk, and closes it: an
  /// open copy would stand in the way of the replace.
  FileOutcome Flush() {
    Handle copy = kept_.Valid() ? std::move(kept_) : OpenCopy(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!copy.Valid() || !FlushFileBuffers(copy.Get()) || !copy.Close()) return LastErrorOutcome();
    return {};
  }

  /// Puts the flushed copy in the photo's place, where the photo's name
  /// still leads, without a link, to the very file that was copied, with
  /// the size, last write time and number of names it had then.
  PlacedCopy Place();

 private:
  explicit Win32PhotoCopy(const LogMessages& messages) : messages_(messages) {}

  FileOutcome OpenPhoto(const std::string& name, const PhotoFile& file);
  FileOutcome MakeFolder(const OwnSids& own);
  FileOutcome ChooseToolFolder(std::size_t copy_name_length);
  FileOutcome CopyBytes(const std::string& photo_name);

  /// Opens the copy by its name, never following a link.
  Handle OpenCopy(DWORD access, DWORD share) const {
    return Handle(CreateFileW(SystemForm(copy_path_).c_str(), access, share, nullptr, OPEN_EXISTING, kNoFollow,
                              nullptr));
  }

  /// Whether the photo is no longer the file that was copied, as it was:
  /// another name on its way, gone, or of another size, last write time or
  /// number of names. Where it still is, `security` is given its access
  /// list; where that cannot be told, `failure` says why.
  bool ChangedMeanwhile(std::vector<char>& security, FileOutcome& failure) const;

  const LogMessages& messages_;

  /// The photo, open since the copy was made; where it lies (a link's
  /// target), and what it was then.
  Handle photo_;
  std::wstring photo_path_;
  FileIdentity identity_;
  DWORD attributes_ = 0;
  std::uint64_t size_ = 0;
  DWORD names_ = 1;
  FILETIME creation_{};
  FILETIME access_{};
  FILETIME modification_{};

  /// The run's folder beside the photo, and the handle that holds it.
  std::wstring folder_;
  Handle folder_hold_;
  /// Where the folder must stay: it holds what is left of the photo.
  bool keep_folder_ = false;
  /// The folder as the tool is started in it: see ChooseToolFolder.
  std::wstring tool_folder_;

  /// The copy: its name, its full path, and the handle that KeepAttributes
  /// keeps open for the flush.
  std::string name_;
  std::wstring copy_path_;
  FileIdentity copy_identity_;
  Handle kept_;

  /// Whether the copy took the photo's place, and the identity that the
  /// photo's name led to then.
  bool placed_ = false;
  FileIdentity placed_identity_;
};

// A name that was no link is opened as itself, so that a link put in its
// place meanwhile is not followed. The photo is read through this handle
// alone from now on.
FileOutcome Win32PhotoCopy::OpenPhoto(const std::string& name, const PhotoFile& file) {
  const std::wstring path = SystemPath(name);
  const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (file.through_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // With the right to write its attributes, the handle can be told to leave
  // the access time as it is; a photo that may only be read is read all the
  // same.
  photo_ = Handle(CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              flags, nullptr));
  const bool may_write_attributes = photo_.Valid();
  if (!photo_.Valid()) {
    photo_ = Handle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  }
  if (!photo_.Valid()) return LastErrorOutcome();
  // The times first: under Wine, the questions that follow may change the
  // access time.
  if (!GetFileTime(photo_.Get(), &creation_, &access_, &modification_)) return LastErrorOutcome();
  if (may_write_attributes) {
    const FILETIME unchanged{0xFFFFFFFF, 0xFFFFFFFF};
    SetFileTime(photo_.Get(), nullptr, &unchanged, nullptr);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(photo_.Get(), &information)) return LastErrorOutcome();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsRegular(photo_.Get()) ||
      IdentityOf(photo_.Get()).value_or(FileIdentity{}) != file.identity) {
    return {std::string(messages_.replaced_by_other_file)};
  }
  identity_ = file.identity;
  attributes_ = information.dwFileAttributes;
  size_ = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  names_ = information.nNumberOfLinks;
  // Where the file opened lies: a link's target. That is where the name
  // leads for a name that is no link, unless the system shows a link as
  // the file it leads to (Wine, a link to a file): its target is written,
  // not the link, all the same.
  const std::optional<std::wstring> opened = FinalPath(photo_.Get());
  if (opened) {
    photo_path_ = *opened;
  } else if (!file.through_link) {
    photo_path_ = Joined(CurrentDirectoryWide(), Widened(name));
  } else {
    return LastErrorOutcome();
  }
  return {};
}

// Made with its access list, so that nobody else could ever enter it, then
// held. Another run of this user that removes left folders between the two
// may take it first: then the hold fails, and so does the copy.
FileOutcome Win32PhotoCopy::MakeFolder(const OwnSids& own) {
  PrivateSecurity security(own.User());
  if (security.Get() == nullptr) return LastErrorOutcome();
  std::wstring folder;
  for (int attempt = 0;; ++attempt) {
    folder = FolderOf(photo_path_) + std::wstring(kFolderPrefix) + RandomDigits();
    if (CreateDirectoryW(SystemForm(folder).c_str(), security.Get())) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 7) return LastErrorOutcome();
  }
  folder_ = folder;
  folder_hold_ = Handle(CreateFileW(SystemForm(folder_).c_str(), kFolderHoldAccess, kFolderHoldShare, nullptr,
                                    OPEN_EXISTING, kNoFollow, nullptr));
  if (!folder_hold_.Valid()) return LastErrorOutcome();
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(folder_hold_.Get(), FileBasicInfo, &basic, sizeof basic)) {
    return LastErrorOutcome();
  }
  if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    folder_hold_.Reset();
    keep_folder_ = true;  // not the folder made here
    return {std::string(messages_.replaced_meanwhile)};
  }
  // Times of 0 are left as they are. A file system that cannot keep a
  // folder out of the index (FAT) still hides it.
  FILE_BASIC_INFO hidden{};
  hidden.FileAttributes = basic.FileAttributes | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (!SetFileInformationByHandle(folder_hold_.Get(), FileBasicInfo, &hidden, sizeof hidden)) {
    hidden.FileAttributes = basic.FileAttributes | FILE_ATTRIBUTE_HIDDEN;
    if (!SetFileInformationByHandle(folder_hold_.Get(), FileBasicInfo, &hidden, sizeof hidden)) {
      return LastErrorOutcome();
    }
  }
  return {};
}

// A program's current directory takes no longer path than the ordinary path
// rules do, nor does a program that is not aware of long paths take a longer
// one for the copy: the tool is started in the folder's full path where
// that, with the copy's name, fits them, else in its short form (of 8.3
// names), where the file system gives one that fits. A folder that fits
// neither way says so, rather than have the tool fail to start.
FileOutcome Win32PhotoCopy::ChooseToolFolder(std::size_t copy_name_length) {
  const auto fits = [&](const std::wstring& folder) { return folder.size() + 1 + copy_name_length < MAX_PATH; };
  if (fits(folder_)) {
    tool_folder_ = folder_;
    return {};
  }
  const std::wstring full = LongForm(folder_);
  const DWORD needed = GetShortPathNameW(full.c_str(), nullptr, 0);
  std::wstring short_form(needed, L'\0');
  const DWORD length = needed > 0 ? GetShortPathNameW(full.c_str(), short_form.data(), needed) : 0;
  if (length > 0 && length < needed) {
    short_form = OrdinaryForm(short_form.substr(0, length));
    if (fits(short_form)) {
      tool_folder_ = short_form;
      return {};
    }
  }
  return {SystemMessage(ERROR_FILENAME_EXCED_RANGE)};
}

// Read through the photo's own handle, from its start, so that the copy is
// of the file that was checked, whatever its name leads to by now. Its
// streams, access list and attributes are not copied: the replace keeps the
// photo's own.
FileOutcome Win32PhotoCopy::CopyBytes(const std::string& photo_name) {
  name_ = CopyName(photo_name);
  copy_path_ = Joined(folder_, Widened(name_));
  Handle copy(CreateFileW(SystemForm(copy_path_).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!copy.Valid()) return LastErrorOutcome();
  const LARGE_INTEGER start{};
  if (!SetFilePointerEx(photo_.Get(), start, nullptr, FILE_BEGIN)) return LastErrorOutcome();
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    DWORD size = 0;
    if (!ReadFile(photo_.Get(), buffer.data(), kCopyChunk, &size, nullptr)) return LastErrorOutcome();
    if (size == 0) break;
    if (!WriteAll(copy.Get(), buffer.data(), size)) return LastErrorOutcome();
  }
  copy_identity_ = IdentityOf(copy.Get()).value_or(FileIdentity{});
  // Closing says whether all of it reached the file.
  if (!copy.Close()) return LastErrorOutcome();
  return {};
}

bool Win32PhotoCopy::ChangedMeanwhile(std::vector<char>& security, FileOutcome& failure) const {
  // Removed meanwhile, and gone once the last handle of it is closed: the
  // photo's own handle tells, where its name may no longer be opened.
  FILE_STANDARD_INFO own{};
  if (photo_.Valid() && GetFileInformationByHandleEx(photo_.Get(), FileStandardInfo, &own, sizeof own) &&
      own.DeletePending) {
    return true;
  }
  const Handle now(CreateFileW(SystemForm(photo_path_).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                               nullptr, OPEN_EXISTING, kNoFollow, nullptr));
  if (!now.Valid()) {
    const DWORD code = GetLastError();
    // Gone, or another name on its way; any other failure is the system's.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    failure = LastErrorOutcome();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(now.Get(), &information)) {
    failure = LastErrorOutcome();
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsRegular(now.Get()) ||
      IdentityOf(now.Get()).value_or(FileIdentity{}) != identity_) {
    return true;
  }
  // Removed meanwhile, and gone once the last handle of it is closed (this
  // copy's own among them).
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(now.Get(), FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    return true;
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size != size_ || Ticks(information.ftLastWriteTime) != Ticks(modification_) ||
      information.nNumberOfLinks != names_) {
    return true;
  }
  DWORD needed = 0;
  GetKernelObjectSecurity(now.Get(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  security.resize(needed);
  if (needed == 0 || !GetKernelObjectSecurity(now.Get(), DACL_SECURITY_INFORMATION, security.data(), needed,
                                              &needed)) {
    security.clear();
  }
  return false;
}

/// Whether ReplaceFileW failed with `code` as it does where it cannot
/// replace at all on this file system (or under Wine), rather than for a
/// reason of the photo's: a plain rename does it then. After
/// ERROR_UNABLE_TO_MOVE_REPLACEMENT the photo is gone, and its copy still
/// lies under its own name.
bool ReplaceUnsupported(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
}

// ReplaceFileW keeps what the photo holds besides its bytes: its access
// list, creation time, attributes, short name and streams. Where it cannot
// be used, the copy is renamed over the photo, given the photo's access list
// first, as far as the file system keeps one. A directory's new entry cannot
// be flushed on Windows (that needs a handle of the whole volume): the
// rename is asked to be written through, and NTFS journals the rest.
PlacedCopy Win32PhotoCopy::Place() {
  PlacedCopy placed;
  std::vector<char> security;
  const bool changed = ChangedMeanwhile(security, placed.outcome);
  if (!placed.outcome.ok()) return placed;
  if (changed) {
    placed.outcome = {std::string(messages_.changed_meanwhile)};
    placed.changed_meanwhile = true;
    return placed;
  }
  // The photo's own handle would stand in the way of its replace.
  photo_.Reset();
  const std::wstring photo = SystemForm(photo_path_);
  const std::wstring copy = SystemForm(copy_path_);
  if (!ReplaceFileW(photo.c_str(), copy.c_str(), nullptr,
                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
    const DWORD code = GetLastError();
    if (!ReplaceUnsupported(code)) {
      // Removed since it was looked at, as its last handle went.
      placed.changed_meanwhile =
          code == ERROR_FILE_NOT_FOUND && GetFileAttributesW(photo.c_str()) == INVALID_FILE_ATTRIBUTES;
      placed.outcome = placed.changed_meanwhile
                           ? FileOutcome{std::string(messages_.changed_meanwhile)}
                           : FileOutcome{SystemMessage(code), code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL};
      return placed;
    }
    if (!security.empty()) {
      SetFileSecurityW(copy.c_str(), DACL_SECURITY_INFORMATION, security.data());
    }
    if (!MoveFileExW(copy.c_str(), photo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      placed.outcome = LastErrorOutcome();
      // Where the photo went with the failed replace, its copy is all that
      // is left of it: the folder stays as it is.
      keep_folder_ = GetFileAttributesW(photo.c_str()) == INVALID_FILE_ATTRIBUTES;
      return placed;
    }
  }
  placed_ = true;
  placed.placed = true;
  placed_identity_ = copy_identity_;
  const Handle now(CreateFileW(photo.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kNoFollow,
                               nullptr));
  if (now.Valid()) placed_identity_ = IdentityOf(now.Get()).value_or(copy_identity_);
  return placed;
}

}  // namespace

std::unique_ptr<PhotoCopy> SystemFiles::CopyPhoto(const std::string& name, const PhotoFile& file,
                                                  FileOutcome& outcome) {
  return Win32PhotoCopy::Make(name, file, own_sids_, messages_, outcome);
}

// Every copy is flushed before any takes its photo's place, so that the
// flushes of many copies overlap on the disk.
std::vector<PlacedCopy> SystemFiles::PutInPlace(const std::vector<PhotoCopy*>& copies) {
  std::vector<PlacedCopy> placed(copies.size());
  std::vector<Win32PhotoCopy*> ours(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    ours[i] = dynamic_cast<Win32PhotoCopy*>(copies[i]);
    placed[i].outcome = ours[i] != nullptr ? ours[i]->Flush() : FileOutcome{SystemMessage(ERROR_INVALID_PARAMETER)};
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (placed[i].outcome.ok()) placed[i] = ours[i]->Place();
  }
  return placed;
}

// A folder is taken by a handle that may delete it and shares no deletion:
// where a live run holds it, that open fails, and the folder is left. Only
// the names in it are listed; none of it is read.
void SystemFiles::RemoveLeftFolders() {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(SystemPath("*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if (IsFolderName(found.cFileName) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      names.emplace_back(found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);

  for (const std::wstring& name : names) {
    const std::wstring path = SystemPath(Narrowed(name));
    const Handle folder(CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL |
                                                      SYNCHRONIZE,
                                    kFolderHoldShare, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
    if (!folder.Valid()) continue;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(folder.Get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OwnedAndPrivate(folder.Get(), own_sids_)) {
      continue;
    }
    EmptyFolder(folder.Get(), path);
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(folder.Get(), FileDispositionInfo, &disposition, sizeof disposition);
  }
}

}  // namespace mirelta
