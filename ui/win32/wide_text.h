#pragma once

#include <string>

namespace mirelta::ui::win32 {

/// UTF-8 to the system's UTF-16 and back; bytes that are not UTF-8 become
/// replacement characters.
std::wstring Widened(const std::string& utf8);
std::string Narrowed(const std::wstring& utf16);

}  // namespace mirelta::ui::win32
