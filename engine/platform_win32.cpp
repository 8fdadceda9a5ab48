// Win32 implementation of the engine's platform operations, over the 8-bit
// ("A") system calls. Every program carries a manifest that makes their code
// page UTF-8, so file names travel as UTF-8 text.

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

/// A started child: its process, and the reading end of the pipe that
/// carries its standard output and error.
struct StartedChild {
  Handle process;
  Handle output;
};

/// Starts `command_line` in the current directory with the environment of
/// this process, its standard input from NUL and its output and errors into
/// one pipe; nothing when it cannot be started. The child gets a console of
/// its own that is never shown, so that no window flashes up and no Ctrl-C
/// at the host's console reaches it; it inherits its two standard handles
/// and nothing else.
std::optional<StartedChild> StartChild(std::string command_line) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!input.Valid() || !CreatePipe(&read_end, &write_end, nullptr, 0)) return std::nullopt;
  Handle output(read_end);
  const Handle child_output(write_end);
  if (!SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::nullopt;

  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  DWORD flags = CREATE_NO_WINDOW;
  const InheritedHandleList inherited({input.Get(), write_end});
  if (inherited.Get() != nullptr) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited.Get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  // The host's copy of the pipe's writing end goes with child_output, so the
  // pipe ends when the child (and whatever it started) is done with it.
  return StartedChild{Handle(process.hProcess), std::move(output)};
}

/// Reads a child's output to its end, keeping the first kMaxProgramOutput
/// bytes, then waits for the child without a time limit.
ProgramEnd AwaitChild(ProgramId id, const StartedChild& child) {
  ProgramEnd end{id, kCannotStart, {}};
  char buffer[4096];
  DWORD received = 0;
  while (ReadFile(child.output.Get(), buffer, sizeof buffer, &received, nullptr) && received > 0) {
    const std::size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, end.output.size());
    end.output.append(buffer, std::min<std::size_t>(room, received));
  }
  DWORD exit_code = 0;
  if (WaitForSingleObject(child.process.Get(), INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(child.process.Get(), &exit_code)) {
    end.exit_code = exit_code;
  }
  return end;
}

/// The ends of started programs, in the order they ended, handed from the
/// threads that wait for the programs to the one that collects them.
class EndedPrograms {
 public:
  void Add(ProgramEnd end) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ends_.push_back(std::move(end));
    }
    added_.notify_one();
  }

  /// The oldest end; with `wait`, waits for one.
  std::optional<ProgramEnd> Take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) added_.wait(lock, [this] { return !ends_.empty(); });
    if (ends_.empty()) return std::nullopt;
    ProgramEnd end = std::move(ends_.front());
    ends_.pop_front();
    return end;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<ProgramEnd> ends_;
};

class Win32Platform : public Platform {
 public:
  Win32Platform() = default;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  /// Waits for every program still running: none is left behind, and none is
  /// cut short in the middle of writing a photo.
  ~Win32Platform() override {
    while (CollectProgramEnd(true)) {
    }
  }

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

  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    const ProgramId id = next_program_++;
    std::optional<StartedChild> child;
    if (!arguments.empty()) child = StartChild(WindowsCommandLine(arguments));
    if (!child) {
      ended_.Add({id, kCannotStart, {}});
    } else {
      // Each program's output is read by a thread of its own, so that none
      // of them ever waits on a full pipe, however many run. Without a
      // thread, this one waits for the program.
      const auto started = std::make_shared<StartedChild>(std::move(*child));
      try {
        waiting_.emplace(id, std::thread([this, id, started] { ended_.Add(AwaitChild(id, *started)); }));
      } catch (const std::system_error&) {
        ended_.Add(AwaitChild(id, *started));
      }
    }
    ++outstanding_;
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(bool wait) override {
    if (outstanding_ == 0) return std::nullopt;
    std::optional<ProgramEnd> end = ended_.Take(wait);
    if (!end) return std::nullopt;
    --outstanding_;
    if (const auto waiting = waiting_.find(end->id); waiting != waiting_.end()) {
      waiting->second.join();
      waiting_.erase(waiting);
    }
    return end;
  }

  std::string LocateProgram(const std::string& name) const override {
    return ExecutableDirectory() + name + ".exe";
  }

 private:
  bool IsEntered(const DirectoryIdentity& directory) const {
    for (const DirectoryIdentity& entered : entered_) {
      if (entered == directory) return true;
    }
    return false;
  }

  std::vector<DirectoryIdentity> entered_;
  ProgramId next_program_ = 1;
  /// Started programs whose end has not been collected.
  std::size_t outstanding_ = 0;
  EndedPrograms ended_;
  /// The threads of running programs, and of ended ones not yet collected.
  std::map<ProgramId, std::thread> waiting_;
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace mirelta
