// mirelta.exe: the window program for Windows. Writes the date taken into
// photos named by Quobrin, walking the directory that the user picks.

#include <windows.h>

#include <commctrl.h>

#include "ui/win32/error_box.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_loop.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/, int show_command) {
  try {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    mirelta::ui::win32::MainWindow window;
    window.Show(show_command);
    mirelta::ui::win32::RunMessageLoop(window.Handle());
  } catch (...) {
    mirelta::ui::win32::ShowCurrentException(nullptr);
  }
  return 0;
}
