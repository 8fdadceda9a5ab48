// The undo of a journal's records, where the folder of the journal's run is
// known: a record of a photo outside it is left alone.

#include "engine/undo/journal_undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/photo_check.h"
#include "engine/write/tool_stamper.h"
#include "support/recording_host.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr char kPhoto[] = "'10-03-27 14.05.09 Beach.jpg";
constexpr char kFixtureDate[] = "2001:01:01 00:00:00";
constexpr char kBefore[] = "2000:02:02 02:02:02";

/// A record that put the fixture's date into `photo`, which held kBefore.
JournalRecord RecordOf(const fs::path& photo) {
  JournalRecord record;
  record.photo = photo.u8string();
  record.before[static_cast<std::size_t>(DateTag::kOriginal)] = kBefore;
  record.after[static_cast<std::size_t>(DateTag::kOriginal)] = kFixtureDate;
  return record;
}

TEST(JournalUndoTest, ARecordOfAPhotoOutsideTheRunsFolderIsLeftAlone) {
  const testing::ScopedTempDir tree;
  const testing::ScopedEnvironment quiet("MIRELTA_FAKE_QUIET", "1");
  const fs::path inside = tree.WritePhoto(std::string("run/") + kPhoto);
  const fs::path outside = tree.WritePhoto(std::string("private/") + kPhoto);
  const std::string outside_bytes = testing::ReadFile(outside);
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  testing::RecordingHost host;
  {
    ToolStamper stamper(*platform, MIRELTA_FAKE_TOOL, 1);
    WalkContext context{*platform, host, stamper};
    // Through a link of the user's, as the directory list may name it.
    fs::create_directory_symlink(tree.Path() / "run", tree.Path() / "run link");
    const std::string folder = (tree.Path() / "run link").u8string();
    UndoJournal({RecordOf(outside), RecordOf(inside)}, context, stamper, &folder);
    EXPECT_EQ(stamper.Stamped(), 1u);
    EXPECT_EQ(stamper.LeftAlone(), 1u);
  }
  EXPECT_THAT(host.lines, ElementsAre((tree.Path() / "run").string() + "/", std::string("\t") + kPhoto,
                                      "\t" + outside.string() +
                                          "\t - left as it is: it lies outside the folder that the journal's run "
                                          "walked, " + (tree.Path() / "run link").string()));
  const std::optional<DateValues> undone = ReadDateTagsOf(*platform, inside.string());
  ASSERT_TRUE(undone);
  EXPECT_EQ(ValueOf(*undone, DateTag::kOriginal), kBefore);
  EXPECT_EQ(testing::ReadFile(outside), outside_bytes);
}

}  // namespace
}  // namespace mirelta
