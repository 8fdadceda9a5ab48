// The order of a real run's writes against its flushes, as the platform sees
// them on every thread: no copy takes its photo's place before the journal's
// record of it is on disk, no photo is logged stamped before its copy has
// taken its place, and a record or a placing that fails leaves its photos as
// they were.

#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/write/photo_check.h"
#include "support/forwarding_platform.h"
#include "support/recording_host.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// The system's platform, with the moment of every journal append and every
/// placing of copies noted on one clock for all threads; the `refused`-th
/// append (from 1), or placing, fails.
class RecordingPlatform : public testing::ForwardingPlatform {
 public:
  // One noted call, a placing or a journal append. Its ticks come from a counter that grows by one
  // at each start and end, so two records compare across threads without real time. The first tick
  // is 1, so an `end` of 0 means that the call has not returned yet.
  struct Record {
    std::vector<std::string> names;  ///< the photos placed, or the bytes appended
    std::size_t start = 0;
    std::size_t end = 0;
  };

  // Calls are counted from 1, so a 0 for either argument refuses none.
  RecordingPlatform(int refused_append, int refused_placing)
      : refused_append_(refused_append), refused_placing_(refused_placing) {}

  std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                       FileOutcome& outcome) override {
    std::unique_ptr<PhotoCopy> copy = ForwardingPlatform::CopyPhoto(name, file, outcome);
    const std::lock_guard<std::mutex> lock(mutex_);
    // PutInPlace is given only pointers, so the name is kept by the copy's address. A later copy
    // at a reused address overwrites the old entry.
    if (copy) names_[copy.get()] = name;
    return copy;
  }
  std::vector<PlacedCopy> PutInPlace(const std::vector<PhotoCopy*>& copies) override {
    std::size_t record;
    bool refuse;
    {
      // The lock covers only the bookkeeping and is let go before the real call, so calls on other
      // threads can still overlap and show it in their ticks. The record is kept by index, as
      // another thread's push_back may move the vector's elements meanwhile.
      const std::lock_guard<std::mutex> lock(mutex_);
      record = placings.size();
      placings.push_back({{}, ++clock_, 0});
      for (PhotoCopy* copy : copies) placings[record].names.push_back(names_[copy]);
      refuse = static_cast<int>(placings.size()) == refused_placing_;
    }
    // A refused placing never reaches the system's platform, so the photos keep their bytes. It
    // still gives one outcome for each copy.
    std::vector<PlacedCopy> placed = refuse ? std::vector<PlacedCopy>(copies.size(), {{"refused by the test"}})
                                            : ForwardingPlatform::PutInPlace(copies);
    const std::lock_guard<std::mutex> lock(mutex_);
    placings[record].end = ++clock_;
    return placed;
  }

  /// The journal's file, each append noted on the platform's clock.
  class RecordingJournal : public JournalFile {
   public:
    RecordingJournal(std::unique_ptr<JournalFile> file, RecordingPlatform& platform)
        : file_(std::move(file)), platform_(platform) {}
    FileOutcome Read(std::string& contents) override { return file_->Read(contents); }
    FileOutcome Append(const std::string& bytes) override {
      std::size_t record;
      bool refuse;
      {
        const std::lock_guard<std::mutex> lock(platform_.mutex_);
        record = platform_.appends.size();
        platform_.appends.push_back({{bytes}, ++platform_.clock_, 0});
        refuse = static_cast<int>(platform_.appends.size()) == platform_.refused_append_;
      }
      // The start tick is taken before the bytes are handed on and the end tick after the call has
      // returned. With an append at ticks 1 to 2 and a placing at 3 to 4, 2 < 3 shows that the
      // append was over before the placing began.
      const FileOutcome outcome = refuse ? FileOutcome{"refused by the test"} : file_->Append(bytes);
      const std::lock_guard<std::mutex> lock(platform_.mutex_);
      platform_.appends[record].end = ++platform_.clock_;
      // A failed append keeps its place in the count but loses its bytes, so the test cannot take
      // it for a photo's record.
      if (!outcome.ok()) platform_.appends[record].names.clear();
      return outcome;
    }

   private:
    std::unique_ptr<JournalFile> file_;
    // The journal must go before the platform whose mutex, clock and list it uses.
    RecordingPlatform& platform_;
  };
  std::unique_ptr<JournalFile> OpenJournal(const std::string& path, bool writing, std::string& error) override {
    std::unique_ptr<JournalFile> file = ForwardingPlatform::OpenJournal(path, writing, error);
    if (!file) return nullptr;
    return std::make_unique<RecordingJournal>(std::move(file), *this);
  }

  /// The placing that took `photo`, if any.
  const Record* PlacingOf(const std::string& photo) const {
    // Takes no lock and returns a pointer into `placings`, which a further placing may invalidate:
    // for use only once the run is over.
    for (const Record& placing : placings) {
      if (std::find(placing.names.begin(), placing.names.end(), photo) != placing.names.end()) return &placing;
    }
    return nullptr;
  }

  std::vector<Record> placings;
  /// The journal's appends, each with the bytes it appended (none where it
  /// failed).
  std::vector<Record> appends;

 private:
  // Guards the clock, the names and both lists during a run; the test reads the lists without it
  // afterwards.
  std::mutex mutex_;
  std::size_t clock_ = 0;
  int refused_append_;
  int refused_placing_;
  std::map<const PhotoCopy*, std::string> names_;
};

struct FlushCase {
  unsigned jobs;
  /// Whether the run keeps a journal.
  bool journal;
  /// The append (from 1; 0 for none) and the placing that fail.
  int refused_append;
  int refused_placing;
};

class ToolStamperFlushTest : public ::testing::TestWithParam<FlushCase> {
 protected:
  static constexpr int kPhotos = 40;

  static std::string PhotoName(int i) {
    char name[64];
    // The number gives minutes and seconds, so each photo has its own time: 7 gives "'10-03-27
    // 14.00.07 photo 7.jpg".
    std::snprintf(name, sizeof name, "'10-03-27 14.%02d.%02d photo %d.jpg", i / 60, i % 60, i);
    return name;
  }

  ScopedTempDir tree_;
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
  RecordingHost host_;
};

TEST_P(ToolStamperFlushTest, NoCopyTakesItsPlaceBeforeItsRecordAndAFailedFlushLeavesItsPhotosAsTheyWere) {
  const FlushCase& flush_case = GetParam();
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(PhotoName(i));
    tree_.WritePhoto("p/" + photos.back());
  }
  // The first photo's bytes stand for all the photos below, which relies on WritePhoto giving each
  // the same contents.
  const std::string original = ReadFile(tree_.Path() / "p" / photos[0]);

  RecordingPlatform platform(flush_case.refused_append, flush_case.refused_placing);
  ToolStamper::Options options;
  std::unique_ptr<JournalFile> journal;
  if (flush_case.journal) {
    std::string error;
    // Opened through the recording platform, so that the stamper's appends are noted and can be
    // refused. Declared after `platform`, the journal is destroyed before it.
    journal = platform.OpenJournal((tree_.Path() / "journal.csv").string(), true, error);
    ASSERT_TRUE(journal) << error;
    options.journal = journal.get();
  }
  {
    // The stamper's scope ends before the checks, so its destructor has run by the time the
    // platform's lists and the folder are read.
    ToolStamper stamper(platform, MIRELTA_FAKE_TOOL, flush_case.jobs, options);
    WalkContext context{platform, host_, stamper};
    ProcessFolder((tree_.Path() / "p").string(), context);
  }
  ASSERT_FALSE(platform.placings.empty());
  if (flush_case.refused_placing != 0) {
    // Makes sure that the run got as far as the placing to be refused; otherwise the index below
    // would lie past the end of the list.
    ASSERT_GE(static_cast<int>(platform.placings.size()), flush_case.refused_placing);
  }
  const RecordingPlatform::Record* refused =
      flush_case.refused_placing != 0 ? &platform.placings[flush_case.refused_placing - 1] : nullptr;

  std::size_t stamped = 0;
  for (const std::string& photo : photos) {
    SCOPED_TRACE(photo);
    const std::string now = ReadFile(tree_.Path() / "p" / photo);
    const std::string quoted = "\"" + (tree_.Path() / "p" / photo).string() + "\"";
    const RecordingPlatform::Record* placing = platform.PlacingOf(photo);
    // True where a successful append holds the photo's quoted path and ended before its placing
    // began. For a photo never placed, any successful append with its path counts.
    const bool recorded = std::any_of(platform.appends.begin(), platform.appends.end(), [&](const auto& append) {
      return !append.names.empty() && append.names[0].find(quoted) != std::string::npos &&
             (placing == nullptr || append.end < placing->start);
    });
    // A record that came only after the placing also ends up here, and the null check on `placing`
    // then fails.
    if (flush_case.journal && !recorded) {
      // Its record never reached the disk: its copy never took its place.
      EXPECT_EQ(placing, nullptr);
      EXPECT_EQ(now, original);
      EXPECT_THAT(host_.lines, ::testing::Contains("\t" + photo +
                                                   "\t - not stamped, as its journal record could not be written: "
                                                   "refused by the test"));
      continue;
    }
    // Without a journal every photo must have been placed; with one, every photo whose record was
    // written in time.
    ASSERT_NE(placing, nullptr);
    // `refused` is null where the case refuses no placing, and `placing` is not null here, so they
    // match only for photos of the refused placing.
    if (placing == refused) {
      EXPECT_EQ(now, original);
      EXPECT_THAT(host_.lines, ::testing::Contains("\t" + photo + "\t - not stamped, as refused by the test"));
      continue;
    }
    // The whole line must match, so a photo logged with a note after its name does not pass as
    // stamped.
    EXPECT_THAT(host_.lines, ::testing::Contains("\t" + photo));
    EXPECT_EQ(CheckStampedPhoto(original, now, *ParsePhotoName(photo)), std::nullopt);
    ++stamped;
  }
  // Keeps a case from passing with no photo stamped, where the checks just above would not have
  // run at all.
  EXPECT_GT(stamped, 0u);
  std::vector<std::string> left;
  // The journal lies one level up, beside "p", so only the photos themselves may be listed here.
  for (const auto& entry : fs::directory_iterator(tree_.Path() / "p")) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = photos;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "nothing left beside the photos";
}

// The fields are jobs, journal, refused append and refused placing: {1, true, 2, 0} runs one job
// with a journal whose second append fails, and {4, false, 0, 1} runs four without a journal and
// refuses the first placing.
INSTANTIATE_TEST_SUITE_P(Cases, ToolStamperFlushTest,
                         ::testing::Values(FlushCase{1, false, 0, 0}, FlushCase{4, false, 0, 0},
                                           FlushCase{1, false, 0, 2}, FlushCase{4, false, 0, 1},
                                           FlushCase{1, true, 0, 0}, FlushCase{1, true, 2, 0},
                                           FlushCase{4, true, 1, 0}, FlushCase{4, true, 0, 2}));

}  // namespace
}  // namespace mirelta
