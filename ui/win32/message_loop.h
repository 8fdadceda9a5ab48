#pragma once

#include <windows.h>

namespace mirelta::ui::win32 {

/// Runs the message loop of the thread until the application is told to
/// end, with the dialog keys (Tab, the arrow keys, Enter) of `window`
/// handled. Returns the exit code that came with the request to end.
int RunMessageLoop(HWND window);

/// Dispatches every message waiting for the thread as the message loop does,
/// and returns as soon as none is left; never waits. A request to end the
/// application found here is left for the message loop.
void DispatchPendingMessages(HWND window);

}  // namespace mirelta::ui::win32
