// When a tool ends, the next ready photo's tool starts first, and the photo
// that the ended tool wrote is checked, put back where it must and logged
// while that next tool runs. Every case has the second photo's tool held at
// its start until the first photo's check has begun, so that the check can
// be seen to happen while a tool runs, however slow the machine is.

#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/write/photo_backup.h"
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

FileIdentity IdentityOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

/// One environment variable given to the first photo's tool run alone.
struct RunSetting {
  const char* variable;
  const char* value;
};

/// The system's platform, which gives the first photo's tool run the
/// settings of the case and holds the second photo's run at its start. The
/// end of the first run is handed over only once the second photo's backup
/// is on disk and the stamper has had a chance to see it so, so that the
/// second photo is ready to go when the first tool's end is known. What the
/// platform notes: whether the second tool had started, and had not ended,
/// when the first photo's check read its backup and when it was put back.
class OverlapPlatform : public testing::ForwardingPlatform {
 public:
  OverlapPlatform(std::string first_backup, std::string second_backup, std::vector<RunSetting> first_settings)
      : first_backup_(std::move(first_backup)),
        second_backup_(std::move(second_backup)),
        first_settings_(std::move(first_settings)) {}

  ProgramId StartProgram(const std::vector<std::string>& arguments) override {
    const std::string& photo = arguments.back();
    std::vector<std::unique_ptr<ScopedEnvironment>> settings;
    if (photo == kFirst) {
      for (const RunSetting& setting : first_settings_) {
        settings.push_back(std::make_unique<ScopedEnvironment>(setting.variable, setting.value));
      }
    } else if (!check_seen_) {
      held_.emplace();  // sets the hold for this run
    }
    const ProgramId id = ForwardingPlatform::StartProgram(arguments);
    if (photo == kFirst) {
      first_ = id;
    } else {
      second_ = id;
    }
    return id;
  }

  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    if (first_end_ && wait != kNoWait && SecondBackupFlushed()) {
      // A whole wait in which no tool ends, as the system's would be.
      std::unique_lock<std::mutex> lock(mutex_);
      flushed_.wait_for(lock, wait, [] { return false; });
    }
    if (wait != kNoWait && SecondBackupFlushed()) ++waits_since_flushed_;
    // A waiting collection that found the flush done came before, and with
    // it a step that moves flushed backups on: the second photo is ready.
    const bool hand_over = waits_since_flushed_ >= 2;
    if (first_end_ && hand_over) {
      std::optional<ProgramEnd> end = std::move(first_end_);
      first_end_.reset();
      return end;
    }
    std::optional<ProgramEnd> end = ForwardingPlatform::CollectProgramEnd(first_end_ ? kNoWait : wait);
    if (end && end->id == second_) second_ended_ = true;
    if (end && end->id == first_ && !hand_over) {
      first_end_ = std::move(end);
      if (wait != kNoWait) {
        // As a real wait in which no tool ends: until the second backup's
        // flush, at most the whole wait.
        std::unique_lock<std::mutex> lock(mutex_);
        const bool flushed = second_flushed_;
        flushed_.wait_for(lock, wait, [&] { return !flushed && second_flushed_; });
      }
      return std::nullopt;
    }
    return end;
  }

  FileOutcome RenameFile(const std::string& from, const std::string& to) override {
    FileOutcome outcome = ForwardingPlatform::RenameFile(from, to);
    if (outcome.ok() && to == second_backup_) {
      const std::lock_guard<std::mutex> lock(mutex_);
      second_renamed_ = true;
    }
    return outcome;
  }

  FileOutcome FlushFiles(const std::vector<std::string>& names) override {
    bool after_rename;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      after_rename = second_renamed_;
    }
    FileOutcome outcome = ForwardingPlatform::FlushFiles(names);
    if (after_rename) {
      const std::lock_guard<std::mutex> lock(mutex_);
      second_flushed_ = true;
      flushed_.notify_all();
    }
    return outcome;
  }

  FileOutcome ReadWholeFile(const std::string& name, std::string& contents) const override {
    if (name == first_backup_ && !check_seen_) {
      check_seen_ = true;
      second_running_at_check = SecondRunning();
      if (held_) held_->Release();
    }
    return ForwardingPlatform::ReadWholeFile(name, contents);
  }

  FileOutcome RewriteFile(const std::string& name, const std::string& contents, const FileTimes& times,
                          const PhotoFile& file) override {
    if (name == kFirst) second_running_at_put_back = SecondRunning();
    return ForwardingPlatform::RewriteFile(name, contents, times, file);
  }

  mutable bool second_running_at_check = false;
  std::optional<bool> second_running_at_put_back;

 private:
  bool SecondBackupFlushed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return second_flushed_;
  }
  bool SecondRunning() const { return second_ != 0 && !second_ended_; }

  std::string first_backup_;
  std::string second_backup_;
  std::vector<RunSetting> first_settings_;
  std::optional<HeldToolRuns> held_;
  ProgramId first_ = 0;
  ProgramId second_ = 0;
  bool second_ended_ = false;
  std::optional<ProgramEnd> first_end_;
  int waits_since_flushed_ = 0;
  mutable bool check_seen_ = false;
  std::mutex mutex_;
  std::condition_variable flushed_;
  bool second_renamed_ = false;
  bool second_flushed_ = false;
};

struct OverlapCase {
  const char* label;
  std::vector<RunSetting> first_settings;
  /// The first photo's note in the log (its start); empty for none.
  const char* note;
  /// Whether the first photo ends stamped (else as it was).
  bool stamped;
};

TEST(ToolStamperOverlapTest, TheNextToolStartsBeforeTheEndedPhotoIsCheckedAndAPutBackHappensWhileItRuns) {
  const OverlapCase cases[] = {
      {"stamped", {}, "", true},
      {"failed without writing", {{"MIRELTA_FAKE_EXIT", "2"}}, "\t - Error #2", false},
      {"failed, cut short", {{"MIRELTA_FAKE_EXIT", "1"}, {"MIRELTA_FAKE_CUT_BYTES", "71"}},
       "\t - Error #1, put back as it was", false},
      {"another tag dropped", {{"MIRELTA_FAKE_DROP_TAG", "Exif.Image.Artist"}}, "\t - put back as it was: ", false},
  };
  const ScopedEnvironment quiet("MIRELTA_FAKE_QUIET", "1");
  for (const OverlapCase& overlap : cases) {
    SCOPED_TRACE(overlap.label);
    const ScopedTempDir tree;
    const fs::path first = tree.WritePhoto(std::string("p/") + kFirst);
    const fs::path second = tree.WritePhoto(std::string("p/") + kSecond);
    const std::string original = ReadFile(first);
    OverlapPlatform platform(BackupName(kFirst, IdentityOf(first)), BackupName(kSecond, IdentityOf(second)),
                             overlap.first_settings);
    RecordingHost host;
    {
      ToolStamper stamper(platform, MIRELTA_FAKE_TOOL, 1);
      WalkContext context{platform, host, stamper};
      ProcessFolder((tree.Path() / "p").string(), context);
    }

    EXPECT_TRUE(platform.second_running_at_check) << "the second tool runs while the first photo is checked";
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
    if (platform.second_running_at_put_back) {
      EXPECT_TRUE(*platform.second_running_at_put_back) << "put back while the second tool runs";
    }
    EXPECT_EQ(platform.second_running_at_put_back.has_value(),
              std::string(overlap.note).find("put back") != std::string::npos);
    EXPECT_EQ(CheckStampedPhoto(original, ReadFile(second), *ParsePhotoName(kSecond)), std::nullopt);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree.Path() / "p")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre(kFirst, kSecond)) << "no backup left";
  }
}

}  // namespace
}  // namespace mirelta
