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
/// without quotes says the photo had no such tag. The header names the
/// columns: the photo, each tag of kDateTags before, then each after.
std::string JournalHeader();

/// How many tags the journals of earlier versions have columns for: the
/// dates and offsets, without the sub-second tags. Such a journal is read
/// as one whose records leave the sub-second tags as they were.
inline constexpr std::size_t kEarlierJournalTags = 4;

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
  /// How many tags its header has columns for: kDateTagCount, or
  /// kEarlierJournalTags for a journal of an earlier version.
  std::size_t tags = kDateTagCount;
};

JournalReading ReadJournal(std::string_view text);

}  // namespace mirelta
