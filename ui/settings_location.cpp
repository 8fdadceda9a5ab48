#include "ui/settings_location.h"

#include <QDir>
#include <QtGlobal>

namespace mirelta {

QString SettingsFilePath() {
  // Read directly rather than through QStandardPaths, which in Qt 6.4 takes a
  // relative XDG_CONFIG_HOME as it stands; the XDG rules say to ignore it.
  QString config_home = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config_home.isEmpty() || QDir::isRelativePath(config_home)) {
    config_home = QDir::homePath() + QStringLiteral("/.config");
  }
  return QDir::cleanPath(config_home + QStringLiteral("/mirelta/settings.ini"));
}

QString DefaultDirectory() { return QDir::homePath(); }

}  // namespace mirelta
