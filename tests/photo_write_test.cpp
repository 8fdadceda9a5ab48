// One photo's write taken through its steps by hand, with no scheduler
// around it: what it asks of the run it is one of, and what it leaves there.

#include "engine/write/photo_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/names/date_tags.h"
#include "engine/write/photo_check.h"
#include "support/forwarding_platform.h"
#include "support/recording_host.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kPhoto[] = "'10-03-27 14.05.09 Card.jpg";
constexpr char kStamp[] = "2010:03:27 14:05:09";

/// What a write waits for, noted as a run is asked it; the run has room to
/// free `rooms` times, then none.
class NotedWaits : public PhotoWrite::Waits {
 public:
  void AwaitWritesOf(const FileIdentity& file, WalkContext& /*context*/) override { writes_awaited.push_back(file); }
  void AwaitEarlierBackup(const std::string& /*name*/, const FileIdentity& /*file*/,
                          WalkContext& /*context*/) override {
    ++earlier_backups_awaited;
  }
  bool FreeRoomOfRun(WalkContext& /*context*/) override { return ++rooms_asked <= rooms; }

  int rooms = 0;
  std::vector<FileIdentity> writes_awaited;
  int earlier_backups_awaited = 0;
  int rooms_asked = 0;
};

/// The system's platform on a disk that has no room for the first `full`
/// copies.
class FullDiskPlatform : public testing::ForwardingPlatform {
 public:
  FileOutcome CopyToNewFile(const std::string& original, const std::string& copy,
                            const FileIdentity& identity) override {
    if (++copies <= full) return {"No space left on device", true};
    return ForwardingPlatform::CopyToNewFile(original, copy, identity);
  }

  int full = 0;
  int copies = 0;
};

/// A walk context's handler that gets no photos: the steps are taken by hand.
class NoPhotos : public PhotoHandler {
 public:
  void HandlePhoto(const std::string& /*name*/, const NameDate& /*date*/, WalkContext& /*context*/) override {}
};

class PhotoWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = tree_.WritePhoto(std::string("p/") + kPhoto);
    original_ = ReadFile(photo_);
    ASSERT_TRUE(platform_.EnterDirectory(photo_.parent_path().string()));
  }
  void TearDown() override { platform_.LeaveDirectory(); }

  std::optional<PhotoWrite> Begin() {
    return PhotoWrite::Begin(platform_, kPhoto, StampWrite(kStamp), nullptr, false, nullptr, waits_, counts_,
                             context_);
  }

  /// The names in the photo's directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(photo_.parent_path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testing::ScopedTempDir tree_;
  testing::ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
  fs::path photo_;
  std::string original_;
  FullDiskPlatform platform_;
  testing::RecordingHost host_;
  NoPhotos photos_;
  WalkContext context_{platform_, host_, photos_};
  NotedWaits waits_;
  WriteCounts counts_;
};

TEST_F(PhotoWriteTest, ItsStepsInOrderStampThePhotoAndLeaveItsBackupUntilThePhotoIsOnDisk) {
  std::optional<PhotoWrite> write = Begin();
  ASSERT_TRUE(write);
  EXPECT_THAT(waits_.writes_awaited, ElementsAre(write->Identity())) << "the run's other writes of the file first";
  EXPECT_EQ(waits_.earlier_backups_awaited, 0) << "only a journal's write follows an earlier one";
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kCopied);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto, write->UnfinishedBackup()}));
  EXPECT_EQ(write->BackupFile(), write->UnfinishedBackup());

  // The flush, as a run has it made on its own thread.
  write->TakenByFlush();
  FileOutcome renamed = platform_.FlushFiles({write->UnfinishedBackup()});
  if (renamed.ok()) renamed = platform_.RenameFile(write->UnfinishedBackup(), write->Backup());
  ASSERT_TRUE(write->BackupFlushed(renamed, platform_.FlushFiles({}), counts_, context_));
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kReady);
  EXPECT_EQ(write->BackupFile(), write->Backup());
  EXPECT_EQ(ReadFile(photo_), original_) << "no tool before its backup is on disk";

  write->StartTool(MIRELTA_FAKE_TOOL);
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kRunning);
  const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, write->Program());
  write->ToolEnded(*end, context_);
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kEnded);
  EXPECT_THAT(host_.lines, IsEmpty()) << "its line comes with its check";

  std::vector<StampedPhoto> stamped;
  write->Finish(counts_, stamped, context_);
  ASSERT_EQ(stamped.size(), 1u);
  EXPECT_EQ(stamped[0].photo, kPhoto);
  EXPECT_EQ(stamped[0].backup, write->Backup());
  EXPECT_EQ(counts_.stamped, 1u);
  EXPECT_EQ(counts_.failed, 0u);
  EXPECT_THAT(host_.lines, ElementsAre(std::string("\t") + kPhoto));
  EXPECT_EQ(CheckStampedPhoto(original_, ReadFile(photo_), kStamp), std::nullopt);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto, write->Backup()})) << "its backup goes with the flush";
  EXPECT_EQ(waits_.rooms_asked, 0);
  EXPECT_TRUE(platform_.RemoveFile(write->Backup()).ok());
}

TEST_F(PhotoWriteTest, ABackupThatFindsNoRoomIsTriedAgainEachTimeTheRunFreesSome) {
  platform_.full = 2;
  waits_.rooms = 2;
  std::optional<PhotoWrite> write = Begin();
  ASSERT_TRUE(write);
  EXPECT_EQ(waits_.rooms_asked, 2);
  EXPECT_EQ(platform_.copies, 3);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto, write->UnfinishedBackup()}));

  // A stop before its tool: the photo stays as it is, and has no line.
  write->Cancel(context_);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto}));
  EXPECT_EQ(ReadFile(photo_), original_);
  EXPECT_THAT(host_.lines, IsEmpty());
  EXPECT_EQ(counts_.failed, 0u);
}

TEST_F(PhotoWriteTest, APhotoFailsForWantOfRoomOnlyOnceTheRunHoldsNone) {
  platform_.full = 3;
  waits_.rooms = 2;
  EXPECT_FALSE(Begin());
  EXPECT_EQ(waits_.rooms_asked, 3);
  EXPECT_EQ(platform_.copies, 3);
  EXPECT_EQ(counts_.failed, 1u);
  EXPECT_THAT(host_.lines, ElementsAre(std::string("\t") + kPhoto +
                                       "\t - not stamped, as no backup could be made: No space left on device"));
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto}));
  EXPECT_EQ(ReadFile(photo_), original_);
}

}  // namespace
}  // namespace mirelta
