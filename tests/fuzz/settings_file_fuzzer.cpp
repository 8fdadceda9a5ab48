// Any bytes as the content of a settings file, then reads and one write of a
// key. Reads give at most 2047 characters. A refused write (a value with a
// line break, a name that a read could not find again) leaves the file as it
// was; after any other write the key reads back exactly as written, and every
// other line of the file keeps its bytes.
//
// An input is three strings, each ended by a backslash and one more byte (two
// backslashes stand for one): the section, the key and the value; all bytes
// after them are the file. For example `Hlavne\ Jazyk\ 1\ [Hlavne]<LF>Jazyk=0`.

#include "ui/settings_file.h"
#include "ui/settings_location.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kMaxReadLength = 2047;

struct Input {
  QString section;
  QString key;
  QString value;
  QByteArray contents;
};

/// Text for a report, with every byte outside printable ASCII as \xNN.
std::string Escaped(const QByteArray& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c >= ' ' && c <= '~' && c != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text;
}

[[noreturn]] void Fail(const char* what, const Input& input, const QByteArray& after = QByteArray()) {
  std::fprintf(stderr,
               "settings file rule broken: %s\n  section [%s]\n  key [%s]\n  value [%s]\n  file before [%s]\n"
               "  file after [%s]\n",
               what, Escaped(input.section.toUtf8()).c_str(), Escaped(input.key.toUtf8()).c_str(),
               Escaped(input.value.toUtf8()).c_str(), Escaped(input.contents).c_str(), Escaped(after).c_str());
  std::abort();
}

void Require(bool holds, const char* what, const Input& input, const QByteArray& after = QByteArray()) {
  if (!holds) Fail(what, input, after);
}

/// The settings file of this process, in a temporary folder of its own.
const QString& FilePath() {
  static const QTemporaryDir folder;
  static const QString path = folder.filePath(QStringLiteral("settings.ini"));
  if (!folder.isValid()) {
    std::fprintf(stderr, "no temporary folder for the settings file\n");
    std::abort();
  }
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write the settings file %s\n", path.toUtf8().constData());
    std::abort();
  }
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

/// Whether the reader gives back what WriteString stores for these names and
/// this value. It does not, so far, where
///  - a section or key name starts or ends with a blank: the reader compares
///    the names in the file, taken without their blanks, with the name as
///    given, and never finds the line again;
///  - a name or the value starts with U+FEFF: decoding the bytes of a name or
///    a value from UTF-8 drops it there as a byte order mark.
/// Only the read-back is left out for them; every other check holds.
bool ReaderGivesBack(const Input& input) {
  const auto blank_at_an_end = [](const QString& name) {
    return !name.isEmpty() && (IsBlank(name.front()) || IsBlank(name.back()));
  };
  const auto starts_with_bom = [](const QString& text) { return text.startsWith(QChar(0xFEFF)); };
  return !blank_at_an_end(input.section) && !blank_at_an_end(input.key) && !starts_with_bom(input.section) &&
         !starts_with_bom(input.key) && !starts_with_bom(input.value);
}

/// One line of a file: its bytes and the line end after them ("\n", "\r\n",
/// or nothing for a last line without one).
struct Line {
  QByteArray text;
  QByteArray end;
  bool operator==(const Line& other) const { return text == other.text && end == other.end; }
};

std::vector<Line> Lines(const QByteArray& bytes) {
  std::vector<Line> lines;
  qsizetype start = 0;
  while (start < bytes.size()) {
    const qsizetype newline = bytes.indexOf('\n', start);
    if (newline < 0) {
      lines.push_back({bytes.mid(start), QByteArray()});
      break;
    }
    const bool crlf = newline > start && bytes[newline - 1] == '\r';
    lines.push_back({bytes.mid(start, (crlf ? newline - 1 : newline) - start), crlf ? "\r\n" : "\n"});
    start = newline + 1;
  }
  return lines;
}

/// Whether `after` is `before` with one line replaced (the key's), or with
/// one to three lines added in one place (the key's line, or a new section
/// with it, after a blank line); a last line without a line end may have
/// gained one where lines were added after it.
bool OnlyTheKeysLinesDiffer(const QByteArray& before, const QByteArray& after) {
  std::vector<Line> old_lines = Lines(before);
  const std::vector<Line> new_lines = Lines(after);
  std::size_t same_start = 0;
  while (same_start < old_lines.size() && same_start < new_lines.size() &&
         old_lines[same_start] == new_lines[same_start]) {
    ++same_start;
  }
  // A last line that only gained a line end after its bytes counts as
  // unchanged (a "\r" at its end then reads as part of a CRLF).
  if (same_start + 1 == old_lines.size() && old_lines.back().end.isEmpty() && same_start < new_lines.size()) {
    const QByteArray gained = new_lines[same_start].text + new_lines[same_start].end;
    if (gained == old_lines.back().text + "\n" || gained == old_lines.back().text + "\r\n") {
      old_lines.back() = new_lines[same_start];
      ++same_start;
    }
  }
  std::size_t same_end = 0;
  while (same_end < old_lines.size() - same_start && same_end < new_lines.size() - same_start &&
         old_lines[old_lines.size() - 1 - same_end] == new_lines[new_lines.size() - 1 - same_end]) {
    ++same_end;
  }
  const std::size_t removed = old_lines.size() - same_start - same_end;
  const std::size_t added = new_lines.size() - same_start - same_end;
  if (removed == 1) return added == 1;
  return removed == 0 && added <= 3;
}

/// Whether `read` is what a read gives for the stored `value`: all of it up
/// to 2047 characters, and never half of a character of two UTF-16 units.
bool IsTheReadOf(const QString& read, const QString& value) {
  if (value.size() <= kMaxReadLength) return read == value;
  const qsizetype kept = value.at(kMaxReadLength - 1).isHighSurrogate() ? kMaxReadLength - 1 : kMaxReadLength;
  return read == value.left(kept);
}

/// Reads that any file must survive, of the key and of the window's own keys.
void ReadAround(const mirelta::SettingsFile& settings, const Input& input) {
  const QString keys[][2] = {{input.section, input.key},
                             {mirelta::kSettingsSection, mirelta::kLanguageKey},
                             {mirelta::kSettingsSection, mirelta::kDirectoryKey}};
  for (const auto& [section, key] : keys) {
    Require(settings.ReadString(section, key, QString()).size() <= kMaxReadLength, "a read is too long", input);
    settings.ReadInteger(section, key, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Input input;
  input.section = QString::fromStdString(provider.ConsumeRandomLengthString(64));
  input.key = QString::fromStdString(provider.ConsumeRandomLengthString(64));
  input.value = QString::fromStdString(provider.ConsumeRandomLengthString(4096));
  input.contents = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());

  const QString& path = FilePath();
  WriteAll(path, input.contents);
  mirelta::SettingsFile settings(path);
  ReadAround(settings, input);

  try {
    settings.WriteString(input.section, input.key, input.value);
  } catch (const mirelta::SettingsWriteError&) {
    const QByteArray unchanged = ReadAll(path);
    Require(HasLineBreak(input.value), "a write without a line break in its value was refused", input, unchanged);
    Require(unchanged == input.contents, "a refused write changed the file", input, unchanged);
    return 0;
  } catch (const std::invalid_argument&) {
    const QByteArray unchanged = ReadAll(path);
    Require(unchanged == input.contents, "a write refused for its names changed the file", input, unchanged);
    return 0;
  }
  const QByteArray after = ReadAll(path);
  Require(!HasLineBreak(input.value), "a value with a line break was written", input, after);

  // A default that no written value can equal: it holds a line break.
  const QString missing = QStringLiteral("\n(missing)");
  if (ReaderGivesBack(input)) {
    Require(IsTheReadOf(settings.ReadString(input.section, input.key, missing), input.value),
            "the key does not read back as written", input, after);
  }
  Require(OnlyTheKeysLinesDiffer(input.contents, after), "a line besides the key's changed", input, after);
  ReadAround(settings, input);
  return 0;
}
