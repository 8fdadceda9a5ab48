#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/log_messages.h"
#include "engine/names/date_tags.h"
#include "engine/platform/platform.h"

namespace mirelta {

/// What a run did to one photo's date tags, as its journal keeps it: the
/// photo's full path, each date, offset and sub-second tag before and after, and the
/// identity of the file it wrote.
struct JournalRecord {
  std::string photo;
  DateValues before;
  DateValues after;
  /// Nothing where the system could not tell it, or the journal is of the
  /// older format, which has none.
  std::optional<FileIdentity> file;
};

/// A journal is CSV as RFC 4180 writes it: the header line, then one record
/// per photo, each line ended by CR LF. The photo's path is quoted, so any
/// byte of a name is kept; a tag's value is quoted too, and an empty field
/// without quotes says the photo had no such tag. The last field is the
/// file's identity, quoted: its volume and its id high and low, as decimal
/// numbers joined by colons ("2049:0:1835021"); empty without quotes where
/// the system could not tell it.
std::string JournalHeader();

/// How many tags the journals of earlier versions have columns for: the
/// dates and offsets, without the sub-second tags.
inline constexpr std::size_t kEarlierJournalTags = 4;

/// The header of the journals that earlier versions wrote, with columns for
/// the first kEarlierJournalTags tags and without the files' identities; they
/// are read, as records that leave the other tags as they were, and not
/// written to.
std::string OlderJournalHeader();

/// One record's line, with its line end.
std::string FormatJournalRecord(const JournalRecord& record);

/// A journal as read back.
struct JournalReading {
  std::vector<JournalRecord> records;
  /// What makes the text no journal, with the line it is on; empty when it
  /// is one.
  std::string error;
  /// Whether it is of the older format, without the files' identities.
  bool older_format = false;
  /// How many tags its header has columns for: kDateTagCount, or
  /// kEarlierJournalTags for a journal of the older format.
  std::size_t TagColumns() const { return older_format ? kEarlierJournalTags : kDateTagCount; }
  /// Whether the text ends in a record cut short (a run interrupted while it
  /// wrote it, before the tool could run on that photo); it is left out.
  bool cut_short = false;
};

/// Reads a journal; its `error` is in the texts of `messages`.
JournalReading ReadJournal(std::string_view text, const LogMessages& messages = EnglishLogMessages());

}  // namespace mirelta
