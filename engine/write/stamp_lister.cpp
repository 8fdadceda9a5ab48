/*
 * Turns each photo handed over by the walk into one tab-separated log line and adds one to exactly
 * one of two counters: it works out the write from the name's date, inspects the file, then
 * compares the dates already in it.
 */
#include "engine/write/stamp_lister.h"

#include <optional>
#include <utility>

#include "engine/log/log_text.h"
#include "engine/platform/platform.h"
#include "engine/write/photo_check.h"

namespace mirelta {
namespace {

/// The moment as the name gives it, where it cannot be written.
std::string Shown(const NameDate& date) {
  // With subsec "25" and a UTC clock, the stamp is followed by ".25 UTC"; an empty subsec adds no
  // dot.
  return date.stamp + (date.subsec.empty() ? "" : "." + date.subsec) + (date.clock == NameClock::kUtc ? " UTC" : "");
}

}  // namespace

StampLister::StampLister(bool rewrite, OffsetRule offset) : rewrite_(rewrite), offset_(std::move(offset)) {}

void StampLister::HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) {
  std::string problem;
  const std::optional<DateWrite> write = WriteForName(context.platform, date, offset_, problem, context.messages);
  std::string line = "\t" + EscapedForLog(name) + "\t";
  if (!write) {
    // Counted although its line reports a problem: found_ takes in every photo not known to be
    // dated already.
    ++found_;
    context.log.Append(line + Shown(date) + "\t - " + std::string(context.messages.dry_no_offset));
    return;
  }
  line += StampShown(*write);
  // Only a regular file is ever read: a FIFO would block the run for good.
  PhotoFile file;
  if (const FileOutcome inspected = context.platform.InspectPhoto(name, file); !inspected.ok()) {
    ++found_;
    context.log.Append(line + "\t - " + Filled(context.messages.dry_cannot_stamp, {inspected.error}));
    return;
  }
  // With rewrite_ set, the dates are not read, so already_dated_ stays 0; without dates to
  // compare, a photo counts as found.
  const std::optional<PhotoDates> dates = rewrite_ ? std::nullopt : ReadPhotoDatesOf(context.platform, name);
  if (dates && AlreadyWritten(*dates, *write)) {
    ++already_dated_;
    line += "\t" + std::string(context.messages.dry_already_dated);
  } else {
    ++found_;
  }
  context.log.Append(line);
}

void StampLister::PassOver(const std::string& name, const NameDate& date, WalkContext& context) {
  // Neither counter changes for a file passed over.
  LogFolderHeader(context);
  context.log.Append("\t" + EscapedForLog(name) + "\t" + Shown(date) + "\t" +
                     std::string(date.writable ? context.messages.dry_date_only : context.messages.dry_not_a_jpeg));
}

}  // namespace mirelta
