// The walk on Windows, with the fake tool: order, folder header lines with
// their backslash, hidden and system attributes, names outside every ANSI
// code page, stops, and links that lead back into the walk.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"
#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/recording_host.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/hostile_names.h"
#include "win32/system_message.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using testing::HostilePhotoNames;
using testing::ReadFakeToolLog;
using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::SystemMessage;
using testing::TestProgramDirectory;

constexpr const char* kPhoto1 = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kPhoto2 = "'11-04-28 15.06.10.JPG";
constexpr const char* kPhoto3 = "'12-05-29 16.07.11 x.jpg";

const std::string kFakeTool = TestProgramDirectory() + "fake\\exiv2.exe";

std::string CurrentDirectoryPath() {
  char path[MAX_PATH * 4];
  return std::string(path, GetCurrentDirectoryA(sizeof path, path));
}

/// A walk with the fake tool, from a known place, over a tree given by its
/// root: a temporary one, or the tree of links that the test set-up made.
class FolderWalkWin32Test : public ::testing::Test {
 protected:
  FolderWalkWin32Test() { SetRoot(tree_.Path().u8string()); }
  ~FolderWalkWin32Test() override { SetCurrentDirectoryA(TestProgramDirectory().c_str()); }

  void SetRoot(const std::string& root) {
    root_ = root;
    SetCurrentDirectoryA(root_.c_str());
  }

  void Walk(const std::string& relative, const std::string& tool = kFakeTool) {
    ToolStamper stamper(*platform_, tool);
    WalkContext context{*platform_, host_, stamper};
    ProcessFolder(root_ + "\\" + relative, context);
    directories_with_photos_ = context.directories_with_photos;
  }

  /// A directory's folder header line: its full path and a backslash.
  std::string Header(const std::string& relative) const { return root_ + "\\" + relative + "\\"; }

  /// The photos that the tool wrote copies of, each as its folder's header
  /// and the stamp it wrote: the tool sees the copies' names only.
  std::vector<std::string> StampedFiles() const {
    std::vector<std::string> files;
    for (const auto& run : ReadFakeToolLog(log_)) files.push_back(run.PhotoFolder() + "\\" + run.Stamp());
    return files;
  }

  /// How StampedFiles shows the photo `name` of the folder `relative`.
  std::string Stamped(const std::string& relative, const std::string& name) const {
    return Header(relative) + ParsePhotoName(name).value_or("?");
  }

  ScopedTempDir tree_;
  ScopedTempDir tool_log_folder_;
  fs::path log_ = tool_log_folder_.Path() / "tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.u8string()};
  std::string root_;
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
  RecordingHost host_;
  std::uint64_t directories_with_photos_ = 0;
};

TEST_F(FolderWalkWin32Test, WalksSubdirectoriesFirstAndHeadsEachDirectoryWithABackslash) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/a/") + kPhoto2);
  tree_.WritePhoto(std::string("root/a/b/") + kPhoto3);
  tree_.WriteFile("root/a/b/notes.txt");

  Walk("root");

  EXPECT_THAT(host_.lines,
              ElementsAre(Header("root\\a\\b"), std::string("\t") + kPhoto3, Header("root\\a"),
                          std::string("\t") + kPhoto2, Header("root"), std::string("\t") + kPhoto1));
  EXPECT_EQ(directories_with_photos_, 3u);
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].PhotoFolder(), root_ + "\\root\\a\\b");
  EXPECT_EQ(runs[0].arguments[2], "-Mset Exif.Photo.DateTimeOriginal 2012:05:29 16:07:11");
  EXPECT_EQ(CurrentDirectoryPath(), root_) << "the start directory's parent";
}

TEST_F(FolderWalkWin32Test, LeavesOutHiddenAndSystemDirectoriesButStampsHiddenAndSystemPhotos) {
  tree_.WritePhoto(std::string("root/hidden/") + kPhoto1);
  tree_.WritePhoto(std::string("root/system/deeper/") + kPhoto1);
  tree_.WritePhoto(std::string("root/plain/") + kPhoto1);
  tree_.WritePhoto(std::string("root/") + kPhoto2);
  tree_.WritePhoto(std::string("root/") + kPhoto3);
  tree_.WritePhoto(std::string("root/") + kPhoto1 + "/" + kPhoto3);  // a directory with a photo's name
  tree_.WritePhoto("root/only-invalid/'10-13-27 14.05.09.jpg");
  tree_.WritePhoto("root/only-invalid/'10-03-27 9.05.09.jpg");
  ASSERT_TRUE(SetFileAttributesA((root_ + "\\root\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((root_ + "\\root\\system").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA((root_ + "\\root\\" + kPhoto2).c_str(), FILE_ATTRIBUTE_HIDDEN));
  // (Not read-only: such a photo is left alone, saying so.)
  ASSERT_TRUE(SetFileAttributesA((root_ + "\\root\\" + kPhoto3).c_str(), FILE_ATTRIBUTE_SYSTEM));

  Walk("root");

  EXPECT_THAT(StampedFiles(), UnorderedElementsAreArray({
                                  Stamped("root\\plain", kPhoto1),
                                  Stamped(std::string("root\\") + kPhoto1, kPhoto3),
                                  Stamped("root", kPhoto2),
                                  Stamped("root", kPhoto3),
                              }));
  // Each stamped: a line with no note.
  EXPECT_THAT(host_.lines, UnorderedElementsAreArray({
                               Header("root\\plain"), std::string("\t") + kPhoto1,
                               Header(std::string("root\\") + kPhoto1), std::string("\t") + kPhoto3,
                               Header("root"), std::string("\t") + kPhoto2, std::string("\t") + kPhoto3,
                           }));
}

TEST_F(FolderWalkWin32Test, NamesOutsideEveryAnsiCodePageReachTheLogButNeverTheTool) {
  const std::string album = "\xc5\xbdlt\xc3\xbd k\xc3\xb4\xc5\x88, \xe6\x97\xa5\xe6\x9c\xac & co";
  for (const std::string& name : HostilePhotoNames()) tree_.WritePhoto("root/" + album + "/" + name);

  Walk("root");

  ASSERT_EQ(host_.lines.size(), 1 + HostilePhotoNames().size());
  EXPECT_EQ(host_.lines[0], Header("root\\" + album));
  std::vector<std::string> expected_lines;
  std::vector<std::string> expected_files;
  for (const std::string& name : HostilePhotoNames()) {
    expected_lines.push_back("\t" + name);
    expected_files.push_back(Stamped("root\\" + album, name));
  }
  EXPECT_THAT(std::vector<std::string>(host_.lines.begin() + 1, host_.lines.end()),
              UnorderedElementsAreArray(expected_lines));
  EXPECT_THAT(StampedFiles(), UnorderedElementsAreArray(expected_files));
  // The tool writes a copy of a name of the run's, with the photo's
  // extension.
  for (const auto& run : ReadFakeToolLog(log_)) {
    EXPECT_THAT(run.arguments.back(), ::testing::AnyOf("photo.jpg", "photo.JPG"));
  }
}

TEST_F(FolderWalkWin32Test, ShowsTheToolsFailureAndAMissingToolInTheResultLines) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  {
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", "3221225781");
    Walk("root");
  }
  Walk("root", root_ + "\\no-such-tool.exe");
  EXPECT_THAT(host_.lines, ElementsAre(Header("root"), std::string("\t") + kPhoto1 + "\t - Error #3221225781",
                                       Header("root"), std::string("\t") + kPhoto1 + "\t - Error #127"));
}

TEST_F(FolderWalkWin32Test, AStartDirectoryThatCannotBeEnteredIsLoggedWithTheSystemsReason) {
  tree_.WriteFile("plain-file");
  Walk("gone");
  Walk("plain-file");
  EXPECT_THAT(host_.lines, ElementsAre(Header("gone") + "\t - Cannot enter: " + SystemMessage(ERROR_FILE_NOT_FOUND),
                                       Header("plain-file") + "\t - Cannot enter: " + SystemMessage(ERROR_DIRECTORY)));
  EXPECT_EQ(host_.pending_calls, 0);
  EXPECT_EQ(CurrentDirectoryPath(), root_) << "unchanged";
}

TEST_F(FolderWalkWin32Test, AStopDuringAPhotoLetsItFinishAndLogsNothingAfter) {
  for (const std::string dir : {"root", "root/a", "root/a/b", "root/z"}) {
    tree_.WritePhoto(dir + "/" + kPhoto1);
    tree_.WritePhoto(dir + "/" + kPhoto2);
  }
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "50");
  host_.on_pending = [&] {
    if (!ReadFakeToolLog(log_).empty()) host_.stop = true;
  };
  Walk("root");

  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].finished);
  ASSERT_EQ(host_.lines.size(), 2u);
  EXPECT_EQ(host_.lines[1].substr(0, 1), "\t");
  EXPECT_EQ(ParsePhotoName(host_.lines[1].substr(1)), runs[0].Stamp()) << "the line of the photo that was written";
  EXPECT_EQ(CurrentDirectoryPath(), root_);
}

TEST_F(FolderWalkWin32Test, CallsThePendingMessagesOncePerDirectoryAndAfterEveryListedEntry) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WriteFile("root/other.txt");
  tree_.MakeDirectory("root/sub");
  // Photos only logged: a wait for a tool lets the host handle its events too.
  class LogOnly : public PhotoHandler {
    void HandlePhoto(const std::string& name, const NameDate&, WalkContext& context) override {
      context.log.Append("\t" + name);
    }
  } log_only;
  WalkContext context{*platform_, host_, log_only};
  ProcessFolder(root_ + "\\root", context);
  // root: once, then ".", "..", the photo, the text file and "sub";
  // sub: once, then "." and "..".
  EXPECT_EQ(host_.pending_calls, 1 + 5 + 1 + 2);
}

TEST_F(FolderWalkWin32Test, LinksBackIntoTheWalkAreSkippedAndLinkedDirectoriesLeftToWhereTheyWereEntered) {
  // Made beforehand by tests/win32/make_link_tree.sh:
  //   root/'10-03-27 14.05.09 Beach.jpg   root/a/'11-04-28 15.06.10.JPG
  //   root/a/up -> ..   root/a/root-again -> (root, absolute)   root/self -> .
  //   root/album -> elsewhere/deep/album, holding '12-05-29 16.07.11 x.jpg
  //   root/dangling -> nowhere   root/photo-link.jpg... -> a photo elsewhere
  const std::string link_tree = TestProgramDirectory() + "link-tree";
  ASSERT_NE(GetFileAttributesA((link_tree + "\\root").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the link tree is made by the test fixture link_tree";
  SetRoot(link_tree);

  Walk("root");

  // A linked directory is reached, and named, through the link.
  EXPECT_THAT(host_.lines, UnorderedElementsAreArray({
                               Header("root\\a"), std::string("\t") + kPhoto2,
                               Header("root\\album"), std::string("\t") + kPhoto3,
                               Header("root"), std::string("\t") + kPhoto1,
                               std::string("\t'13-01-01 00.00.00 linked photo.jpg"),
                           }));
  EXPECT_EQ(host_.lines.back().front(), '\t');
  EXPECT_EQ(host_.lines[host_.lines.size() - 3], Header("root")) << "the root's photos come last";
  EXPECT_EQ(CurrentDirectoryPath(), link_tree);
}

}  // namespace
}  // namespace mirelta
