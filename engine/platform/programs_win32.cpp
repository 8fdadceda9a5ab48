// Win32 implementation of the programs a run starts. Programs are started
// with their output in an overlapped named pipe, so that one wait takes in
// both their outputs and their processes' ends.

#include "engine/platform/system_programs.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/common_win32.h"
#include "engine/platform/windows_command_line.h"

namespace mirelta {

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

namespace {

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
  std::unique_ptr<OutputPipe> output;
};

/// Starts `command_line` in the folder `folder` (where it is empty, the
/// current directory) with the environment of this process, its standard
/// input from NUL and its output and errors into one pipe; nothing when it
/// cannot be started. The child gets no console at all, so that no window
/// flashes up and no Ctrl-C at the host's console reaches it, and no console
/// host runs beside it: one, which takes the child's current directory as
/// its own and ends only some time after the child, would keep the folder of
/// a photo's copy from being removed at the tool's end. It inherits its two
/// standard handles and nothing else.
std::optional<StartedChild> StartChild(const std::string& command_line, const std::string& folder) {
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
  DWORD flags = DETACHED_PROCESS;
  const InheritedHandleList inherited({input.Get(), child_output.Get()});
  if (inherited.Get() != nullptr) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited.Get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  std::wstring wide_command_line = Widened(command_line);
  const std::wstring wide_folder = Widened(folder);
  // Never tried again: a start that reported a failure may still have made
  // a process (Wine, under load), and two tools must never write one photo.
  if (!CreateProcessW(nullptr, wide_command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      wide_folder.empty() ? nullptr : wide_folder.c_str(), &startup.StartupInfo, &process)) {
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

}  // namespace

SystemPrograms::SystemPrograms() = default;

SystemPrograms::~SystemPrograms() {
  while (CollectProgramEnd(kWaitForever)) {
  }
}

ProgramId SystemPrograms::StartProgram(const std::vector<std::string>& arguments) {
  return StartProgramIn(arguments, ProgramFolder{});
}

ProgramId SystemPrograms::StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) {
  const ProgramId id = next_program_++;
  std::optional<StartedChild> child;
  if (!arguments.empty()) child = StartChild(WindowsCommandLine(arguments), folder.path);
  if (child) {
    running_.push_back({id, std::move(child->process), std::move(child->output)});
  } else {
    ended_.push_back({id, kCannotStart, {}});
  }
  return id;
}

std::optional<ProgramEnd> SystemPrograms::CollectProgramEnd(WaitTime wait) {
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

std::string SystemPrograms::LocateProgram(const std::string& name) const {
  return ExecutableDirectory() + name + ".exe";
}

ProgramEnd SystemPrograms::Reap(std::size_t i) {
  RunningProgram program = std::move(running_[i]);
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
  program.output->Finish();
  DWORD exit_code = kCannotStart;
  if (!GetExitCodeProcess(program.process.Get(), &exit_code)) exit_code = kCannotStart;
  return {program.id, exit_code, program.output->TakeOutput()};
}

}  // namespace mirelta
