#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirelta {

/// A settings write that did not reach the file. The message is
/// "Unable to write to <full path of the file>: <reason>", the reason in the
/// system's words where the system gave one.
class SettingsWriteError : public std::runtime_error {
 public:
  SettingsWriteError(const std::filesystem::path& path, const std::string& reason);
};

/// One INI settings file, read and written key by key, as profile files are.
///
/// The file is text made of `[section]` lines and `key=value` lines; names
/// and values are UTF-8 (any other bytes pass through unchanged). Section and
/// key names match regardless of the case of their ASCII letters, names and
/// values are read without the blanks (spaces, tabs) around them, a value in
/// double quotes is read without them, and lines starting with `;` or `#` are
/// comments. Where a section or a key occurs twice, the first one counts.
///
/// There is no copy of the settings in memory: every read looks at the file,
/// and every write replaces the file at once, atomically (see
/// ReplaceFileContents), so that a crash never leaves a torn file. A write
/// changes only the one line of its key (or adds the key or its section);
/// every other line keeps its bytes, and lines added to a file with CRLF line
/// ends get CRLF too.
class SettingsFile {
 public:
  /// Binds the object to `path`, made absolute now so that later changes of
  /// the working directory do not move it. Neither reads nor creates the file.
  explicit SettingsFile(const std::filesystem::path& path);

  /// The key's value as a whole number: decimal with an optional sign, or
  /// hexadecimal after `$`, `0x` or `0X`. A missing file, section or key, an
  /// empty value, anything else, or a number beyond 32 bits gives
  /// `default_value`.
  int ReadInteger(const std::string& section, const std::string& key, int default_value) const;

  /// The key's value, at most 2047 bytes, cut only between two UTF-8
  /// characters; `default_value` when the file, the section or the key is
  /// missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;

  /// Stores `value` under `key` in `section`, creating the folder of the file,
  /// the file, the section or the key as needed. A value with blanks at its
  /// start or end, or in double quotes of its own, is stored in double quotes,
  /// so that every value reads back exactly as written. Throws
  /// SettingsWriteError when the file cannot be read or replaced, or when
  /// `value` holds a line break (it would break the file's lines apart).
  /// Throws std::invalid_argument for a section or key name that a read could
  /// never find again.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  /// Stores `value` as decimal text, as WriteString does.
  void WriteInteger(const std::string& section, const std::string& key, int value);

  /// Flushes pending changes before the object is released. Every write has
  /// reached the file already, so there is nothing left to flush; kept so that
  /// the owner states the end of the settings' use where it happens.
  void Free() const {}

  /// The file's absolute path.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace mirelta
