#include "ui/settings_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace mirelta {

namespace {

constexpr qsizetype kMaxStringLength = 2047;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

/// One line of the file as bytes: its text and the line end that follows it
/// ("\n", "\r\n", or nothing for a last line without one).
struct Line {
  QByteArray text;
  QByteArray end;
};

enum class LineKind { kOther, kSection, kKey };

/// What a line means to the reader.
struct ParsedLine {
  LineKind kind = LineKind::kOther;
  QString name;               ///< section or key name, without blanks around it
  qsizetype value_start = 0;  ///< byte offset of the key's value within the line
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// `bytes[begin, end)` without the blanks at either side, decoded.
QString TrimmedText(const QByteArray& bytes, qsizetype begin, qsizetype end) {
  while (begin < end && IsBlank(bytes[begin])) ++begin;
  while (end > begin && IsBlank(bytes[end - 1])) --end;
  return QString::fromUtf8(bytes.constData() + begin, end - begin);
}

std::vector<Line> SplitLines(const QByteArray& contents) {
  std::vector<Line> lines;
  qsizetype start = 0;
  while (start < contents.size()) {
    const qsizetype newline = contents.indexOf('\n', start);
    if (newline < 0) {
      lines.push_back({contents.mid(start), QByteArray()});
      break;
    }
    const bool crlf = newline > start && contents[newline - 1] == '\r';
    const qsizetype text_end = crlf ? newline - 1 : newline;
    lines.push_back({contents.mid(start, text_end - start), crlf ? QByteArray("\r\n") : QByteArray("\n")});
    start = newline + 1;
  }
  return lines;
}

QByteArray JoinLines(const std::vector<Line>& lines) {
  QByteArray contents;
  for (const Line& line : lines) contents += line.text + line.end;
  return contents;
}

/// The line end for lines the file does not hold yet: that of its first line.
QByteArray NewLineEnd(const std::vector<Line>& lines) {
  return !lines.empty() && lines.front().end == "\r\n" ? QByteArray("\r\n") : QByteArray("\n");
}

/// Parses one line. All markers are ASCII, so the bytes of UTF-8 text can
/// be searched for them directly.
ParsedLine ParseLine(const QByteArray& text, bool first_line) {
  qsizetype begin = first_line && text.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  if (begin == text.size() || text[begin] == ';' || text[begin] == '#') return {};
  if (text[begin] == '[') {
    const qsizetype close = text.indexOf(']', begin + 1);
    if (close < 0) return {};
    return {LineKind::kSection, TrimmedText(text, begin + 1, close), 0};
  }
  const qsizetype equals = text.indexOf('=', begin);
  if (equals < 0) return {};
  QString name = TrimmedText(text, begin, equals);
  if (name.isEmpty()) return {};
  qsizetype value_start = equals + 1;
  while (value_start < text.size() && IsBlank(text[value_start])) ++value_start;
  return {LineKind::kKey, std::move(name), value_start};
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

/// Where a key stands, or would stand, in the lines of a file.
struct KeyPlace {
  std::optional<std::size_t> section;  ///< the first section of that name
  std::optional<std::size_t> key;      ///< the key's line within that section
  std::size_t insert_at = 0;           ///< where a missing key goes: after the section's last key
};

KeyPlace FindKey(const std::vector<Line>& lines, const QString& section, const QString& key) {
  KeyPlace place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i].text, i == 0);
    if (!place.section) {
      if (parsed.kind == LineKind::kSection && SameName(parsed.name, section)) {
        place.section = i;
        place.insert_at = i + 1;
      }
      continue;
    }
    if (parsed.kind == LineKind::kSection) break;
    if (parsed.kind == LineKind::kKey) {
      if (SameName(parsed.name, key)) {
        place.key = i;
        break;
      }
      place.insert_at = i + 1;
    }
  }
  return place;
}

/// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<QByteArray> ReadContents(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

bool IsQuoted(const QString& text) {
  return text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"');
}

/// A value as a line of the file holds it: in double quotes where its own
/// blanks at either end, or its own enclosing quotes, would not survive a read.
QString StoredForm(const QString& value) {
  const auto is_blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  const bool blank_at_end = !value.isEmpty() && (is_blank(value.front()) || is_blank(value.back()));
  if (!blank_at_end && !IsQuoted(value)) return value;
  return u'"' + value + u'"';
}

/// The value of the key without the blanks around it and without a pair of
/// enclosing double quotes, or nothing when the file, section or key is missing.
std::optional<QString> ReadValue(const QString& path, const QString& section, const QString& key) {
  const std::optional<QByteArray> contents = ReadContents(path);
  if (!contents) return std::nullopt;
  const std::vector<Line> lines = SplitLines(*contents);
  const KeyPlace place = FindKey(lines, section, key);
  if (!place.key) return std::nullopt;
  const QByteArray& text = lines[*place.key].text;
  const qsizetype value_start = ParseLine(text, *place.key == 0).value_start;
  const QString value = TrimmedText(text, value_start, text.size());
  return IsQuoted(value) ? value.mid(1, value.size() - 2) : value;
}

/// Whole number in the forms that profile files accept; nothing for any other text.
std::optional<int> ParseInteger(const QString& text) {
  qsizetype pos = 0;
  const bool negative = pos < text.size() && text[pos] == u'-';
  if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) ++pos;
  int base = 10;
  if (text.mid(pos, 1) == u"$") {
    base = 16;
    pos += 1;
  } else if (text.mid(pos, 2).compare(u"0x", Qt::CaseInsensitive) == 0) {
    base = 16;
    pos += 2;
  }
  if (pos == text.size()) return std::nullopt;
  // Hexadecimal spans the 32 bits of the number, as in "$FFFFFFFF" for -1;
  // decimal must fit the signed range.
  const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos].unicode();
    int digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  const auto bits = static_cast<std::uint32_t>(negative ? -magnitude : magnitude);
  return static_cast<int>(static_cast<std::int32_t>(bits));
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

void RequireFindableName(const QString& name, const char* what) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || HasLineBreak(name) || name.contains(u']') || name.contains(u'=') ||
      trimmed.startsWith(u';') || trimmed.startsWith(u'#') || trimmed.startsWith(u'[')) {
    throw std::invalid_argument(std::string("settings ") + what + " name cannot be stored: " +
                                name.toStdString());
  }
}

}  // namespace

SettingsWriteError::SettingsWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()) {}

SettingsFile::SettingsFile(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {}

int SettingsFile::ReadInteger(const QString& section, const QString& key, int default_value) const {
  const std::optional<QString> value = ReadValue(path_, section, key);
  if (!value) return default_value;
  return ParseInteger(*value).value_or(default_value);
}

QString SettingsFile::ReadString(const QString& section, const QString& key, const QString& default_value) const {
  const std::optional<QString> value = ReadValue(path_, section, key);
  if (!value) return default_value;
  qsizetype length = std::min(value->size(), kMaxStringLength);
  // Never keep half of a character that takes two UTF-16 units.
  if (length < value->size() && length > 0 && value->at(length - 1).isHighSurrogate()) --length;
  return value->left(length);
}

void SettingsFile::WriteString(const QString& section, const QString& key, const QString& value) {
  RequireFindableName(section, "section");
  RequireFindableName(key, "key");
  if (HasLineBreak(value)) throw SettingsWriteError(path_);

  QByteArray contents;
  if (QFileInfo::exists(path_)) {
    // A file that exists but cannot be read is never replaced: its other
    // lines would be lost.
    const std::optional<QByteArray> existing = ReadContents(path_);
    if (!existing) throw SettingsWriteError(path_);
    contents = *existing;
  }

  std::vector<Line> lines = SplitLines(contents);
  const QByteArray line_end = NewLineEnd(lines);
  const KeyPlace place = FindKey(lines, section, key);
  const QByteArray encoded_value = StoredForm(value).toUtf8();
  auto insert_lines = [&](std::size_t at, const std::vector<QByteArray>& texts) {
    if (at > 0 && lines[at - 1].end.isEmpty()) lines[at - 1].end = line_end;
    std::vector<Line> added;
    for (const QByteArray& text : texts) added.push_back({text, line_end});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  };

  if (place.key) {
    Line& line = lines[*place.key];
    line.text = line.text.left(ParseLine(line.text, *place.key == 0).value_start) + encoded_value;
  } else if (place.section) {
    insert_lines(place.insert_at, {key.toUtf8() + '=' + encoded_value});
  } else {
    std::vector<QByteArray> texts;
    if (!lines.empty() && !TrimmedText(lines.back().text, 0, lines.back().text.size()).isEmpty()) {
      texts.emplace_back();  // a blank line between the sections
    }
    texts.push_back('[' + section.toUtf8() + ']');
    texts.push_back(key.toUtf8() + '=' + encoded_value);
    insert_lines(lines.size(), texts);
  }

  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) throw SettingsWriteError(path_);
  QSaveFile file(path_);
  const QByteArray new_contents = JoinLines(lines);
  if (!file.open(QIODevice::WriteOnly) || file.write(new_contents) != new_contents.size() || !file.commit()) {
    throw SettingsWriteError(path_);
  }
}

void SettingsFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

}  // namespace mirelta
