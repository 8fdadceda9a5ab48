/*
 * Runs the walk over temporary trees and compares the lines it logs, the tool runs it causes and
 * the working directory it ends in. ToolStamper starts a fake tool that records its runs in a log
 * file, and RecordingHost collects the lines. The same log serves as a clock: a host callback
 * reads it to stop the walk or move a folder at a chosen moment. Where real programs or the real
 * root directory would not do, a platform replaces single calls. The walk changes the process's
 * working directory, so each test starts from the fixture's own.
 */
#include "engine/walk/folder_walk.h"
#include "engine/write/tool_stamper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/names/photo_name.h"
#include "engine/platform/platform.h"
#include "support/child_process.h"
#include "support/fake_tool_log.h"
#include "support/forwarding_platform.h"
#include "support/held_tool_runs.h"
#include "support/recording_host.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::HeldToolRuns;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::RecordingHost;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

// The three names give three different stamps, because StampedFiles can tell photos of one folder
// apart by their stamp only. The second also has its extension in capitals.
constexpr const char* kPhoto1 = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kPhoto2 = "'11-04-28 15.06.10.JPG";
constexpr const char* kPhoto3 = "'12-05-29 16.07.11 x.jpg";

/// Logs each photo with the directory the walk is in when it is handed over.
class WhereHandled : public PhotoHandler {
 public:
  void HandlePhoto(const std::string& name, const NameDate&, WalkContext& context) override {
    context.log.Append("\t" + name);
    // Has to be read during the call, as the walk moves on to other directories afterwards.
    directories.push_back(fs::current_path().string());
  }
  std::vector<std::string> directories;
};

/// A walk over a temporary tree with the fake tool, run from a known place.
class FolderWalkTest : public ::testing::Test {
 protected:
  // The tree itself is the parent of "root", so a walk from there that finds its way back ends
  // where it began, and the tests can compare with tree_.Path().
  FolderWalkTest() { fs::current_path(tree_.Path()); }
  // Leaves the tree before the members are destroyed and the tree with them.
  ~FolderWalkTest() override { fs::current_path("/"); }

  // The context ends with this call, so its count is copied out. A second walk in the same test
  // replaces the count, while the host's lines add up.
  void Walk(const fs::path& start, const std::string& tool = MIRELTA_FAKE_TOOL) {
    ToolStamper stamper(*platform_, tool);
    WalkContext context{*platform_, host_, stamper};
    ProcessFolder(start.string(), context);
    directories_with_photos_ = context.directories_with_photos;
  }

  // The header as the log shows it: the absolute path with one slash at its end.
  std::string Header(const std::string& relative) const {
    return (tree_.Path() / relative).string() + "/";
  }

  /// The photos that the tool wrote copies of, each as its folder's header
  /// and the stamp it wrote: the tool sees the copies' names only.
  std::vector<std::string> StampedFiles() const {
    std::vector<std::string> files;
    // PhotoFolder has no slash at its end; the one added here makes the text match Header. The
    // files come in the order of the tool's runs.
    for (const auto& run : ReadFakeToolLog(log_)) files.push_back(run.PhotoFolder() + "/" + run.Stamp());
    return files;
  }

  /// How StampedFiles shows the photo `name` of the folder `relative`.
  std::string Stamped(const std::string& relative, const std::string& name) const {
    // For kPhoto2 in "root/a" this is the tree's path, then "/root/a/2011:04:28 15:06:10". A name
    // that is no photo name gives "?", which matches no stamp, so the comparison fails instead of
    // reading an empty optional.
    return Header(relative) + ParsePhotoName(name).value_or("?");
  }

  // The order of these members counts: the log's path needs the tree, and the variable needs the
  // path. The log lies beside "root" and not in it, so a walk from "root" does not list it.
  ScopedTempDir tree_;
  fs::path log_ = tree_.Path() / ".tool.log";
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", log_.string()};
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
  RecordingHost host_;
  std::uint64_t directories_with_photos_ = 0;
};

TEST_F(FolderWalkTest, WalksSubdirectoriesFirstAndHeadsEachDirectoryWithPhotos) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/a/") + kPhoto2);
  tree_.WritePhoto(std::string("root/a/b/") + kPhoto3);
  tree_.WriteFile("root/a/b/notes.txt");

  Walk(tree_.Path() / "root");

  // A directory's own photos come after everything below it, wherever the listing puts them, so
  // each header stands directly above its own photos.
  EXPECT_THAT(host_.lines,
              ElementsAre(Header("root/a/b"), std::string("\t") + kPhoto3, Header("root/a"),
                          std::string("\t") + kPhoto2, Header("root"), std::string("\t") + kPhoto1));
  EXPECT_EQ(directories_with_photos_, 3u);
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].PhotoFolder(), (tree_.Path() / "root/a/b").string());
  EXPECT_EQ(runs[0].arguments[2], "-Mset Exif.Photo.DateTimeOriginal 2012:05:29 16:07:11");
  EXPECT_EQ(fs::current_path(), tree_.Path()) << "the start directory's parent";
}

TEST_F(FolderWalkTest, LeavesOutHiddenDirectoriesInvalidNamesAndDirectoriesNamedLikePhotos) {
  tree_.WritePhoto(std::string("root/.hidden/") + kPhoto1);
  tree_.WritePhoto(std::string("root/.hidden/deeper/") + kPhoto1);
  // Month 13, a year of letters, and an hour of one digit after a single space. The hour fills two
  // places, so 9 o'clock needs two spaces before it. A folder with such names only gets no header.
  tree_.WritePhoto("root/only-invalid/'10-13-27 14.05.09.jpg");
  tree_.WritePhoto("root/only-invalid/'ab-03-27 14.05.09.jpg");
  tree_.WritePhoto("root/only-invalid/'10-03-27 9.05.09.jpg");
  // The directory is walked like any other and is not handed over as a photo, so root itself has
  // none and gets no header.
  tree_.WritePhoto(std::string("root/") + kPhoto2 + "/" + kPhoto3);  // a directory with a photo name

  Walk(tree_.Path() / "root");

  EXPECT_THAT(host_.lines, ElementsAre(Header(std::string("root/") + kPhoto2), std::string("\t") + kPhoto3));
  EXPECT_THAT(StampedFiles(), ElementsAre(Stamped(std::string("root/") + kPhoto2, kPhoto3)));
}

TEST_F(FolderWalkTest, ShowsTheToolsFailureInTheResultLineAndGoesOn) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/a/") + kPhoto2);
  {
    // Has to live until the walk is over, as the tool reads it from the environment it is started
    // with.
    const ScopedEnvironment exit_code("MIRELTA_FAKE_EXIT", "1");
    Walk(tree_.Path() / "root");
  }
  EXPECT_THAT(host_.lines, ElementsAre(Header("root/a"), std::string("\t") + kPhoto2 + "\t - Error #1",
                                       Header("root"), std::string("\t") + kPhoto1 + "\t - Error #1"));
}

TEST_F(FolderWalkTest, AMissingToolGivesEveryPhotoAnErrorLine) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/") + kPhoto2);
  Walk(tree_.Path() / "root", (tree_.Path() / "no-such-tool").string());
  ASSERT_EQ(host_.lines.size(), 3u);
  EXPECT_EQ(host_.lines[0], Header("root"));
  // The listing may give the two photos in either order, so only the header's place is fixed. 127
  // is also what a shell reports for a command it cannot find.
  for (const std::string name : {kPhoto1, kPhoto2}) {
    EXPECT_THAT(host_.lines, ::testing::Contains("\t" + name + "\t - Error #127"));
  }
}

TEST_F(FolderWalkTest, AStartDirectoryThatCannotBeEnteredIsLoggedWithTheSystemsReason) {
  tree_.WriteFile("plain-file");
  Walk(tree_.Path() / "gone");
  Walk(tree_.Path() / "plain-file");
  EXPECT_THAT(host_.lines, ElementsAre(Header("gone") + "\t - Cannot enter: No such file or directory",
                                       Header("plain-file") + "\t - Cannot enter: Not a directory"));
  // No directory was entered, so there was no moment at which the host was asked for its events.
  EXPECT_EQ(host_.pending_calls, 0);
  EXPECT_EQ(fs::current_path(), tree_.Path()) << "unchanged";
}

TEST_F(FolderWalkTest, AStopBeforeTheWalkEntersAndLeavesTheStartDirectoryOnly) {
  tree_.WritePhoto(std::string("root/deep/") + kPhoto1);
  // Set before the walk begins, so that not even the first directory is listed and no tool run
  // creates the log.
  host_.stop = true;
  Walk(tree_.Path() / "root");
  EXPECT_THAT(host_.lines, IsEmpty());
  EXPECT_EQ(host_.pending_calls, 0);
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, AStopDuringAPhotoLetsItFinishAndLogsNothingAfter) {
  // Every directory holds photos, so a stop after the first one leaves work
  // at every level: the photos beside it and the directories above.
  for (const std::string dir : {"root", "root/a", "root/a/b", "root/a/b/c", "root/z"}) {
    tree_.WritePhoto(dir + "/" + kPhoto1);
    tree_.WritePhoto(dir + "/" + kPhoto2);
  }
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "50");
  // The click arrives while the first tool runs and is handled at the next
  // pending-messages call, after that photo.
  host_.on_pending = [&] {
    // A run is in the log from its start, finished or not, so the stop falls on the first call
    // after a tool has begun.
    if (!ReadFakeToolLog(log_).empty()) host_.stop = true;
  };
  Walk(tree_.Path() / "root");

  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].finished);
  // The header and the one photo. Which of the folder's two photos came first is up to the
  // listing, so the line is compared with the stamp of the run and not with a fixed name.
  ASSERT_EQ(host_.lines.size(), 2u);
  EXPECT_EQ(host_.lines[1].substr(0, 1), "\t");
  EXPECT_EQ(ParsePhotoName(host_.lines[1].substr(1)), runs[0].Stamp()) << "the line of the photo that was written";
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, CallsThePendingMessagesOncePerDirectoryAndAfterEveryListedEntry) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WriteFile("root/other.txt");
  tree_.MakeDirectory("root/sub");
  // A handler that does its work at once, so that only the walk's own calls
  // are counted.
  WhereHandled photos;
  WalkContext context{*platform_, host_, photos};
  ProcessFolder((tree_.Path() / "root").string(), context);
  // root: once, then ".", "..", the photo, the text file and "sub";
  // sub: once, then "." and "..".
  EXPECT_EQ(host_.pending_calls, 1 + 5 + 1 + 2);
}

TEST_F(FolderWalkTest, ALinkToAnAncestorIsNotWalkedAgain) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/a/") + kPhoto2);
  // Three ways back to root: a relative link, an absolute one, and a link to the directory it lies
  // in. Root is still being walked when they are met, and they get no line at all, unlike a second
  // path to a directory that is already done.
  fs::create_directory_symlink("..", tree_.Path() / "root/a/up");
  fs::create_directory_symlink(tree_.Path() / "root", tree_.Path() / "root/a/root-again");
  fs::create_directory_symlink(".", tree_.Path() / "root/self");

  Walk(tree_.Path() / "root");

  EXPECT_THAT(host_.lines, ElementsAre(Header("root/a"), std::string("\t") + kPhoto2, Header("root"),
                                       std::string("\t") + kPhoto1));
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, ALinkedSubdirectoryIsWalkedAndLeftBackToWhereItWasEntered) {
  tree_.WritePhoto(std::string("elsewhere/deep/album/") + kPhoto3);
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  // Going up by ".." from the link's target would lead to elsewhere/deep, where root's own photo
  // cannot be found. The header shows the target's path and not the link's.
  fs::create_directory_symlink(tree_.Path() / "elsewhere/deep/album", tree_.Path() / "root/album");
  // A link that leads nowhere gets neither a line nor an error.
  fs::create_symlink("nowhere", tree_.Path() / "root/dangling");

  Walk(tree_.Path() / "root");

  EXPECT_THAT(host_.lines, ElementsAre(Header("elsewhere/deep/album"), std::string("\t") + kPhoto3,
                                       Header("root"), std::string("\t") + kPhoto1));
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, ADirectoryReachedTwiceIsWalkedOnceAndItsSecondPathSaysWhere) {
  tree_.WritePhoto(std::string("root/2010/03 Beach/") + kPhoto1);
  tree_.WritePhoto(std::string("root/2010/03 Beach/") + kPhoto2);
  tree_.MakeDirectory("root/2023");
  fs::create_directory_symlink("../2010/03 Beach", tree_.Path() / "root/2023/Beach link");

  // Set up here and not through Walk, which hands back only one of the context's counts.
  ToolStamper stamper(*platform_, MIRELTA_FAKE_TOOL);
  WalkContext context{*platform_, host_, stamper};
  ProcessFolder((tree_.Path() / "root").string(), context);

  // The listing's order decides which path comes first; the header shows
  // the directory itself either way.
  const std::string real = Header("root/2010/03 Beach");
  const std::string link = Header("root/2023/Beach link");
  ASSERT_EQ(host_.lines.size(), 4u);
  EXPECT_EQ(host_.lines[0], real);
  EXPECT_THAT(std::vector<std::string>(host_.lines.begin() + 1, host_.lines.begin() + 3),
              ::testing::UnorderedElementsAre(std::string("\t") + kPhoto1, std::string("\t") + kPhoto2));
  // If the real path is listed first, the link is the one reported as walked already; if the link
  // is first, it is the other way round.
  EXPECT_THAT(host_.lines[3], ::testing::AnyOf(link + "\t - Already walked: " + real,
                                                real + "\t - Already walked: " + link));
  EXPECT_EQ(StampedFiles().size(), 2u) << "each photo once";
  EXPECT_EQ(context.directories_with_photos, 1u);
  EXPECT_EQ(context.directories_skipped, 0u) << "no fault";
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, ALinkToAPhotoIsStamped) {
  tree_.WritePhoto("store/photo.jpg");
  tree_.MakeDirectory("root");
  // The date is taken from the link's name: the target's name, photo.jpg, holds none.
  fs::create_symlink(tree_.Path() / "store/photo.jpg", tree_.Path() / "root" / kPhoto1);
  Walk(tree_.Path() / "root");
  EXPECT_THAT(host_.lines, ElementsAre(Header("root"), std::string("\t") + kPhoto1));
}

TEST_F(FolderWalkTest, ADirectoryMovedDuringTheWalkIsLeftBackToWhereItWasEntered) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  tree_.WritePhoto(std::string("root/a/") + kPhoto2);
  // If the walk went up by ".." it would find this photo, and a third stamp would turn up below.
  tree_.WritePhoto(std::string("outside/") + kPhoto3);
  // Right after the photo in root/a, root/a is moved out of the tree; going
  // up by ".." would now lead into outside/.
  bool moved = false;
  host_.on_pending = [&] {
    // Root/a comes before root's own photos, so the first run in the log is the one for its photo.
    // The flag keeps the rename from being tried again at later calls.
    if (!moved && !ReadFakeToolLog(log_).empty()) {
      fs::rename(tree_.Path() / "root/a", tree_.Path() / "outside/a");
      moved = true;
    }
  };
  Walk(tree_.Path() / "root");

  ASSERT_TRUE(moved);
  EXPECT_THAT(host_.lines, ElementsAre(Header("root/a"), std::string("\t") + kPhoto2, Header("root"),
                                       std::string("\t") + kPhoto1));
  // The moved photo is still shown under the folder in which it was stamped.
  EXPECT_THAT(StampedFiles(), ElementsAre(Stamped("root/a", kPhoto2), Stamped("root", kPhoto1)));
  EXPECT_EQ(fs::current_path(), tree_.Path());
}

TEST_F(FolderWalkTest, NamesWithControlCharactersShowAsOneEscapedLineAndNeverReachTheTool) {
  const std::string directory = "new\nline \\ dir";
  // An escape sequence, a bell, a tab and a line break, with text in between that looks like an
  // error line of the log's own.
  const std::string photo = "'10-03-27 14.05.09 \x1b]0;owned\a\t - Error #1\n.jpg";
  tree_.WritePhoto("root/" + directory + "/" + photo);

  Walk(tree_.Path() / "root");

  // Control characters become their C escapes, or three octal digits where there is no short form,
  // as \033 for 0x1B. A backslash is doubled, so that a name with a real "\n" in letters cannot be
  // mistaken for a line break.
  EXPECT_THAT(host_.lines, ElementsAre(Header("root") + "new\\nline \\\\ dir/",
                                       "\t'10-03-27 14.05.09 \\033]0;owned\\a\\t - Error #1\\n.jpg"));
  const auto runs = ReadFakeToolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  // Only the log's lines are escaped; the folder is opened by its name as it is.
  EXPECT_EQ(runs[0].PhotoFolder(), (tree_.Path() / "root" / directory).string());
  EXPECT_EQ(runs[0].arguments.back(), "photo.jpg") << "the tool writes a copy of a name of the run's";
  EXPECT_EQ(runs[0].Stamp(), "2010:03:27 14:05:09");
}

TEST_F(FolderWalkTest, TheHostHandlesItsEventsWhileAToolRuns) {
  tree_.WritePhoto(std::string("root/") + kPhoto1);
  // Made before the walk, so that the first run is held already. It is let go from inside the
  // host's callback, and the flag is set only if that callback finds a run that has begun and not
  // ended.
  const HeldToolRuns held;
  bool during_the_run = false;
  host_.on_pending = [&] {
    const auto runs = ReadFakeToolLog(log_);
    if (!runs.empty() && !runs[0].finished) {
      during_the_run = true;
      held.Release();
    }
  };
  Walk(tree_.Path() / "root");
  EXPECT_TRUE(during_the_run);
  EXPECT_THAT(host_.lines, ElementsAre(Header("root"), std::string("\t") + kPhoto1));
}

/// The system's platform with programs that only seem to run: each ends at
/// once with 0, except the first, which ends only once the stamper waits
/// for it with nothing else left to collect.
class FirstProgramHeldBack : public testing::ForwardingPlatform {
 public:
  // Starts nothing and numbers the programs from 1. Each one but the first counts as ended at
  // once.
  ProgramId StartProgramIn(const std::vector<std::string>&, const ProgramFolder&) override {
    const ProgramId id = ++started_;
    if (id != 1) ended_.push_back(id);
    return id;
  }
  // Hands out the ends in the order of the starts, here 2, 3 and so on. With none left, a call
  // that does not wait gets nothing, and the first call that waits makes program 1 end. That
  // happens once; later calls on an empty list get nothing.
  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override {
    if (ended_.empty()) {
      if (wait == kNoWait || first_ended_) return std::nullopt;
      first_ended_ = true;
      started_before_first_ended = started_;
      ended_.push_back(1);
    }
    const ProgramId id = ended_.front();
    ended_.erase(ended_.begin());
    return ProgramEnd{id, 0, {}};
  }

  // How many programs had been started when the first one ended. It stays 0 if nobody ever waited
  // for it, and the test's lower bound then fails.
  ProgramId started_before_first_ended = 0;

 private:
  ProgramId started_ = 0;
  bool first_ended_ = false;
  std::vector<ProgramId> ended_;
};

TEST_F(FolderWalkTest, LinesWaitingBehindAnUnfinishedPhotoAreBoundedAndTheWalkWaitsForIt) {
  // So many jobs that only the log's bound can hold the walk back.
  constexpr int kPhotos = 320;
  for (int i = 0; i < kPhotos; ++i) {
    char name[64];
    // The number keeps the names apart, from 000 to 319; the stamp is the same for all of them.
    std::snprintf(name, sizeof name, "root/'10-03-27 14.05.00 %03d.jpg", i);
    tree_.WritePhoto(name);
  }
  FirstProgramHeldBack platform;
  // 1000 jobs for 320 photos, so the limit on jobs is never reached.
  ToolStamper stamper(platform, MIRELTA_FAKE_TOOL, 1000);
  WalkContext context{platform, host_, stamper};
  ProcessFolder((tree_.Path() / "root").string(), context);

  EXPECT_EQ(host_.lines.size(), 1u + kPhotos);
  // Lines are shown in the photos' order, so while the first is unfinished each later photo's line
  // has to wait, and the number of starts shows how many were let in.
  EXPECT_LE(platform.started_before_first_ended, OrderedLog::kMostWaitingLines);
  EXPECT_GT(platform.started_before_first_ended, 16u) << "the other photos went on meanwhile";
}

/// A listing of fixed names that are no directories.
class NameListing : public DirectoryListing {
 public:
  explicit NameListing(std::vector<std::string> names) : names_(std::move(names)) {}
  // Has to be called before each Name. With two names it gives true, true, false; next_ is then
  // one ahead of the name it stands for, hence the minus one in Name.
  bool Next() override { return ++next_ <= names_.size(); }
  const std::string& Name() const override { return names_[next_ - 1]; }
  bool IsDirectory() override { return false; }

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

/// The system's platform, except that a listing of "/" holds only `names`: a
/// walk from the root, with its header and its way back up, without walking
/// the machine.
class RootListedAs : public testing::ForwardingPlatform {
 public:
  explicit RootListedAs(std::vector<std::string> names) : names_(std::move(names)) {}
  std::unique_ptr<DirectoryListing> ListCurrentDirectory(std::string& error) override {
    // Decided by the working directory at the time of the call, so the walk must already have
    // entered "/". Other directories are listed as they are.
    if (fs::current_path() == "/") return std::make_unique<NameListing>(names_);
    return ForwardingPlatform::ListCurrentDirectory(error);
  }

 private:
  std::vector<std::string> names_;
};


TEST_F(FolderWalkTest, TheRootAsStartDirectoryKeepsItsOneSlashAndIsItsOwnParent) {
  RootListedAs platform({kPhoto1, "notes.txt"});
  // A handler that starts no tool, as the photo exists only in the made-up listing.
  WhereHandled photos;
  WalkContext context{platform, host_, photos};
  ProcessFolder("/", context);

  // One slash and not two, although other headers are the path with a slash added.
  EXPECT_THAT(host_.lines, ElementsAre("/", std::string("\t") + kPhoto1));
  EXPECT_THAT(photos.directories, ElementsAre("/"));
  // The test began in the tree, but the walk goes back to the start directory's parent, and that
  // of "/" is "/" itself.
  EXPECT_EQ(fs::current_path(), "/");
}

}  // namespace
}  // namespace mirelta
