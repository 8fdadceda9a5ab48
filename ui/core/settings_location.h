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
/// Key of whether a run also reads the names of phones, messengers and
/// screenshot tools: 1, or 0 (the default) for Quobrin's names alone.
inline constexpr char kNamesKey[] = "Nazvy";
/// Keys of the window's client size when it last closed, in pixels at 96
/// dots per inch; written only once the window has been other than its
/// smallest size.
inline constexpr char kWidthKey[] = "Sirka";
inline constexpr char kHeightKey[] = "Vyska";

// Each platform answers these four in a file of its own,
// settings_location_<platform>.cpp, which CMake picks.

/// Where this platform keeps the window's settings file. On POSIX, per user:
/// `$XDG_CONFIG_HOME/mirelta/settings.ini`, where an unset, empty or relative
/// XDG_CONFIG_HOME stands for `~/.config`. On Windows beside the executable
/// where its folder can be written (a portable program), else in
/// `%APPDATA%\Mirelta\`.
std::filesystem::path SettingsFilePath();

/// The directory the window starts in when no saved one exists. On POSIX,
/// the user's home directory ($HOME; "/" without one).
std::string DefaultDirectory();

/// The saved directory as the file system spells it (UTF-8), from the bytes
/// of the settings file's value. On POSIX the bytes are the name. On Windows
/// bytes that are not UTF-8 were written by an older program in the system's
/// ANSI code page: their UTF-8 reading counts where it names an existing
/// directory, else they are decoded from that code page.
std::string SavedDirectory(const std::string& stored);

/// The bytes that the settings file keeps for `directory` (UTF-8). On POSIX
/// the name itself. On Windows the name in the system's ANSI code page where
/// each of its characters has one there, so that an older program reads it
/// back too; UTF-8 where that code page cannot spell it.
std::string StoredDirectory(const std::string& directory);

}  // namespace mirelta
