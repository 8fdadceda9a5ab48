#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "date_tags.h"

namespace mirelta {

/// What a run did to one photo's date tags, as its journal keeps it: the
/// photo's full path, and each date and offset tag before and after.
struct JournalRecord {
  std::string photo;
  DateValues before;
  DateValues after;
};

/// A journal is CSV as RFC 4180 writes it: the header line, then one record
/// per photo, each line ended by CR LF. The photo's path is quoted, so any
/// byte of a name is kept; a tag's value is quoted too, and an empty field
/// without quotes says the photo had no such tag.
std::string JournalHeader();

/// One record's line, with its line end.
std::string FormatJournalRecord(const JournalRecord& record);

/// A journal as read back.
struct JournalReading {
  std::vector<JournalRecord> records;
  /// What makes the text no journal, with the line it is on; empty when it
  /// is one.
  std::string error;
  /// Whether the text ends in a record cut short (a run interrupted while it
  /// wrote it, before the tool could run on that photo); it is left out.
  bool cut_short = false;
};

JournalReading ReadJournal(std::string_view text);

}  // namespace mirelta
