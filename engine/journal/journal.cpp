/*
 * Turns records of photos' tag changes into CSV lines and reads such text back into the same
 * records. Writing quotes every value and leaves a bare empty field for an absent one, so that
 * reading can tell absence from an empty value. ReadJournal first picks the format by its exact
 * header, then has RecordReader split the rest into fields and checks each record's field count,
 * quoting and identity. A format error stops the reading with a message that names the line, while
 * a text that ends inside a record sets cut_short and keeps the records before it.
 */
#include "engine/journal/journal.h"

#include <cstdint>
#include <optional>

namespace mirelta {
namespace {


/// The tag's name without its group, as the header names it.
std::string ShortName(DateTag tag) {
  const std::string_view key = DateTagKey(tag);
  // A key without a dot comes back whole: rfind then gives npos, and npos + 1 wraps to 0.
  return std::string(key.substr(key.rfind('.') + 1));
}

void AppendQuoted(std::string& line, std::string_view text) {
  line.push_back('"');
  for (const char c : text) {
    // A quote in the text is written twice, so a"b is stored as "a""b"; RecordReader::Next undoes
    // this.
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

void AppendValues(std::string& line, const DateValues& values) {
  for (const std::optional<std::string>& value : values) {
    line.push_back(',');
    // An absent value leaves nothing after its comma, while one that is present but empty is
    // written as "".
    if (value) AppendQuoted(line, *value);
  }
}

/// The identity that FormatJournalRecord writes: three decimal numbers
/// joined by colons.
std::optional<FileIdentity> ParseIdentity(std::string_view text) {
  std::uint64_t numbers[3] = {};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0 && (at == text.size() || text[at++] != ':')) return std::nullopt;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text[at] - '0');
      // Tests for overflow before it can happen: 18446744073709551615 still passes, as
      // 1844674407370955161 equals (UINT64_MAX - 5) / 10, while a last digit of 6 lowers that
      // limit by one and the number is refused.
      if (numbers[i] > (UINT64_MAX - digit) / 10) return std::nullopt;
      numbers[i] = numbers[i] * 10 + digit;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The numbers go in as FormatJournalRecord writes them: volume, id_high, id_low.
  return FileIdentity{numbers[0], numbers[1], numbers[2]};
}

/// One field as read: its text, and whether it was quoted.
struct Field {
  std::string text;
  bool quoted = false;
};

/// Reads CSV records one by one.
class RecordReader {
 public:
  RecordReader(std::string_view text, const LogMessages& messages) : text_(text), messages_(messages) {}

  bool AtEnd() const { return at_ == text_.size(); }
  std::size_t Line() const { return line_; }

  /// The next record's fields; nothing where it breaks the format (`error`
  /// says how) or ends without its line end (`cut_short`).
  std::optional<std::vector<Field>> Next(std::string& error, bool& cut_short) {
    std::vector<Field> fields(1);
    for (;;) {
      // Taken anew on each pass, as emplace_back below may move the fields and leave an older
      // reference dangling.
      Field& field = fields.back();
      if (at_ < text_.size() && text_[at_] == '"' && field.text.empty() && !field.quoted) {
        field.quoted = true;
        ++at_;
        for (;;) {
          if (at_ == text_.size()) {
            cut_short = true;
            return std::nullopt;
          }
          const char c = text_[at_++];
          if (c == '"') {
            if (at_ < text_.size() && text_[at_] == '"') {
              field.text.push_back('"');
              ++at_;
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          field.text.push_back(c);
        }
      }
      if (at_ == text_.size()) {
        cut_short = true;
        return std::nullopt;
      }
      const char c = text_[at_++];
      if (c == ',') {
        fields.emplace_back();
      } else if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') {
        ++at_;
        ++line_;
        return fields;
      } else if (c == '\r' && at_ == text_.size()) {
        cut_short = true;
        // The LF may simply not have been written yet, so a CR as the last byte counts as cut
        // short and not as a format error.
        return std::nullopt;
      } else if (field.quoted || c == '"' || c == '\r' || c == '\n') {
        // After a closing quote only a comma or CR LF may follow, so "a"b is refused; so are a
        // quote inside a bare field and a CR or LF on its own.
        error = messages_.journal_not_csv;
        return std::nullopt;
      } else {
        field.text.push_back(c);
      }
    }
  }

 private:
  std::string_view text_;
  const LogMessages& messages_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

/// The columns of the photo and of the first `tags` of kDateTags, before
/// and after, without the line end.
std::string ColumnsOf(std::size_t tags) {
  std::string header = "photo";
  for (std::size_t i = 0; i < tags; ++i) header += "," + ShortName(kDateTags[i]);
  for (std::size_t i = 0; i < tags; ++i) header += ",new " + ShortName(kDateTags[i]);
  return header;
}

}  // namespace

std::string OlderJournalHeader() { return ColumnsOf(kEarlierJournalTags) + "\r\n"; }

std::string JournalHeader() { return ColumnsOf(kDateTagCount) + ",file identity\r\n"; }

std::string FormatJournalRecord(const JournalRecord& record) {
  std::string line;
  AppendQuoted(line, record.photo);
  AppendValues(line, record.before);
  AppendValues(line, record.after);
  line.push_back(',');
  if (record.file) {
    AppendQuoted(line, std::to_string(record.file->volume) + ":" + std::to_string(record.file->id_high) + ":" +
                           std::to_string(record.file->id_low));
  }
  return line + "\r\n";
}

JournalReading ReadJournal(std::string_view text, const LogMessages& messages) {
  JournalReading reading;
  const std::string header = JournalHeader();
  const std::string older = OlderJournalHeader();
  std::size_t header_size = header.size();
  // A header has to match to its last byte, CR LF included, so an empty text or one that ends
  // within the header is an error and not cut_short.
  if (text.substr(0, older.size()) == older) {
    reading.older_format = true;
    header_size = older.size();
  } else if (text.substr(0, header.size()) != header) {
    reading.error =
        Filled(messages.journal_line, {"1", Filled(messages.journal_not_header, {header.substr(0, header.size() - 2)})});
    return reading;
  }
  const std::size_t tags = reading.TagColumns();
  // The older format gives 1 + 2 * 4 = 9 fields: the photo, four values before and four after. The
  // newer one has one more, for the identity.
  const std::size_t fields_per_record = 1 + 2 * tags + (reading.older_format ? 0 : 1);
  RecordReader reader(text.substr(header_size), messages);
  while (!reader.AtEnd()) {
    const std::string line = std::to_string(reader.Line() + 1);
    std::optional<std::vector<Field>> fields = reader.Next(reading.error, reading.cut_short);
    // Tested before `fields`, which is empty in this case too; the other order would report a
    // record cut short as an error.
    if (reading.cut_short) break;
    if (!fields) {
      reading.error = Filled(messages.journal_line, {line, reading.error});
      return reading;
    }
    if (fields->size() != fields_per_record || !(*fields)[0].quoted || (*fields)[0].text.empty()) {
      const std::string_view fault =
          reading.older_format ? messages.journal_record_fields : messages.journal_record_fields_identity;
      reading.error = Filled(messages.journal_line, {line, Filled(fault, {std::to_string(2 * tags)})});
      return reading;
    }
    JournalRecord record;
    record.photo = std::move((*fields)[0].text);
    // Tags without columns stay absent before and after: undo leaves them.
    for (std::size_t i = 0; i < tags; ++i) {
      Field& before = (*fields)[1 + i];
      Field& after = (*fields)[1 + tags + i];
      if (before.quoted) record.before[i] = std::move(before.text);
      if (after.quoted) record.after[i] = std::move(after.text);
      // Only quoted texts were moved from, so a bare one still holds what was read, and anything
      // but nothing in it is refused.
      if ((!before.quoted && !before.text.empty()) || (!after.quoted && !after.text.empty())) {
        reading.error = Filled(messages.journal_line, {line, messages.journal_tag_value});
        return reading;
      }
    }
    if (!reading.older_format) {
      const Field& identity = fields->back();
      if (identity.quoted) record.file = ParseIdentity(identity.text);
      // A quoted identity must parse, and a bare one must be empty; "" in quotes is thus an error
      // and not an unknown identity.
      if (identity.quoted ? !record.file : !identity.text.empty()) {
        reading.error = Filled(messages.journal_line, {line, messages.journal_file_identity});
        return reading;
      }
    }
    reading.records.push_back(std::move(record));
  }
  return reading;
}

}  // namespace mirelta
