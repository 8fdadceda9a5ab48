#include "ui/win32/message_loop.h"

namespace mirelta::ui::win32 {

namespace {

void Dispatch(HWND window, MSG& message) {
  if (window != nullptr && IsDialogMessageW(window, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

int RunMessageLoop(HWND window) {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(window, message);
  return static_cast<int>(message.wParam);
}

void DispatchPendingMessages(HWND window) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Posted again, so that the message loop ends once the handler that
      // called here has returned.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(IsWindow(window) ? window : nullptr, message);
  }
}

}  // namespace mirelta::ui::win32
