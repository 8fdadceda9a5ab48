#pragma once

#include <QLatin1String>
#include <QString>

namespace mirelta {

/// The section of the settings file that holds the window's settings.
inline constexpr QLatin1String kSettingsSection{"Hlavne"};
/// Key of the language code (see language_texts.h).
inline constexpr QLatin1String kLanguageKey{"Jazyk"};
/// Key of the directory that was selected when the window last closed.
inline constexpr QLatin1String kDirectoryKey{"Priecinok"};

/// The user's settings file: `$XDG_CONFIG_HOME/mirelta/settings.ini`, where an
/// unset, empty or relative XDG_CONFIG_HOME stands for `~/.config`.
QString SettingsFilePath();

/// The directory the window starts in when no saved one exists: the user's home.
QString DefaultDirectory();

}  // namespace mirelta
