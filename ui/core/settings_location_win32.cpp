#include "ui/core/settings_location.h"

#include <windows.h>

#include <vector>

namespace mirelta {

namespace {

/// The full path of this program's executable file.
std::filesystem::path ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

/// Whether `text` is well-formed UTF-8 (ASCII included).
bool IsUtf8(const std::string& text) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                             0) > 0;
}

/// The system's ANSI code page, as programs without a UTF-8 manifest have
/// it: GetACP answers 65001 for this program, so the locale is asked.
UINT LegacyAnsiCodePage() {
  DWORD code_page = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page), sizeof code_page / sizeof(wchar_t)) == 0 ||
      code_page == 0 || code_page == CP_UTF8) {
    return 1252;
  }
  return code_page;
}

std::string ToUtf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::filesystem::path SettingsFilePath() { return ExecutablePath().parent_path() / L"settings.ini"; }

std::string DefaultDirectory() { return "C:\\"; }

std::string SavedDirectory(const std::string& stored) {
  if (stored.empty() || IsUtf8(stored)) return stored;
  const UINT code_page = LegacyAnsiCodePage();
  const int size = MultiByteToWideChar(code_page, 0, stored.data(), static_cast<int>(stored.size()), nullptr, 0);
  if (size <= 0) return stored;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, stored.data(), static_cast<int>(stored.size()), wide.data(), size);
  return ToUtf8(wide);
}

}  // namespace mirelta
