#include "ui/core/settings_location_win32.h"

#include <vector>

#include "ui/core/environment_variable.h"
#include "ui/core/settings_location.h"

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

/// Whether a new file can be made in `folder`: one is made, and goes when
/// its handle is closed.
bool CanWriteIn(const std::filesystem::path& folder) {
  const std::wstring probe =
      (folder / (L"settings.ini." + std::to_wstring(GetCurrentProcessId()) + L".probe")).wstring();
  const HANDLE handle =
      CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

std::wstring ToWide(const std::string& text, UINT code_page, DWORD flags) {
  const int size = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string ToUtf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

UINT LegacyAnsiCodePage() {
  // GetACP answers 65001 for this program, whose manifest asks for UTF-8,
  // so the locale is asked.
  DWORD code_page = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page), sizeof code_page / sizeof(wchar_t)) == 0 ||
      code_page == 0 || code_page == CP_UTF8) {
    return 1252;
  }
  return code_page;
}

std::filesystem::path SettingsFileFor(const std::filesystem::path& program_folder) {
  if (CanWriteIn(program_folder)) return program_folder / L"settings.ini";
  const std::wstring application_data = EnvironmentVariable(L"APPDATA");
  if (application_data.empty()) return program_folder / L"settings.ini";
  return std::filesystem::path(application_data) / L"Mirelta" / L"settings.ini";
}

std::filesystem::path SettingsFilePath() { return SettingsFileFor(ExecutablePath().parent_path()); }

std::string DefaultDirectory() { return "C:\\"; }

std::string SavedDirectoryIn(const std::string& stored, UINT code_page) {
  if (stored.empty()) return stored;
  const std::wstring as_utf8 = ToWide(stored, CP_UTF8, MB_ERR_INVALID_CHARS);
  // ANSI bytes can happen to be valid UTF-8 too ("VÝŠ" in Windows-1250 is
  // DD 8A); only an existing directory settles for that reading.
  if (!as_utf8.empty() && IsDirectory(as_utf8)) return stored;
  const std::wstring as_ansi = ToWide(stored, code_page, 0);
  if (as_ansi.empty()) return stored;
  return ToUtf8(as_ansi);
}

std::string StoredDirectoryIn(const std::string& directory, UINT code_page) {
  const std::wstring wide = ToWide(directory, CP_UTF8, 0);
  if (wide.empty()) return directory;
  // Without best-fit mapping, a character the code page lacks becomes the
  // default character and is reported, rather than a look-alike.
  BOOL used_default = FALSE;
  const int size = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, &used_default);
  if (size <= 0 || used_default) return directory;
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), size,
                      nullptr, &used_default);
  return used_default ? directory : ansi;
}

std::string SavedDirectory(const std::string& stored) { return SavedDirectoryIn(stored, LegacyAnsiCodePage()); }

std::string StoredDirectory(const std::string& directory) {
  return StoredDirectoryIn(directory, LegacyAnsiCodePage());
}

}  // namespace mirelta
