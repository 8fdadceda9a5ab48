/*
 * Reports what a real run would do: a line for each backup left in the directory, then one for
 * each photo with the stamp it would get. It asks the platform and appends to the log, and the two
 * counters split the photos into found and already dated.
 */
#include "stamp_lister.h"

#include <optional>
#include <utility>
#include <vector>

#include "log_text.h"
#include "metadata_tool.h"
#include "photo_backup.h"
#include "photo_check.h"

namespace mirelta {

StampLister::StampLister(bool rewrite, OffsetRule offset) : rewrite_(rewrite), offset_(std::move(offset)) {}

void StampLister::BeginDirectory(WalkContext& context) {
  for (const LeftBackup& backup : FindLeftBackups(context.platform)) {
    // The header is written once per directory, so a directory without left backups gets none from
    // this loop.
    LogFolderHeader(context);
    context.log.Append(PhotoLine(backup.photo ? *backup.photo : backup.name,
                                 !backup.whole ? "unfinished backup of an interrupted run: a real run removes it"
                                 : backup.photo
                                     ? "backup of an interrupted run: a real run checks the photo against it first"
                                     : "backup of an interrupted run, kept: no photo here has its name"));
  }
}

void StampLister::HandlePhoto(const std::string& name, const std::string& stamp, WalkContext& context) {
  const std::optional<DateWrite> write = StampWrite(context.platform, stamp, offset_);
  std::string line = "\t" + EscapedForLog(name) + "\t";
  if (!write) {
    // Still counts as found here, whereas ToolStamper counts such a photo as failed.
    ++found_;
    context.log.Append(line + stamp + "\t - the system cannot tell its time zone's offset at this moment");
    return;
  }
  line += StampShown(*write);
  // With rewrite_ set the tags are not read, so every photo with a known offset counts as found,
  // as does one whose tags cannot be read.
  const std::optional<PhotoDates> dates = rewrite_ ? std::nullopt : ReadPhotoDatesOf(context.platform, name);
  if (dates && AlreadyWritten(*dates, *write)) {
    ++already_dated_;
    line += "\talready dated";
  } else {
    ++found_;
  }
  context.log.Append(line);
}

}  // namespace mirelta
