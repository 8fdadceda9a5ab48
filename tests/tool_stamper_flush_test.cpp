// The order of a real run's writes against its flushes, as the platform sees
// them on every thread: no tool writes a photo before its backup's bytes and
// name are on disk, and no backup goes before its stamped photo is on disk,
// also where a flush fails.

#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/write/photo_backup.h"
#include "engine/write/photo_check.h"
#include "support/child_process.h"
#include "support/forwarding_platform.h"
#include "support/recording_host.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// One flush as the platform saw it: when it was asked for and when it
/// ended, counted on one clock for all threads.
struct FlushRecord {
  std::vector<std::string> names;
  std::size_t start = 0;
  std::size_t end = 0;
  bool ok = false;
};

/// The system's platform, with the time of every write, flush and tool run
/// noted; the flush that carries the file `refused` (once) fails.
class RecordingPlatform : public testing::ForwardingPlatform {
 public:
  explicit RecordingPlatform(std::string refused) : refused_(std::move(refused)) {}

  FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                            const FileIdentity& identity) override {
    FileOutcome outcome = ForwardingPlatform::CopyToNewFile(original, copy, identity);
    Note(copies, copy);
    return outcome;
  }
  FileOutcome FlushFiles(const std::vector<std::string>& names) override {
    std::size_t record;
    bool refuse = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      record = flushes.size();
      flushes.push_back({names, ++clock_, 0, false});
      if (!refused_.empty() && std::find(names.begin(), names.end(), refused_) != names.end()) {
        refuse = true;
        refused_.clear();
        refused_flush = record;
      }
    }
    const FileOutcome outcome = refuse ? FileOutcome{"refused by the test"} : ForwardingPlatform::FlushFiles(names);
    const std::lock_guard<std::mutex> lock(mutex_);
    flushes[record].end = ++clock_;
    flushes[record].ok = outcome.ok();
    return outcome;
  }
  /// The journal's file, each append noted on the platform's clock.
  class RecordingJournal : public JournalFile {
   public:
    RecordingJournal(std::unique_ptr<JournalFile> file, RecordingPlatform& platform)
        : file_(std::move(file)), platform_(platform) {}
    FileOutcome Read(std::string& contents) override { return file_->Read(contents); }
    FileOutcome Append(const std::string& bytes) override {
      std::size_t record;
      {
        const std::lock_guard<std::mutex> lock(platform_.mutex_);
        record = platform_.appends.size();
        platform_.appends.push_back({{bytes}, ++platform_.clock_, 0, false});
      }
      const FileOutcome outcome = file_->Append(bytes);
      const std::lock_guard<std::mutex> lock(platform_.mutex_);
      platform_.appends[record].end = ++platform_.clock_;
      platform_.appends[record].ok = outcome.ok();
      return outcome;
    }

   private:
    std::unique_ptr<JournalFile> file_;
    RecordingPlatform& platform_;
  };
  std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) override {
    std::unique_ptr<JournalFile> file = ForwardingPlatform::OpenJournal(path, writing, error);
    if (!file) return nullptr;
    return std::make_unique<RecordingJournal>(std::move(file), *this);
  }
  FileOutcome RenameFile(const std::string& from, const std::string& to) override {
    FileOutcome outcome = ForwardingPlatform::RenameFile(from, to);
    if (outcome.ok()) Note(renames, to);
    return outcome;
  }
  FileOutcome RemoveFile(const std::string& name) override {
    Note(removals, name);
    return ForwardingPlatform::RemoveFile(name);
  }
  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    Note(tool_starts, arguments.back());
    const ProgramId id = ForwardingPlatform::StartProgram(arguments);
    const std::lock_guard<std::mutex> lock(mutex_);
    running_[id] = arguments.back();
    return id;
  }
  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    std::optional<ProgramEnd> end = ForwardingPlatform::CollectProgramEnd(wait);
    if (end) {
      std::string photo;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        photo = running_[end->id];
      }
      Note(tool_ends, photo);
    }
    return end;
  }

  /// When each file was last copied to, renamed to or removed, and when each
  /// photo's tool started and ended.
  std::map<std::string, std::size_t> copies, renames, removals, tool_starts, tool_ends;
  std::vector<FlushRecord> flushes;
  /// The journal's appends, each with the bytes it appended as its one name.
  std::vector<FlushRecord> appends;
  std::optional<std::size_t> refused_flush;

  /// Whether a flush that carried `name` (any flush with an empty name) was
  /// asked for after `after` and ended well before `before`.
  bool FlushedBetween(const std::string& name, std::size_t after, std::size_t before) const {
    return std::any_of(flushes.begin(), flushes.end(), [&](const FlushRecord& flush) {
      const bool carries = name.empty() || std::find(flush.names.begin(), flush.names.end(), name) != flush.names.end();
      return carries && flush.ok && flush.start > after && flush.end < before;
    });
  }

 private:
  void Note(std::map<std::string, std::size_t>& when, const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    when[name] = ++clock_;
  }

  std::mutex mutex_;
  std::size_t clock_ = 0;
  std::string refused_;
  std::map<ProgramId, std::string> running_;
};

/// Which flush fails: none, the one with the bytes of a photo's backup, or
/// the one that brings that photo to disk once stamped.
enum class Refused { kNone, kBackupBytes, kStampedPhoto };

struct FlushCase {
  unsigned jobs;
  Refused refused;
  /// Whether the run keeps a journal, whose record of each photo reaches the
  /// disk before its tool runs.
  bool journal = false;
};

class ToolStamperFlushTest : public ::testing::TestWithParam<FlushCase> {
 protected:
  /// More photos than one flush takes, so that flushes follow each other
  /// while tools run.
  static constexpr int kPhotos = 2 * static_cast<int>(ToolStamper::kFlushBatch) + 3;
  /// The photo whose flush is refused.
  static constexpr int kRefusedPhoto = 5;

  static std::string PhotoName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "'10-03-27 14.%02d.%02d photo %d.jpg", i / 60, i % 60, i);
    return name;
  }

  ScopedTempDir tree_;
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
  RecordingHost host_;
};

/// The identity of the file at `path`, as the platform gives it.
FileIdentity IdentityOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

TEST_P(ToolStamperFlushTest, NoToolWritesBeforeItsBackupIsOnDiskAndNoBackupGoesBeforeItsStampedPhoto) {
  const FlushCase& flush_case = GetParam();
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(PhotoName(i));
    tree_.WritePhoto("p/" + photos.back());
  }
  const std::string original = ReadFile(tree_.Path() / "p" / photos[0]);
  const std::string refused_photo = photos[kRefusedPhoto];
  std::string refused;
  const FileIdentity refused_identity = IdentityOf(tree_.Path() / "p" / refused_photo);
  if (flush_case.refused == Refused::kBackupBytes) refused = UnfinishedBackupName(refused_photo, refused_identity);
  if (flush_case.refused == Refused::kStampedPhoto) refused = refused_photo;

  RecordingPlatform platform(refused);
  ToolStamper::Options options;
  std::unique_ptr<JournalFile> journal;
  if (flush_case.journal) {
    std::string error;
    journal = platform.OpenJournal((tree_.Path() / "journal.csv").string(), true, error);
    ASSERT_TRUE(journal) << error;
    options.journal = journal.get();
  }
  {
    ToolStamper stamper(platform, MIRELTA_FAKE_TOOL, flush_case.jobs, options);
    WalkContext context{platform, host_, stamper};
    ProcessFolder((tree_.Path() / "p").string(), context);
  }
  ASSERT_EQ(platform.refused_flush.has_value(), flush_case.refused != Refused::kNone);
  const std::vector<std::string> refused_names =
      platform.refused_flush ? platform.flushes[*platform.refused_flush].names : std::vector<std::string>();
  const auto in_refused = [&](const std::string& name) {
    return std::find(refused_names.begin(), refused_names.end(), name) != refused_names.end();
  };

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(tree_.Path() / "p")) left.insert(entry.path().filename().string());
  std::set<std::string> backups_left;
  for (const std::string& photo : photos) {
    SCOPED_TRACE(photo);
    const FileIdentity identity = IdentityOf(tree_.Path() / "p" / photo);
    const std::string part = UnfinishedBackupName(photo, identity);
    const std::string backup = BackupName(photo, identity);
    const std::string now = ReadFile(tree_.Path() / "p" / photo);
    ASSERT_EQ(platform.copies.count(part), 1u);
    const std::size_t copied = platform.copies.at(part);

    if (in_refused(part)) {
      // Its backup never reached the disk: the tool never ran, the photo is
      // as it was, and its line says why.
      EXPECT_EQ(platform.tool_starts.count(photo), 0u);
      EXPECT_EQ(now, original);
      EXPECT_THAT(host_.lines, ::testing::Contains("\t" + photo +
                                                   "\t - not stamped, as its backup could not be made safe: "
                                                   "refused by the test"));
      continue;
    }
    // Its backup's bytes, then its name, reached the disk before its tool.
    ASSERT_EQ(platform.tool_starts.count(photo), 1u);
    ASSERT_EQ(platform.renames.count(backup), 1u);
    const std::size_t renamed = platform.renames.at(backup);
    const std::size_t started = platform.tool_starts.at(photo);
    EXPECT_TRUE(platform.FlushedBetween(part, copied, renamed)) << "its bytes before its name";
    EXPECT_TRUE(platform.FlushedBetween("", renamed, started)) << "its name before its tool";
    if (flush_case.journal) {
      const std::string quoted = "\"" + (tree_.Path() / "p" / photo).string() + "\"";
      EXPECT_TRUE(std::any_of(platform.appends.begin(), platform.appends.end(), [&](const FlushRecord& append) {
        return append.ok && append.end < started && append.names[0].find(quoted) != std::string::npos;
      })) << "its journal record before its tool";
    }
    EXPECT_THAT(host_.lines, ::testing::Contains("\t" + photo));
    EXPECT_EQ(CheckStampedPhoto(original, now, *ParsePhotoName(photo)), std::nullopt);

    // Its backup went only after the stamped photo was on disk, and stayed
    // where that flush failed.
    const std::size_t ended = platform.tool_ends.at(photo);
    if (in_refused(photo)) {
      EXPECT_EQ(platform.removals.count(backup), 0u);
      backups_left.insert(backup);
    } else {
      ASSERT_EQ(platform.removals.count(backup), 1u);
      EXPECT_TRUE(platform.FlushedBetween(photo, ended, platform.removals.at(backup)));
    }
  }
  std::set<std::string> expected(photos.begin(), photos.end());
  expected.insert(backups_left.begin(), backups_left.end());
  EXPECT_EQ(left, expected) << "no copy cut short, no backup but those of a failed flush";
  if (flush_case.refused == Refused::kStampedPhoto) {
    EXPECT_EQ(backups_left.count(BackupName(refused_photo, refused_identity)), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolStamperFlushTest,
                         ::testing::Values(FlushCase{1, Refused::kNone}, FlushCase{2, Refused::kNone},
                                           FlushCase{1, Refused::kBackupBytes}, FlushCase{2, Refused::kBackupBytes},
                                           FlushCase{1, Refused::kStampedPhoto},
                                           FlushCase{2, Refused::kStampedPhoto}, FlushCase{1, Refused::kNone, true},
                                           FlushCase{2, Refused::kBackupBytes, true}));

}  // namespace
}  // namespace mirelta
