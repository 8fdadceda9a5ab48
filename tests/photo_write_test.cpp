// One photo's write taken through its steps by hand, with no scheduler
// around it: what it asks of the run it is one of, and what it leaves there.

#include "engine/write/photo_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
  bool AwaitWritesOf(const FileIdentity& file, WalkContext& /*context*/) override {
    writes_awaited.push_back(file);
    return false;
  }
  bool FreeRoomOfRun(WalkContext& /*context*/) override { return ++rooms_asked <= rooms; }

  int rooms = 0;
  std::vector<FileIdentity> writes_awaited;
  int rooms_asked = 0;
};

/// The system's platform on a disk that has no room for the first `full`
/// copies.
class FullDiskPlatform : public testing::ForwardingPlatform {
 public:
  std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                       FileOutcome& outcome) override {
    if (++copies <= full) {
      outcome = {"No space left on device", true};
      return nullptr;
    }
    return ForwardingPlatform::CopyPhoto(name, file, outcome);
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
    return PhotoWrite::Begin(platform_, kPhoto, StampWrite(kStamp), nullptr, false, false, waits_, counts_,
                             context_);
  }

  /// Runs the fake tool on the write's copy to its end; false where no
  /// end came.
  bool RunTool(PhotoWrite& write) {
    write.StartTool(MIRELTA_FAKE_TOOL);
    const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kWaitForever);
    if (!end) return false;
    write.ToolEnded(*end, context_);
    return true;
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

/// The one name in `names` that is a folder of the run's own.
std::string RunFolder(const std::set<std::string>& names) {
  for (const std::string& name : names) {
    if (name.rfind(".mirelta-", 0) == 0) return name;
  }
  return {};
}

TEST_F(PhotoWriteTest, ItsStepsInOrderWriteACopyThatTakesThePhotosPlaceOnlyOnceChecked) {
  const fs::file_time_type written = fs::last_write_time(photo_);
  std::optional<PhotoWrite> write = Begin();
  ASSERT_TRUE(write);
  EXPECT_THAT(waits_.writes_awaited, ElementsAre(write->Identity())) << "the run's other writes of the file first";
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kCopied);
  const std::string folder = RunFolder(Names());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto, folder}));
  EXPECT_EQ(fs::status(photo_.parent_path() / folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(write->Copy().Name(), "photo.jpg") << "no name of the user's reaches the tool";
  EXPECT_EQ(ReadFile(photo_.parent_path() / folder / "photo.jpg"), original_);

  write->StartTool(MIRELTA_FAKE_TOOL);
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kRunning);
  const std::optional<ProgramEnd> end = platform_.CollectProgramEnd(kWaitForever);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->id, write->Program());
  write->ToolEnded(*end, context_);
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kEnded);
  EXPECT_EQ(ReadFile(photo_), original_) << "the tool wrote the copy";

  ASSERT_TRUE(write->Check(counts_, context_));
  EXPECT_EQ(write->CurrentStage(), PhotoWrite::Stage::kChecked);
  EXPECT_THAT(host_.lines, IsEmpty()) << "its line comes once the copy is in place";
  EXPECT_EQ(ReadFile(photo_), original_);
  EXPECT_EQ(write->Record(), "") << "no journal, no record";

  // The flush, as a run has it made on its own thread.
  write->TakenByFlush();
  const std::vector<PlacedCopy> placed = platform_.PutInPlace({&write->Copy()});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].placed);
  write->Placed({}, placed[0], counts_, context_);
  EXPECT_EQ(counts_.stamped, 1u);
  EXPECT_EQ(counts_.failed, 0u);
  EXPECT_THAT(host_.lines, ElementsAre(std::string("\t") + kPhoto));
  EXPECT_EQ(CheckStampedPhoto(original_, ReadFile(photo_), kStamp), std::nullopt);
  EXPECT_EQ(fs::last_write_time(photo_), written);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto})) << "its folder goes with its copy";
  EXPECT_EQ(waits_.rooms_asked, 0);
}

TEST_F(PhotoWriteTest, AFailedToolOrAPhotoChangedMeanwhileLeavesThePhotoAsItIsAndNothingBeside) {
  {
    // The fake tool fails without writing.
    const testing::ScopedEnvironment fail("MIRELTA_FAKE_EXIT", "3");
    std::optional<PhotoWrite> write = Begin();
    ASSERT_TRUE(write);
    ASSERT_TRUE(RunTool(*write));
    EXPECT_FALSE(write->Check(counts_, context_));
  }
  EXPECT_THAT(host_.lines, ElementsAre(std::string("\t") + kPhoto + "\t - Error #3"));
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto}));

  // Another program writes the photo anew while its copy is checked.
  std::optional<PhotoWrite> write = Begin();
  ASSERT_TRUE(write);
  ASSERT_TRUE(RunTool(*write));
  ASSERT_TRUE(write->Check(counts_, context_));
  const std::string edited = original_ + "edited";
  { std::ofstream(photo_, std::ios::binary | std::ios::app) << "edited"; }
  write->TakenByFlush();
  const std::vector<PlacedCopy> placed = platform_.PutInPlace({&write->Copy()});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(placed[0].changed_meanwhile);
  EXPECT_FALSE(placed[0].placed);
  write->Placed({}, placed[0], counts_, context_);
  EXPECT_EQ(host_.lines.back(),
            std::string("\t") + kPhoto + "\t - not stamped, as it was changed by another program meanwhile");
  EXPECT_EQ(ReadFile(photo_), edited);
  EXPECT_EQ(counts_.failed, 2u);
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto}));
}

TEST_F(PhotoWriteTest, ACopyThatFindsNoRoomIsTriedAgainEachTimeTheRunFreesSome) {
  platform_.full = 2;
  waits_.rooms = 2;
  std::optional<PhotoWrite> write = Begin();
  ASSERT_TRUE(write);
  EXPECT_EQ(waits_.rooms_asked, 2);
  EXPECT_EQ(platform_.copies, 3);
  EXPECT_EQ(Names().size(), 2u) << "the photo and its copy's folder";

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
                                       "\t - not stamped, as no copy could be made: No space left on device"));
  EXPECT_EQ(Names(), (std::set<std::string>{kPhoto}));
  EXPECT_EQ(ReadFile(photo_), original_);
}

}  // namespace
}  // namespace mirelta
