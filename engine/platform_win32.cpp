// Win32 implementation of the engine's platform operations, over the 8-bit
// ("A") system calls. Every program carries a manifest that makes their code
// page UTF-8, so file names travel as UTF-8 text.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "windows_command_line.h"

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

 private:
  HANDLE handle_ = nullptr;
};

class Win32Listing : public DirectoryListing {
 public:
  Win32Listing(HANDLE find, const WIN32_FIND_DATAA& first) : find_(find), data_(first) {}
  Win32Listing(const Win32Listing&) = delete;
  Win32Listing& operator=(const Win32Listing&) = delete;
  ~Win32Listing() override { FindClose(find_); }

  bool Next() override {
    // FindFirstFileA has fetched the first entry already.
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileA(find_, &data_)) {
      return false;
    }
    name_.assign(data_.cFileName);
    return true;
  }

  const std::string& Name() const override { return name_; }

  bool IsDirectory() override {
    const DWORD attributes = GetFileAttributesA(data_.cFileName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool IsHiddenOrSystem() const override {
    return (data_.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAA data_;
  bool first_pending_ = true;
  std::string name_;
};

/// What tells one directory from every other: its volume and its file index.
/// A junction or a symbolic link leads to the identity of its target.
struct DirectoryIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;

  bool operator==(const DirectoryIdentity& other) const {
    return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
  }
};

std::optional<DirectoryIdentity> CurrentDirectoryIdentity() {
  const Handle directory(CreateFileA(".", FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!directory.Valid() || !GetFileInformationByHandle(directory.Get(), &information)) {
    return std::nullopt;
  }
  return DirectoryIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                           information.nFileIndexLow};
}

std::string CurrentDirectoryPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return std::string();
    // Too small a buffer: the length returned counts the terminating null.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

/// The running executable's directory, with its separator at the end: cut
/// after the last backslash or colon of the executable's full path.
std::string ExecutableDirectory() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of("\\:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

/// A name of the current directory's own entries, which ".." leaves again.
bool IsBareName(const std::string& path) {
  return path != "." && path != ".." && path.find_first_of("\\/:") == std::string::npos;
}

/// Copies what arrives on `source` to `target` until every writer has closed
/// it; what cannot be written is dropped.
void Forward(HANDLE source, HANDLE target) {
  char buffer[4096];
  DWORD received = 0;
  while (ReadFile(source, buffer, sizeof buffer, &received, nullptr) && received > 0) {
    DWORD written = 0;
    if (target != nullptr) WriteFile(target, buffer, received, &written, nullptr);
  }
}

/// The standard handles of a child: input from the NUL device, output and
/// errors into one pipe that the host forwards to its own standard error.
/// Only these two handles are inherited.
class ChildHandles {
 public:
  ChildHandles() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    input_ = Handle(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, 0, nullptr));
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return;
    read_end_ = Handle(read_end);
    write_end_ = Handle(write_end);
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }

  bool Valid() const { return input_.Valid() && read_end_.Valid() && write_end_.Valid(); }

  void FillIn(STARTUPINFOA& startup) const {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = input_.Get();
    startup.hStdOutput = write_end_.Get();
    startup.hStdError = write_end_.Get();
  }

  /// Limits inheritance to the child's own handles.
  std::vector<HANDLE> Inherited() const { return {input_.Get(), write_end_.Get()}; }

  /// Once the child holds its copies: closes the host's copy of the write
  /// end, so that the pipe ends with the child, and forwards the child's
  /// output until then.
  void ForwardOutput() {
    write_end_.Reset();
    input_.Reset();
    Forward(read_end_.Get(), GetStdHandle(STD_ERROR_HANDLE));
  }

 private:
  Handle input_;
  Handle read_end_;
  Handle write_end_;
};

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

class Win32Platform : public Platform {
 public:
  bool EnterDirectory(const std::string& path) override {
    // A bare name is left again by "..", which goes back lexically, to the
    // directory it was entered from; any other path by where it started.
    const std::string way_back = IsBareName(path) ? ".." : CurrentDirectoryPath();
    if (!SetCurrentDirectoryA(path.c_str())) return false;
    const std::optional<DirectoryIdentity> here = CurrentDirectoryIdentity();
    if (!here || IsEntered(*here)) {
      SetCurrentDirectoryA(way_back.c_str());
      return false;
    }
    entered_.push_back(*here);
    return true;
  }

  void LeaveDirectory() override {
    if (entered_.empty()) return;
    // A failure to go back is ignored: there is nowhere better to be.
    SetCurrentDirectoryA("..");
    entered_.pop_back();
  }

  std::string CurrentDirectory() const override {
    std::string directory = CurrentDirectoryPath();
    if (directory.empty() || directory.back() != '\\') directory.push_back('\\');
    return directory;
  }

  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    WIN32_FIND_DATAA first;
    const HANDLE find = FindFirstFileA("*", &first);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Listing>(find, first);
  }

  /// Windows hides by attribute (DirectoryListing::IsHiddenOrSystem), not by name.
  bool IsHiddenName(const std::string&) const override { return false; }

  std::uint32_t RunProgram(const std::vector<std::string>& arguments) override {
    if (arguments.empty()) return kCannotStart;
    std::string command_line = WindowsCommandLine(arguments);

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    // A host without standard error (a window) leaves the child its own
    // hidden console for its messages.
    std::optional<ChildHandles> handles;
    if (const HANDLE error = GetStdHandle(STD_ERROR_HANDLE); error != nullptr && error != INVALID_HANDLE_VALUE) {
      handles.emplace();
      if (!handles->Valid()) handles.reset();
    }
    std::optional<InheritedHandleList> inherited;
    DWORD flags = CREATE_NO_WINDOW;
    if (handles) {
      handles->FillIn(startup.StartupInfo);
      inherited.emplace(handles->Inherited());
      if (inherited->Get() != nullptr) {
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = inherited->Get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
      }
    }

    // The child gets a console of its own that is never shown, so that no
    // window flashes up and no Ctrl-C of the host's console reaches it.
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, handles ? TRUE : FALSE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
      return kCannotStart;
    }
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);
    if (handles) handles->ForwardOutput();

    DWORD exit_code = kCannotStart;
    if (WaitForSingleObject(process_handle.Get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_handle.Get(), &exit_code)) {
      return kCannotStart;
    }
    return exit_code;
  }

  std::string LocateProgram(const std::string& name) const override {
    return ExecutableDirectory() + name + ".exe";
  }

 private:
  /// The same number as on POSIX for a program that cannot be started.
  static constexpr std::uint32_t kCannotStart = 127;

  bool IsEntered(const DirectoryIdentity& directory) const {
    for (const DirectoryIdentity& entered : entered_) {
      if (entered == directory) return true;
    }
    return false;
  }

  std::vector<DirectoryIdentity> entered_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace mirelta
