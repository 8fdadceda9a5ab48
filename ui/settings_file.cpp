#include "ui/settings_file.h"

#include <utility>

namespace mirelta {

SettingsWriteError::SettingsWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()) {}

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

int SettingsFile::ReadInteger(const QString&, const QString&, int default_value) const { return default_value; }

QString SettingsFile::ReadString(const QString&, const QString&, const QString& default_value) const {
  return default_value;
}

void SettingsFile::WriteString(const QString&, const QString&, const QString&) {}

void SettingsFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void SettingsFile::Free() {}

}  // namespace mirelta
