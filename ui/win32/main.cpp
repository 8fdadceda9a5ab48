// mirelta.exe: the window program for Windows. Writes the date taken into
// photos named by Quobrin, walking the directory that the user picks.

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "ui/core/control_table.h"
#include "ui/core/window_arguments.h"
#include "ui/win32/command_line.h"
#include "ui/win32/error_box.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/wide_text.h"

namespace {

/// Text wrapped for a terminal, with the line ends within a paragraph made
/// blanks, so that the message box wraps it to its own width; a blank line,
/// a line that starts with a blank (an indented column) and the last one
/// keep their line ends.
std::string Unwrapped(const std::string& text) {
  std::string unwrapped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool joins = text[i] == '\n' && i > 0 && text[i - 1] != '\n' && i + 1 < text.size() &&
                       text[i + 1] != '\n' && text[i + 1] != ' ';
    unwrapped += joins ? ' ' : text[i];
  }
  while (!unwrapped.empty() && unwrapped.back() == '\n') unwrapped.pop_back();
  return unwrapped;
}

/// A program of the Windows subsystem has no console: what a terminal
/// program prints, it shows in a message box.
void ShowInformation(const std::string& text) {
  MessageBoxW(nullptr, mirelta::ui::win32::Widened(Unwrapped(text)).c_str(),
              mirelta::ui::win32::Widened(mirelta::ui::kApplicationTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/, int show_command) {
  using mirelta::ui::WindowArguments;
  try {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const WindowArguments arguments = mirelta::ui::win32::WindowArgumentsOf(GetCommandLineW());
    switch (arguments.request) {
      case WindowArguments::Request::kHelp:
        ShowInformation(mirelta::ui::WindowHelpText());
        return 0;
      case WindowArguments::Request::kVersion:
        ShowInformation(mirelta::ui::WindowVersionText());
        return 0;
      case WindowArguments::Request::kUsageError:
        mirelta::ui::win32::ShowErrorBox(nullptr, arguments.error);
        return mirelta::ui::kWindowUsageStatus;
      case WindowArguments::Request::kOpenWindow:
        break;
    }
    mirelta::ui::win32::MainWindow window(arguments.directory);
    window.Show(show_command);
    mirelta::ui::win32::RunMessageLoop(window.Handle());
  } catch (...) {
    mirelta::ui::win32::ShowCurrentException(nullptr);
  }
  return 0;
}
