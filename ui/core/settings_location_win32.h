#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace mirelta {

/// The settings file of a program whose executable lies in `program_folder`:
/// `settings.ini` there where that folder can be written, else in the
/// `Mirelta` folder of %APPDATA%. Without APPDATA it stays beside the program.
std::filesystem::path SettingsFileFor(const std::filesystem::path& program_folder);

/// SavedDirectory for the ANSI code page `code_page`.
std::string SavedDirectoryIn(const std::string& stored, UINT code_page);

/// StoredDirectory for the ANSI code page `code_page`.
std::string StoredDirectoryIn(const std::string& directory, UINT code_page);

/// The system's ANSI code page, as programs without a UTF-8 manifest have it.
UINT LegacyAnsiCodePage();

}  // namespace mirelta
