// When a tool ends, the next photo's tool starts first, and the copy that
// the ended tool wrote is checked and its photo logged while that next tool
// runs. Every case has the later tools held at their start until the first
// photo's check has begun, so that the check can be seen to happen while a
// tool runs, however slow the machine is.

#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/write/photo_check.h"
#include "support/forwarding_platform.h"
#include "support/held_tool_runs.h"
#include "support/recording_host.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::HeldToolRuns;
using testing::ReadFile;
using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr const char* kFirst = "'10-03-27 14.05.01 first.jpg";
constexpr const char* kSecond = "'10-03-27 14.05.02 second.jpg";

/// One environment variable given to the first photo's tool run alone.
struct RunSetting {
  const char* variable;
  const char* value;
};

class OverlapPlatform;

/// A photo's copy whose reading by the check the platform sees.
class NotedCopy : public PhotoCopy {
 public:
  NotedCopy(std::unique_ptr<PhotoCopy> copy, OverlapPlatform& platform, bool first)
      : copy_(std::move(copy)), platform_(platform), first_(first) {}
  NotedCopy(const NotedCopy&) = delete;
  NotedCopy& operator=(const NotedCopy&) = delete;
  /// A copy dropped after a failed tool is checked no further.
  ~NotedCopy() override;
  ProgramFolder Folder() const override { return copy_->Folder(); }
  const std::string& Name() const override { return copy_->Name(); }
  FileOutcome ReadPhoto(std::string& contents) override { return copy_->ReadPhoto(contents); }
  FileOutcome ReadCopy(std::string& contents) override;
  FileOutcome KeepAttributes() override { return copy_->KeepAttributes(); }
  FileIdentity CopyIdentity() const override { return copy_->CopyIdentity(); }
  PhotoCopy& Inner() { return *copy_; }
  bool First() const { return first_; }

 private:
  std::unique_ptr<PhotoCopy> copy_;
  OverlapPlatform& platform_;
  bool first_;
};

/// The system's platform, which gives the first photo's tool run the
/// settings of the case and holds every later run at its start until the
/// first photo's check reads its copy (or drops it, after a failed tool);
/// it notes whether the second tool had
/// started, and had not ended, at that moment.
class OverlapPlatform : public testing::ForwardingPlatform {
 public:
  explicit OverlapPlatform(std::vector<RunSetting> first_settings) : first_settings_(std::move(first_settings)) {}

  std::unique_ptr<PhotoCopy> CopyPhoto(const std::string& name, const PhotoFile& file,
                                       FileOutcome& outcome) override {
    std::unique_ptr<PhotoCopy> copy = ForwardingPlatform::CopyPhoto(name, file, outcome);
    if (!copy) return nullptr;
    auto noted = std::make_unique<NotedCopy>(std::move(copy), *this, name == kFirst);
    if (name == kFirst) first_copy_ = noted.get();
    return noted;
  }

  std::vector<PlacedCopy> PutInPlace(const std::vector<PhotoCopy*>& copies) override {
    std::vector<PhotoCopy*> inner;
    for (PhotoCopy* copy : copies) inner.push_back(&static_cast<NotedCopy*>(copy)->Inner());
    return ForwardingPlatform::PutInPlace(inner);
  }

  ProgramId StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) override {
    const bool first = first_copy_ != nullptr && folder.descriptor == first_copy_->Folder().descriptor;
    std::vector<std::unique_ptr<ScopedEnvironment>> settings;
    if (first) {
      for (const RunSetting& setting : first_settings_) {
        settings.push_back(std::make_unique<ScopedEnvironment>(setting.variable, setting.value));
      }
    } else if (!check_seen_) {
      held_.emplace();  // sets the hold for this run
    }
    const ProgramId id = ForwardingPlatform::StartProgramIn(arguments, folder);
    (first ? first_ : second_) = id;
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    std::optional<ProgramEnd> end = ForwardingPlatform::CollectProgramEnd(wait);
    if (end && end->id == second_) second_ended_ = true;
    return end;
  }

  void CheckBegins(bool first) {
    if (!first || check_seen_) return;
    check_seen_ = true;
    second_running_at_check = second_ != 0 && !second_ended_;
    if (held_) held_->Release();
  }

  bool second_running_at_check = false;

 private:
  std::vector<RunSetting> first_settings_;
  std::optional<HeldToolRuns> held_;
  NotedCopy* first_copy_ = nullptr;
  ProgramId first_ = 0;
  ProgramId second_ = 0;
  bool second_ended_ = false;
  bool check_seen_ = false;
};

NotedCopy::~NotedCopy() { platform_.CheckBegins(first_); }

FileOutcome NotedCopy::ReadCopy(std::string& contents) {
  platform_.CheckBegins(first_);
  return copy_->ReadCopy(contents);
}

struct OverlapCase {
  const char* label;
  std::vector<RunSetting> first_settings;
  /// The first photo's note in the log (its start); empty for none.
  const char* note;
  /// Whether the first photo ends stamped (else as it was).
  bool stamped;
};

TEST(ToolStamperOverlapTest, TheNextToolStartsBeforeTheEndedPhotoIsChecked) {
  const OverlapCase cases[] = {
      {"stamped", {}, "", true},
      {"failed without writing", {{"MIRELTA_FAKE_EXIT", "2"}}, "\t - Error #2", false},
      {"failed, cut short", {{"MIRELTA_FAKE_EXIT", "1"}, {"MIRELTA_FAKE_CUT_BYTES", "71"}}, "\t - Error #1", false},
      {"another tag dropped", {{"MIRELTA_FAKE_DROP_TAG", "Exif.Image.Artist"}}, "\t - not stamped, as ", false},
      {"its copy cut short", {{"MIRELTA_FAKE_CUT_BYTES", "71"}}, "\t - not stamped, as ", false},
  };
  const ScopedEnvironment quiet("MIRELTA_FAKE_QUIET", "1");
  for (const OverlapCase& overlap : cases) {
    SCOPED_TRACE(overlap.label);
    const ScopedTempDir tree;
    const fs::path first = tree.WritePhoto(std::string("p/") + kFirst);
    const fs::path second = tree.WritePhoto(std::string("p/") + kSecond);
    const std::string original = ReadFile(first);
    OverlapPlatform platform(overlap.first_settings);
    RecordingHost host;
    {
      // The walk takes the photos in their names' order.
      ToolStamper stamper(platform, MIRELTA_FAKE_TOOL, 1);
      WalkContext context{platform, host, stamper};
      ProcessFolder((tree.Path() / "p").string(), context);
    }

    EXPECT_TRUE(platform.second_running_at_check) << "the second tool runs while the first copy is checked";
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_THAT(host.lines[1], StartsWith(std::string("\t") + kFirst + overlap.note));
    if (*overlap.note == '\0') {
      EXPECT_EQ(host.lines[1], std::string("\t") + kFirst);
    }
    EXPECT_EQ(host.lines[2], std::string("\t") + kSecond);
    if (overlap.stamped) {
      EXPECT_EQ(CheckStampedPhoto(original, ReadFile(first), *ParsePhotoName(kFirst)), std::nullopt);
    } else {
      EXPECT_EQ(ReadFile(first), original);
    }
    EXPECT_EQ(CheckStampedPhoto(original, ReadFile(second), *ParsePhotoName(kSecond)), std::nullopt);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree.Path() / "p")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre(kFirst, kSecond)) << "nothing left beside the photos";
  }
}

}  // namespace
}  // namespace mirelta
