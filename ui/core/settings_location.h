#pragma once

#include <filesystem>
#include <string>

namespace mirelta {

/// The section of the settings file that holds the window's settings.
inline constexpr char kSettingsSection[] = "Hlavne";
/// Key of the language code (see language_texts.h).
inline constexpr char kLanguageKey[] = "Jazyk";
/// Key of the directory that was selected when the window last closed.
inline constexpr char kDirectoryKey[] = "Priecinok";

// Each platform answers these three in a file of its own,
// settings_location_<platform>.cpp, which CMake picks.

/// Where this platform keeps the window's settings file. On POSIX, per user:
/// `$XDG_CONFIG_HOME/mirelta/settings.ini`, where an unset, empty or relative
/// XDG_CONFIG_HOME stands for `~/.config`.
std::filesystem::path SettingsFilePath();

/// The directory the window starts in when no saved one exists. On POSIX,
/// the user's home directory ($HOME; "/" without one).
std::string DefaultDirectory();

/// The saved directory as the file system spells it (UTF-8), from the bytes
/// of the settings file's value. On POSIX the bytes are the name. On Windows
/// bytes that are not UTF-8 were written by an older program in the system's
/// ANSI code page and are decoded from it.
std::string SavedDirectory(const std::string& stored);

}  // namespace mirelta
