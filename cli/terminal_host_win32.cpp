// The terminal's host on Windows: Ctrl-C and Ctrl-Break play the Stop
// button, and so does closing the console window, as far as the system
// waits for the program; names show right on a console, in the log and in
// the program's own messages alike.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "progress_line.h"
#include "terminal_host.h"

namespace mirelta::cli {
namespace {

/// The number of the stop request, on the C runtime's signal scale, so that
/// the exit status reads as on POSIX: SIGINT for Ctrl-C, SIGBREAK for
/// Ctrl-Break, SIGTERM for the console's end.
volatile LONG stop_signal = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      InterlockedCompareExchange(&stop_signal, SIGINT, 0);
      return TRUE;
    case CTRL_BREAK_EVENT:
      InterlockedCompareExchange(&stop_signal, SIGBREAK, 0);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedCompareExchange(&stop_signal, SIGTERM, 0);
      // The system ends the process as soon as this returns. Waiting here
      // lets the walk finish the photos being written and the program end on
      // its own, unless the system's patience runs out first.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

/// Switches the console's output to UTF-8 while the program runs, for the
/// messages on standard error; the console gets its code page back at the
/// end, because it outlives the program.
class Utf8ConsoleOutput {
 public:
  Utf8ConsoleOutput() : previous_(GetConsoleOutputCP()) {
    if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
  }
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;
  ~Utf8ConsoleOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (previous_ != 0) SetConsoleOutputCP(previous_);
  }

 private:
  UINT previous_;
};

// From before main() to its end, so that usage messages show names right too.
const Utf8ConsoleOutput utf8_console_output;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

/// Writes UTF-8 text to a console as UTF-16, the one form that every
/// console shows right whatever its code page.
bool WriteToConsole(HANDLE console, const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  DWORD written = 0;
  return text.empty() ||
         (WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
          written == wide.size());
}

/// How much of `text` ends with a whole UTF-8 character: a character cut at
/// the end waits for the rest of its bytes.
std::size_t WholeCharacters(const std::string& text) {
  std::size_t start = text.size();
  while (start > 0 && start + 4 > text.size() && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return text.size();
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.size() - (start - 1) < length ? start - 1 : text.size();
}

/// The terminal sequence that erases the rest of the line (the progress
/// line's), which not every console takes.
constexpr std::string_view kEraseLineEnd = "\033[K";

/// Erases the console's line from the cursor to its end, as kEraseLineEnd
/// asks, by the console's own calls; the cursor stays.
void EraseLineEnd(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(console, &screen)) return;
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(screen.dwSize.X - screen.dwCursorPosition.X),
                              screen.dwCursorPosition, &written);
}

/// Writes UTF-8 text to a console, each kEraseLineEnd in it done by
/// EraseLineEnd.
void Show(HANDLE console, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t erase; (erase = text.find(kEraseLineEnd, start)) != std::string_view::npos;
       start = erase + kEraseLineEnd.size()) {
    WriteToConsole(console, std::string(text.substr(start, erase - start)));
    EraseLineEnd(console);
  }
  WriteToConsole(console, std::string(text.substr(start)));
}

/// How much of `text` can be shown now: all but a character, or an erasing
/// sequence, cut at its end, which waits for the rest of its bytes.
std::size_t ReadyToShow(const std::string& text) {
  const std::size_t whole = WholeCharacters(text);
  for (std::size_t cut = 1; cut < kEraseLineEnd.size() && cut <= whole; ++cut) {
    if (std::string_view(text).substr(whole - cut, cut) == kEraseLineEnd.substr(0, cut)) return whole - cut;
  }
  return whole;
}

/// Where standard error is a console, what the C library writes there (the
/// program's messages, the progress line) reaches it as UTF-16, as the log
/// does: the library would hand the console its bytes one at a time, each
/// read as a character of its own. The library's standard error becomes a
/// pipe, from which a thread writes whole characters to the console; the
/// system's standard error stays the console.
class ConsoleErrorRelay {
 public:
  ConsoleErrorRelay() {
    // The library closes the handle of its standard error when it is
    // redirected: the console is kept by a handle of its own, which becomes
    // the system's standard error.
    HANDLE console = nullptr;
    if (!IsConsole(GetStdHandle(STD_ERROR_HANDLE)) ||
        !DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &console, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
      return;
    }
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) {
      CloseHandle(console);
      return;
    }
    const int pipe = _open_osfhandle(reinterpret_cast<std::intptr_t>(write_end), _O_WRONLY | _O_TEXT);
    if (pipe < 0) {
      CloseHandle(read_end);
      CloseHandle(write_end);
      CloseHandle(console);
      return;
    }
    std::fflush(stderr);
    const bool redirected = _dup2(pipe, _fileno(stderr)) == 0;
    _close(pipe);
    SetStdHandle(STD_ERROR_HANDLE, console);
    if (!redirected) {
      CloseHandle(read_end);
      return;
    }
    read_end_ = read_end;
    try {
      relay_ = std::thread([this, console] { Relay(console); });
    } catch (...) {
      // Without a thread, the library writes to the console as before.
      _dup2(_open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_WRONLY | _O_TEXT), _fileno(stderr));
      SetStdHandle(STD_ERROR_HANDLE, console);
    }
  }
  ConsoleErrorRelay(const ConsoleErrorRelay&) = delete;
  ConsoleErrorRelay& operator=(const ConsoleErrorRelay&) = delete;
  /// Whether standard error goes through the relay.
  bool Active() const { return relay_.joinable(); }

  /// Writes UTF-8 text to the console after everything the library has
  /// written before; false when it cannot be handed on.
  static bool Write(const std::string& text) {
    std::fflush(stderr);
    const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    DWORD written = 0;
    return text.empty() || (WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                            written == text.size());
  }

  /// Shows all that was written, at the program's end.
  ~ConsoleErrorRelay() {
    if (relay_.joinable()) {
      std::fflush(stderr);
      _close(_fileno(stderr));
      relay_.join();
    }
    if (read_end_ != nullptr) CloseHandle(read_end_);
  }

 private:
  void Relay(HANDLE console) const {
    char buffer[4096];
    std::string pending;
    DWORD size = 0;
    // The pipe ends once the library's standard error is closed.
    while (ReadFile(read_end_, buffer, sizeof buffer, &size, nullptr)) {
      pending.append(buffer, size);
      const std::size_t ready = ReadyToShow(pending);
      Show(console, std::string_view(pending).substr(0, ready));
      pending.erase(0, ready);
    }
    Show(console, pending);
  }

  HANDLE read_end_ = nullptr;
  std::thread relay_;
};

// After the code page is set, and gone before it is restored.
const ConsoleErrorRelay console_error_relay;

}  // namespace

/// The console's control handler, installed for the host's life: Windows'
/// counterpart of the signal dispositions on POSIX.
class TerminalHost::SignalDisposition {
 public:
  SignalDisposition() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;
  ~SignalDisposition() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }
};

TerminalHost::TerminalHost(ProgressLine* progress) : progress_(progress) {
  stop_signal = 0;
  // A program started with Ctrl-C ignored (in a process group of its own,
  // by a script) keeps ignoring it: the system then calls no handler for it.
  dispositions_.push_back(std::make_unique<SignalDisposition>());
}

TerminalHost::~TerminalHost() = default;

void TerminalHost::ShowToolOutput(const std::string& output) {
  if (progress_) progress_->Clear();
  // The tool's text comes with its own line ends; it goes out as it came.
  const std::string text = output.empty() || output.back() == '\n' ? output : output + "\r\n";
  if (console_error_relay.Active()) {
    ConsoleErrorRelay::Write(text);
    return;
  }
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(error)) {
    WriteToConsole(error, text);
    return;
  }
  std::fflush(stderr);
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool TerminalHost::WriteLogLine(const std::string& line) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    // On the console, the line takes its turn after the messages on
    // standard error written before it (a photo's tool output comes before
    // the photo's line).
    if (console_error_relay.Active()) return ConsoleErrorRelay::Write(line + "\r\n");
    return WriteToConsole(output, line + "\r\n");
  }
  return WriteToStandardOutput(line);
}

int TerminalHost::StopSignal() const { return static_cast<int>(stop_signal); }

std::string TerminalHost::StopName() const {
  switch (stop_signal) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "the closing of the console";
    default: return "signal " + std::to_string(stop_signal);
  }
}

bool TerminalHost::WantsProgressLine() {
  // The relay redraws the line with the console's own calls.
  return !IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) && console_error_relay.Active();
}

int TerminalHost::StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
    return console.srWindow.Right - console.srWindow.Left + 1;
  }
  return 80;
}

}  // namespace mirelta::cli
