#include "engine/write/photo_write.h"

#include <utility>

#include "engine/journal/journal.h"
#include "engine/log/host.h"
#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_check.h"

namespace mirelta {
namespace {

/// ": " and `reason` (libexiv2's words, escaped as names are, so that the
/// photo's line stays one line), or nothing where it is empty.
std::string ReasonAfter(const std::string& reason) {
  return reason.empty() ? std::string() : ": " + EscapedForLog(reason);
}

/// The tool's `output` as it speaks of the photo: the tool knows only the
/// name of its copy, `copy`, which stands for the photo's `name`.
std::string OfThePhoto(std::string output, const std::string& copy, const std::string& name) {
  for (std::size_t at = 0; (at = output.find(copy, at)) != std::string::npos; at += name.size()) {
    output.replace(at, copy.size(), name);
  }
  return output;
}

}  // namespace

void NotWritten(OrderedLog::Ticket line, const std::string& name, const std::string& note, WriteCounts& counts,
                WalkContext& context) {
  ++counts.failed;
  context.log.Fill(line, PhotoLine(name, note));
}

// Before the tool.

std::optional<PhotoWrite> PhotoWrite::Begin(Platform& platform, const std::string& name, DateWrite write,
                                            const DateWrite* expected, bool rewrite, bool journal, Waits& waits,
                                            WriteCounts& counts, WalkContext& context) {
  // A file reached twice (through a link, say) is written once at a time:
  // the second write reads what the first one left, a new file in the
  // photo's place, to which the name is inspected anew.
  PhotoFile file;
  FileOutcome inspected = platform.InspectPhoto(name, file);
  if (inspected.ok() && file.identity != FileIdentity{} && waits.AwaitWritesOf(file.identity, context)) {
    inspected = platform.InspectPhoto(name, file);
  }
  const OrderedLog::Ticket line = context.log.Reserve();
  const LogMessages& m = context.messages;
  if (!inspected.ok()) {
    NotWritten(line, name, Filled(m.not_stamped_as, {inspected.error}), counts, context);
    return std::nullopt;
  }
  // Another user's photo is not even read: this user could not give it
  // back the access time that a read would change.
  if (file.owned_by_other) {
    NotWritten(line, name, Filled(m.not_stamped_as, {m.owned_by_another_user}), counts, context);
    return std::nullopt;
  }
  std::string unreadable;
  const std::optional<PhotoDates> dates = ReadPhotoDatesOf(platform, name, &unreadable);
  if (expected != nullptr && !dates) {
    NotWritten(line, name, std::string(m.tags_unreadable) + ReasonAfter(unreadable), counts, context);
    return std::nullopt;
  }
  if (dates && (expected != nullptr || !rewrite) && AlreadyWritten(*dates, write)) {
    ++counts.already_dated;
    context.log.Fill(line, PhotoLine(name, ""));
    return std::nullopt;
  }
  if (expected != nullptr && !AlreadyWritten(*dates, *expected)) {
    ++counts.left_alone;
    context.log.Fill(line, PhotoLine(name, m.tags_changed_since_journal));
    return std::nullopt;
  }
  if (journal && !dates) {
    NotWritten(line, name, Filled(m.not_stamped_as, {m.tags_unreadable_for_journal}) + ReasonAfter(unreadable),
               counts, context);
    return std::nullopt;
  }
  // A new file takes the photo's place: where it could not be all that the
  // photo is, the photo is left alone, and its line says what to do.
  std::string refused;
  if (file.names > 1) {
    refused = Filled(m.more_than_one_name, {std::to_string(file.names)});
  } else if (file.read_only) {
    refused = m.read_only_photo;
  } else if (file.cannot_rewrite) {
    refused = m.file_system_cannot_rewrite;
  }
  if (!refused.empty()) {
    NotWritten(line, name, Filled(m.not_stamped_as, {refused}), counts, context);
    return std::nullopt;
  }
  if (dates) write = RetypedWhereNeeded(std::move(write), *dates);

  PhotoWrite photo(platform, name, std::move(write), line, file);
  photo.journal_ = journal;
  photo.undoing_ = expected != nullptr;
  if (dates) photo.dates_ = dates->values;
  if (!photo.MakeCopy(waits, counts, context)) return std::nullopt;
  return photo;
}

bool PhotoWrite::MakeCopy(Waits& waits, WriteCounts& counts, WalkContext& context) {
  FileOutcome copied;
  copy_ = platform_->CopyPhoto(name_, file_, copied);
  // The room may be held by this run's own copies of the photos ahead: once
  // they are done, the copy is tried again, so that a photo fails for want
  // of room only where nothing else of the run holds any.
  while (!copy_ && copied.no_space && waits.FreeRoomOfRun(context)) copy_ = platform_->CopyPhoto(name_, file_, copied);
  if (!copy_) {
    const LogMessages& m = context.messages;
    NotWritten(line_, name_, Filled(m.not_stamped_as, {Filled(m.no_copy_made, {copied.error})}), counts, context);
    return false;
  }
  return true;
}

std::string PhotoWrite::JournalRecord(const DateValues& dates) const {
  std::optional<FileIdentity> identity;
  if (const FileIdentity copy = copy_->CopyIdentity(); copy != FileIdentity{}) identity = copy;
  return FormatJournalRecord({platform_->FullPath(name_), dates, Applied(dates, write_), identity});
}

// The tool.

void PhotoWrite::StartTool(const std::string& tool) {
  program_ = StartMetadataTool(*platform_, tool, *copy_, write_);
  stage_ = Stage::kRunning;
}

void PhotoWrite::ToolEnded(const ProgramEnd& end, WalkContext& context) {
  end_ = end;
  end_.output = OfThePhoto(end.output, copy_->Name(), name_);
  if (!end_.output.empty() && context.host.WantsToolOutput()) {
    const std::string shown = AttributedToolOutput(platform_->CurrentDirectory() + EscapedForLog(name_), end_.output);
    if (!shown.empty()) context.host.ShowToolOutput(shown);
  }
  stage_ = Stage::kEnded;
}

// After the tool.

bool PhotoWrite::Check(WriteCounts& counts, WalkContext& context) {
  const ProgramEnd end = std::move(end_);
  const LogMessages& m = context.messages;
  if (end.exit_code != 0) {
    Failed(ToolErrorNote(end.exit_code, ToolErrorReason(end.output)), counts, context);
    return false;
  }
  if (copy_->PhotoChanged()) {
    Failed(Filled(m.not_stamped_as, {m.changed_meanwhile}), counts, context);
    return false;
  }
  std::string before;
  if (const FileOutcome read = copy_->ReadPhoto(before); !read.ok()) {
    Failed(Filled(m.not_stamped_as, {Filled(m.photo_unreadable, {read.error})}), counts, context);
    return false;
  }
  std::string after;
  if (const FileOutcome read = copy_->ReadCopy(after); !read.ok()) {
    Failed(Filled(m.not_stamped_as, {Filled(m.copy_unreadable, {read.error})}), counts, context);
    return false;
  }
  if (const std::optional<std::string> fault = CheckWrittenPhoto(before, after, write_, m)) {
    Failed(Filled(m.not_stamped_as, {*fault}), counts, context);
    return false;
  }
  if (const FileOutcome kept = copy_->KeepAttributes(); !kept.ok()) {
    Failed(Filled(m.not_stamped_as, {kept.error}), counts, context);
    return false;
  }
  if (journal_) record_ = JournalRecord(*dates_);
  stage_ = Stage::kChecked;
  return true;
}

void PhotoWrite::Placed(const FileOutcome& journal, const PlacedCopy& placed, WriteCounts& counts,
                        WalkContext& context) {
  const LogMessages& m = context.messages;
  if (!journal.ok()) {
    Failed(Filled(m.not_stamped_as, {Filled(m.journal_record_not_written, {journal.error})}), counts, context);
  } else if (placed.placed) {
    // Stamped, also where the folder's flush failed after: the line says so.
    ++counts.stamped;
    Done(placed.outcome.error, context);
  } else {
    Failed(Filled(m.not_stamped_as, {placed.outcome.error}), counts, context);
  }
  copy_.reset();
}

void PhotoWrite::Failed(const std::string& note, WriteCounts& counts, WalkContext& context) {
  ++counts.failed;
  copy_.reset();
  Done(note, context);
}

void PhotoWrite::Done(const std::string& note, WalkContext& context) {
  context.log.Fill(line_, PhotoLine(name_, note));
}

// After a stop.

void PhotoWrite::Cancel(WalkContext& context) {
  copy_.reset();
  context.log.Cancel(line_);
}

}  // namespace mirelta
