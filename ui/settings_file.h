#pragma once

#include <QString>

#include <stdexcept>

namespace mirelta {

/// A settings write that did not reach the file.
class SettingsWriteError : public std::runtime_error {
 public:
  explicit SettingsWriteError(const QString& path);
};

/// One INI file, read and written key by key.
class SettingsFile {
 public:
  explicit SettingsFile(QString path);
  int ReadInteger(const QString& section, const QString& key, int default_value) const;
  QString ReadString(const QString& section, const QString& key, const QString& default_value) const;
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void Free();
  const QString& Path() const { return path_; }

 private:
  QString path_;
};

}  // namespace mirelta
