#include "engine/write/tool_stamper.h"

#include <algorithm>
#include <utility>

#include "engine/log/host.h"
#include "engine/log/log_text.h"
#include "engine/write/metadata_tool.h"

namespace mirelta {

unsigned DefaultJobs(const Platform& platform) {
  return std::clamp(platform.Processors(), 1u, kMostDefaultJobs);
}

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs)
    : ToolStamper(platform, std::move(tool), jobs, Options()) {}

ToolStamper::ToolStamper(Platform& platform, std::string tool, unsigned jobs, Options options)
    : platform_(platform), tool_(std::move(tool)), jobs_(std::max(jobs, 1u)), options_(std::move(options)) {}

void ToolStamper::BeginDirectory(WalkContext& context) {
  static_cast<void>(context);
  platform_.RemoveLeftFolders();
}

void ToolStamper::HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) {
  std::string problem;
  std::optional<DateWrite> write = WriteForName(platform_, date, options_.offset, problem, context.messages);
  if (!write) {
    return NotWritten(context.log.Reserve(), name, Filled(context.messages.not_stamped_as, {problem}), counts_,
                      context);
  }
  WritePhoto(name, std::move(*write), nullptr, context);
}

void ToolStamper::UndoPhoto(const std::string& name, DateWrite write, const DateWrite& expected,
                            const std::optional<FileIdentity>& recorded, WalkContext& context) {
  if (recorded) {
    // The journal knows the photo by its path; a file put in its place since
    // is another photo, which the record says nothing about. The photo is
    // the file that its run's copy became, or the one that this undo wrote
    // there for a later record of the same path, which left it as this
    // record's run did. A disk mounted again may come back under another
    // device number: a file is told by its number on its volume.
    std::optional<FileIdentity> file = platform_.IdentifyFile(name);
    if (file && AwaitWritesOf(*file, context)) file = platform_.IdentifyFile(name);
    const auto same = [&](const FileIdentity& other) {
      return file->id_high == other.id_high && file->id_low == other.id_low;
    };
    const auto written = written_by_undo_.find(platform_.FullPath(name));
    if (file && !same(*recorded) && (written == written_by_undo_.end() || !same(written->second))) {
      ++counts_.left_alone;
      context.log.Append(PhotoLine(name, context.messages.not_the_journal_file));
      return;
    }
  }
  WritePhoto(name, std::move(write), &expected, context);
}

void ToolStamper::LeaveAlone(const std::string& photo, const std::string& note, WalkContext& context) {
  ++counts_.left_alone;
  context.log.Append(PhotoLine(photo, note));
}

void ToolStamper::WritePhoto(const std::string& name, DateWrite write, const DateWrite* expected,
                             WalkContext& context) {
  std::optional<PhotoWrite> photo = PhotoWrite::Begin(platform_, name, std::move(write), expected, options_.rewrite,
                                                      options_.journal != nullptr, *this, counts_, context);
  if (photo) photos_.push_back(std::move(*photo));
}

bool ToolStamper::AwaitWritesOf(const FileIdentity& file, WalkContext& context) {
  bool waited = false;
  while (OnItsWay(file) && Step(context)) waited = true;
  return waited;
}

bool ToolStamper::FreeRoomOfRun(WalkContext& context) {
  // The photos ahead go to their end, and their copies with them (a stop
  // leaves those whose tool has not started until the directory ends).
  return !photos_.empty() && Step(context);
}

void ToolStamper::CatchUp(WalkContext& context) {
  CollectEnded(context);
  Advance(context);
  while ((photos_.size() - Count(Stage::kRunning) >= std::max<std::size_t>(kMostWaiting, jobs_) ||
          context.log.Full()) &&
         Step(context)) {
  }
}

void ToolStamper::EndDirectory(WalkContext& context) {
  while (Step(context)) {
  }
  // After a stop, photos whose tool has not started stay as they are.
  for (PhotoWrite& photo : photos_) photo.Cancel(context);
  photos_.clear();
}

std::size_t ToolStamper::Count(Stage stage) const {
  return static_cast<std::size_t>(
      std::count_if(photos_.begin(), photos_.end(),
                    [&](const PhotoWrite& photo) { return photo.CurrentStage() == stage; }));
}

bool ToolStamper::OnItsWay(const FileIdentity& file) const {
  return std::any_of(photos_.begin(), photos_.end(),
                     [&](const PhotoWrite& photo) { return photo.Identity() == file; });
}

void ToolStamper::StartFlush() {
  // The journal's records reach the disk before any copy takes its place;
  // then the copies' bytes, before their renames, and the renames before
  // the photos' lines say they are stamped.
  std::vector<PhotoCopy*> copies;
  std::string records;
  for (PhotoWrite& photo : photos_) {
    if (photo.CurrentStage() != Stage::kChecked) continue;
    copies.push_back(&photo.Copy());
    records += photo.Record();
    photo.TakenByFlush();
  }
  Platform& platform = platform_;
  JournalFile* journal = options_.journal;
  flush_ = flusher_.Run([&platform, journal, copies = std::move(copies), records = std::move(records)] {
    FlushOutcome outcome;
    if (!records.empty()) outcome.journal = journal->Append(records);
    if (outcome.journal.ok()) outcome.placed = platform.PutInPlace(copies);
    return outcome;
  });
}

void ToolStamper::FinishFlush(WalkContext& context) {
  const FlushOutcome outcome = flush_->get();
  flush_.reset();
  // The photos it took are those in kPlacing, in the order it took them.
  std::size_t taken = 0;
  for (auto photo = photos_.begin(); photo != photos_.end();) {
    if (photo->CurrentStage() != Stage::kPlacing) {
      ++photo;
      continue;
    }
    const std::size_t placed = taken++;
    const PlacedCopy& copy = placed < outcome.placed.size() ? outcome.placed[placed] : PlacedCopy{};
    if (copy.placed && photo->Undoing()) {
      written_by_undo_[platform_.FullPath(photo->Name())] = photo->Copy().CopyIdentity();
    }
    photo->Placed(outcome.journal, copy, counts_, context);
    photo = photos_.erase(photo);
  }
}

void ToolStamper::StartReadyPhotos(WalkContext& context) {
  for (PhotoWrite& photo : photos_) {
    if (Count(Stage::kRunning) >= jobs_ || context.host.StopRequested()) return;
    if (photo.CurrentStage() != Stage::kCopied) continue;
    photo.StartTool(tool_);
  }
}

void ToolStamper::Advance(WalkContext& context) {
  if (flush_ && flush_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) FinishFlush(context);
  // Checked copies take their places also after a stop: their photos are
  // done but for that.
  if (!flush_ && Count(Stage::kChecked) > 0) StartFlush();
  StartReadyPhotos(context);
}

bool ToolStamper::Step(WalkContext& context) {
  Advance(context);
  const std::size_t running = Count(Stage::kRunning);
  if (flush_ && running < jobs_) {
    // A tool is free: what it waits for is the flush.
    flush_->wait_for(kEventInterval);
    CollectEnded(context);
    context.host.ProcessPendingMessages();
    return true;
  }
  if (running == 0) return false;
  AwaitAnEnd(context);
  return true;
}

void ToolStamper::AwaitAnEnd(WalkContext& context) {
  if (const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kEventInterval)) {
    Finished(*end, context);
    CollectEnded(context);
  } else {
    context.host.ProcessPendingMessages();
  }
}

void ToolStamper::CollectEnded(WalkContext& context) {
  NoteEnded(context);
  CheckEnded(context);
}

void ToolStamper::NoteEnded(WalkContext& context) {
  while (Count(Stage::kRunning) > 0) {
    const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kNoWait);
    if (!end) break;
    Finished(*end, context);
  }
}

void ToolStamper::Finished(const ProgramEnd& end, WalkContext& context) {
  const auto photo = std::find_if(photos_.begin(), photos_.end(), [&](const PhotoWrite& p) {
    return p.CurrentStage() == Stage::kRunning && p.Program() == end.id;
  });
  if (photo == photos_.end()) return;
  photo->ToolEnded(end, context);
}

void ToolStamper::CheckEnded(WalkContext& context) {
  if (Count(Stage::kEnded) == 0) return;
  // A stop asked for meanwhile is seen before any tool starts. The next
  // tools need only their copies, not this check: they start first, and
  // the check reads and compares while they work.
  context.host.ProcessPendingMessages();
  StartReadyPhotos(context);
  for (;;) {
    const auto photo = std::find_if(photos_.begin(), photos_.end(),
                                    [](const PhotoWrite& p) { return p.CurrentStage() == Stage::kEnded; });
    if (photo == photos_.end()) return;
    if (!photo->Check(counts_, context)) photos_.erase(photo);
    // Between photos, the host handles its events, as the walk lets it
    // between entries.
    context.host.ProcessPendingMessages();
  }
}

}  // namespace mirelta
