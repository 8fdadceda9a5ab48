#pragma once

#include <windows.h>

#include <string>

namespace mirelta::ui::win32 {

/// The standard error box: `text` (UTF-8) as it stands, the application
/// title as caption, an OK button and the error icon, modal to `owner`
/// (null for none). Returns once the user has dismissed it.
void ShowErrorBox(HWND owner, const std::string& text);

/// The error box for the exception being handled, its text by the full-stop
/// rule. Call only inside a catch block.
void ShowCurrentException(HWND owner);

}  // namespace mirelta::ui::win32
