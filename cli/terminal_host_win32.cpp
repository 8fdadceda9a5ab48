// The terminal's host on Windows: Ctrl-C and Ctrl-Break play the Stop
// button, and so does closing the console window, as far as the system
// waits for the program; the log's names show right on a console.

#include <windows.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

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
      // lets the walk finish the photo being written and the program end on
      // its own, unless the system's patience runs out first.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

/// Switches the console's output to UTF-8 while the program runs, so that
/// the log's names show as they are; the console gets its code page back at
/// the end, because it outlives the program.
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

}  // namespace

TerminalHost::TerminalHost() {
  stop_signal = 0;
  // Ctrl-C may come ignored from the parent; the walk wants to hear it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TerminalHost::~TerminalHost() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

void TerminalHost::AppendLogLine(const std::string& line) {
  // A console takes the line as UTF-16 text, the one form that every console
  // shows right whatever its code page; files and pipes get the UTF-8 bytes.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD console_mode = 0;
  if (GetConsoleMode(output, &console_mode)) {
    const std::string text = line + "\r\n";
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Each line is shown as it comes, also when the output is a pipe.
  std::fflush(stdout);
}

bool TerminalHost::StopRequested() const { return stop_signal != 0; }

int TerminalHost::StopSignal() const { return static_cast<int>(stop_signal); }

}  // namespace mirelta::cli
