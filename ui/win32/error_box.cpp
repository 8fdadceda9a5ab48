/*
 * Shows errors through one MessageBoxW call, whose widened strings are temporaries that live until
 * the user has dismissed the box.
 */
#include "ui/win32/error_box.h"

#include "ui/core/control_table.h"
#include "ui/core/error_box_text.h"
#include "ui/win32/wide_text.h"

namespace mirelta::ui::win32 {

void ShowErrorBox(HWND owner, const std::string& text) {
  MessageBoxW(owner, Widened(text).c_str(), Widened(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

void ShowCurrentException(HWND owner) { ShowErrorBox(owner, CurrentExceptionText()); }

}  // namespace mirelta::ui::win32
