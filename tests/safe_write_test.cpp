// The write end to end through mirelta-cli and the real tool: the photo's own
// bytes are never written. The tool writes a copy of it in a folder of the
// run's own beside it; checked and given all else the photo holds, the copy
// takes the photo's place, or the photo stays exactly as it was. Its line
// says which, and nothing of the run stays behind.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/cli_copy.h"
#include "support/fake_tool_log.h"
#include "support/fifo_trap.h"
#include "support/file_state.h"
#include "support/held_tool_runs.h"
#include "support/photo_names.h"
#include "support/scoped_temp_dir.h"
#include "support/unprivileged.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::ChildProcess;
using testing::ExtendedAttributes;
using testing::FifoTrap;
using testing::FileState;
using testing::HeldToolRuns;
using testing::kCoUser;
using testing::kRunner;
using testing::NamesIn;
using testing::PhotoName;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::ReadTagWithExiftool;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::Unprivileged;
using testing::Untouched;
using testing::WaitForToolRuns;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";

/// Whether `name` is that of a run's own folder: ".mirelta-" and 16
/// hexadecimal digits.
bool IsRunFolder(const std::string& name) {
  static const std::regex form(R"(\.mirelta-[0-9a-f]{16})");
  return std::regex_match(name, form);
}

/// An access list that also lets user 65534 read and write: the entries of
/// the owner, that user, the group, the mask and the others, in the binary
/// form of the extended attribute that holds it.
std::string AccessList() {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 65534}, {0x04, 4, 0xFFFFFFFF},
                           {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

/// Gives `file` these access and modification times, the access time the
/// older one, so that the kernel would bring it up to date on a read.
void SetTimes(const fs::path& file) {
  const timespec times[2] = {{1262304000, 123456789}, {1269698709, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
}


/// A tmpfs mounted at a fresh directory for as long as the guard lives.
class ScopedMount {
 public:
  explicit ScopedMount(const std::string& options) {
    mounted_ = mount("tmpfs", point_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount() {
    if (mounted_) umount(point_.Path().c_str());
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const ScopedTempDir& Point() const { return point_; }
  bool RemountReadOnly() const {
    return mount("tmpfs", point_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  ScopedTempDir point_;
  bool mounted_ = false;
  std::string error_;
};

class SafeWriteTest : public testing::CliFixture {
 protected:
  fs::path Folder() const { return tree_.Path() / "p"; }
  fs::path PhotoPath() const { return Folder() / kPhoto; }

  /// A fresh photo alone in p/, with times that a read would change.
  fs::path FreshPhoto() {
    fs::remove_all(Folder());
    const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
    SetTimes(photo);
    return photo;
  }

  ProgramResult RunOnFolder(std::vector<std::string> options = {}) {
    options.push_back(Folder().string());
    return Run(options);
  }

  /// The line of the photo in p/ alone, as the log shows it.
  std::string Line(const std::string& note) const { return Dir("p") + "\n\t" + kPhoto + note + "\n"; }

  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(SafeWriteTest, AStampedPhotoIsANewFileThatKeepsAllElseThePhotoHeld) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(setxattr(photo.c_str(), "user.note", "keep me", 7, 0), 0) << std::strerror(errno);
  ASSERT_EQ(setxattr(photo.c_str(), "user.empty", "", 0, 0), 0);
  const std::string acl = AccessList();
  ASSERT_EQ(setxattr(photo.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  // Root gives the owner back as well.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(photo.c_str(), kCoUser, kCoUser), 0);
  }
  const std::string make = ReadTagWithExiftool(photo, "EXIF:Make");
  const std::string artist = ReadTagWithExiftool(photo, "EXIF:Artist");
  const std::string original = ReadFile(photo);
  // A viewer that has the photo open meanwhile.
  const int viewer = open(photo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(viewer, 0);
  SetTimes(photo);
  const FileState before = FileState::Of(photo);
  const auto attributes = ExtendedAttributes(photo);
  ASSERT_EQ(attributes.size(), 3u);

  const ProgramResult result = RunProgram({MIRELTA_CLI, Folder().string()});
  const FileState after = FileState::Of(photo);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, Line(""));
  EXPECT_EQ(result.standard_error, "mirelta-cli: 1 photo stamped, 0 already dated, 0 failed, in 1 directory\n");

  EXPECT_NE(after.inode, before.inode) << "a new file took the photo's place";
  EXPECT_EQ(after.links, 1u);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.accessed_ns, before.accessed_ns);
  EXPECT_EQ(after.modified_ns, before.modified_ns);
  EXPECT_EQ(ExtendedAttributes(photo), attributes);
  EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto));
  // The photo's own bytes were never written: the viewer still reads them.
  std::string seen(original.size() + 1, '\0');
  seen.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(viewer, seen.data(), seen.size(), 0))));
  close(viewer);
  EXPECT_EQ(seen, original);
  // Its tags: the dates are the stamp; the check let nothing else change.
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:CreateDate"), kStamp);
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:Make"), make);
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:Artist"), artist);
}

TEST_F(SafeWriteTest, AToolThatFailsOrDamagesTheCopyLeavesThePhotoExactlyAsItWas) {
  const fs::path secret = install_.WriteFile("secret.jpg", ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "plain.jpg"));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const Untouched secret_before = Untouched::Of(secret);
  const struct {
    std::vector<std::pair<const char*, std::string>> steering;
    std::string note;
  } faults[] = {
      // Killed in the middle of its write.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}, {"MIRELTA_FAKE_DIE", "1"}}, "\t - Error #137"},
      // Killed, having said why.
      {{{"MIRELTA_FAKE_DIE", "1"}, {"MIRELTA_FAKE_MESSAGE", "Warning: slow\nexiv2: no room, giving up\n"}},
       "\t - Error #137: exiv2: no room, giving up"},
      {{{"MIRELTA_FAKE_SIGNAL", "15"}}, "\t - Error #143"},
      // Cut short, saying why.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}, {"MIRELTA_FAKE_EXIT", "1"},
        {"MIRELTA_FAKE_MESSAGE", "exiv2: No space left on device\n"}},
       "\t - Error #1: exiv2: No space left on device"},
      // A full disk: cut short, and yet it says it succeeded.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}}, "\t - not stamped, as the photo is cut short"},
      {{{"MIRELTA_FAKE_DROP_TAG", "Exif.Image.Artist"}}, "\t - not stamped, as Exif.Image.Artist was lost"},
      {{{"MIRELTA_FAKE_NO_STAMP", "1"}}, "\t - not stamped, as Exif.Photo.DateTimeOriginal is not the stamp"},
      // The copy's name made a link to a private file: never followed.
      {{{"MIRELTA_FAKE_LINK_TO", secret.string()}},
       "\t - not stamped, as its stamped copy cannot be read: Too many levels of symbolic links"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.note);
    const Untouched before = Untouched::Of(FreshPhoto());
    std::vector<std::unique_ptr<ScopedEnvironment>> steering;
    for (const auto& [variable, value] : fault.steering) {
      steering.push_back(std::make_unique<ScopedEnvironment>(variable, value));
    }
    const ProgramResult result = RunOnFolder();
    EXPECT_EQ(Untouched::Of(PhotoPath()), before);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, Line(fault.note));
    EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 1 failed, in 1 directory\n");
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto)) << "its copy went with its folder";
  }
  EXPECT_EQ(Untouched::Of(secret), secret_before);
}

/// Waits until every run of the fake tool in `log` has ended, however slow
/// the machine is (two minutes at most); false when they never did.
bool WaitForToolEnds(const fs::path& log) {
  for (int i = 0; i < 12000; ++i) {
    const auto runs = ReadFakeToolLog(log);
    if (!runs.empty() && std::all_of(runs.begin(), runs.end(), [](const auto& run) { return run.finished; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(SafeWriteTest, AKilledRunLeavesThePhotoAndOnlyItsFolderWhichTheNextRunRemovesUnread) {
  const struct {
    const char* what;
    std::function<void()> kill_run;
  } kills[] = {
      {"killed while its tool is held at its start",
       [&] {
         auto held = std::make_unique<HeldToolRuns>();
         ChildProcess cli({cli_.string(), Folder().string()});
         ASSERT_TRUE(WaitForToolRuns(log_, 1));
         // The program alone: its tool, in a group of its own, goes on.
         cli.SignalGroup(SIGKILL);
         EXPECT_EQ(cli.Wait().exit_status, 128 + SIGKILL);
         held->Release();
         ASSERT_TRUE(WaitForToolEnds(log_)) << "the tool left behind ended";
         held.reset();
       }},
      {"killed by its tool, which cut the copy short",
       [&] {
         const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
         const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
         EXPECT_EQ(RunOnFolder().exit_status, 128 + SIGKILL);
       }},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.what);
    fs::remove(log_);
    const Untouched before = Untouched::Of(FreshPhoto());
    kill.kill_run();
    EXPECT_EQ(Untouched::Of(PhotoPath()), before);
    const std::vector<std::string> names = NamesIn(Folder());
    ASSERT_THAT(names, SizeIs(2));
    EXPECT_EQ(names[0], kPhoto);
    const std::string left = names[1];
    ASSERT_TRUE(IsRunFolder(left)) << left;
    EXPECT_EQ(FileState::Of(Folder() / left).mode & 07777, 0700u);
    const FifoTrap trap(Folder() / left / "trap");

    const ProgramResult next = RunOnFolder();
    EXPECT_EQ(next.exit_status, 0) << next.standard_output;
    EXPECT_EQ(next.standard_output, Line(""));
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto)) << "the left folder went";
    EXPECT_TRUE(trap.Unread()) << "nothing in it was read";
    EXPECT_EQ(ReadTagWithExiftool(PhotoPath(), "EXIF:DateTimeOriginal"), kStamp);
  }
}

TEST_F(SafeWriteTest, AStopWhileAToolRunsLeavesEachPhotoAsItWasOrStampedAndNothingBehind) {
  const struct {
    int signal_number;
    int exit_status;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    fs::remove_all(Folder());
    fs::remove(log_);
    std::vector<std::pair<std::string, Untouched>> photos;
    for (const int second : {1, 2, 3, 4}) {
      const fs::path photo = tree_.WritePhoto("p/" + PhotoName(second));
      SetTimes(photo);
      photos.emplace_back(PhotoName(second), Untouched::Of(photo));
    }
    // One tool at a time: the other photos wait, their copies made or not.
    ProgramResult result;
    {
      const HeldToolRuns held;
      ChildProcess cli({cli_.string(), "-j1", Folder().string()});
      ASSERT_TRUE(WaitForToolRuns(log_, 1));
      cli.SignalGroup(c.signal_number);
      held.Release();
      result = cli.Wait();
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(ReadFakeToolLog(log_).size(), 1u) << "no tool started after the stop";
    int stamped = 0;
    for (const auto& [name, before] : photos) {
      SCOPED_TRACE(name);
      const fs::path photo = Folder() / name;
      if (result.standard_output.find("\n\t" + name + "\n") != std::string::npos) {
        ++stamped;
        EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), "2010:03:27 14:05:" + name.substr(16, 2));
      } else {
        EXPECT_EQ(Untouched::Of(photo), before);
      }
    }
    EXPECT_EQ(stamped, 1) << "the photo whose tool ran: " << result.standard_output;
    EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 already dated, 0 failed"));
    EXPECT_THAT(NamesIn(Folder()), SizeIs(photos.size())) << "no copy nor folder of the run is left";
  }
}

TEST_F(SafeWriteTest, APhotoChangedWhileItsToolRunsIsLeftAsTheOtherProgramLeftIt) {
  const std::string edited = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "camera_metadata.jpg");
  const std::string changed = "\t - not stamped, as it was changed by another program meanwhile\n";
  const struct {
    const char* what;
    bool stamped;
    std::string note;
    std::function<void()> change;
  } changes[] = {
      {"another run stamps it", true, changed,
       [&] {
         const ScopedEnvironment not_held("MIRELTA_FAKE_HOLD_FILE", nullptr);
         const ProgramResult other = RunOnFolder();
         EXPECT_EQ(other.exit_status, 0) << other.standard_output;
         EXPECT_EQ(other.standard_output, Line(""));
         EXPECT_EQ(other.standard_error,
                   "mirelta-cli: 1 photo stamped, 0 already dated, 0 failed, in 1 directory\n");
       }},
      {"an editor saves a new file under its name", false, changed,
       [&] {
         tree_.WriteFile("p/edited.tmp", edited);
         fs::rename(Folder() / "edited.tmp", PhotoPath());
       }},
      // The check compares the copy with what the photo holds now.
      {"a photo manager rewrites it in place", false, "\t - not stamped, as ",
       [&] { std::ofstream(PhotoPath(), std::ios::binary | std::ios::trunc) << edited; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    FreshPhoto();
    fs::remove(log_);
    const HeldToolRuns held;
    ChildProcess cli({cli_.string(), Folder().string()});
    ASSERT_TRUE(WaitForToolRuns(log_, 1));
    change.change();
    const Untouched left = Untouched::Of(PhotoPath());
    held.Release();
    const ProgramResult result = cli.Wait();

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.standard_output, StartsWith(Dir("p") + "\n\t" + kPhoto + change.note));
    EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'), 2);
    EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 1 failed, in 1 directory\n");
    EXPECT_EQ(Untouched::Of(PhotoPath()), left);
    EXPECT_GT(left.bytes.size(), 0u);
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto));
    if (change.stamped) {
      EXPECT_EQ(ReadTagWithExiftool(PhotoPath(), "EXIF:DateTimeOriginal"), kStamp) << "the other run's photo, whole";
    }
  }
}

TEST_F(SafeWriteTest, ThePhotosNameNeverReachesTheTool) {
  std::string long_name = "'10-03-27 14.05.09 ";
  long_name += std::string(250 - long_name.size() - 4, 'x') + ".jpg";
  ASSERT_EQ(long_name.size(), 250u);
  const struct {
    std::string name;
    std::vector<std::string> options;
  } cases[] = {
      // A template may read such a name; the tool must not take it for
      // options.
      {"-10-03-27 14.05.09 -Mdel Exif.Image.Make.jpg", {"--name-pattern", "-%y-%m-%d %H.%M.%S*"}},
      {long_name, {}},
      {"'10-03-27 14.05.09 $(touch pwned) ;'\"*.JPG", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    fs::remove(log_);
    const fs::path photo = tree_.WritePhoto("p/" + c.name);
    const std::string make = ReadTagWithExiftool(photo, "EXIF:Make");
    const ProgramResult result = RunOnFolder(c.options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    EXPECT_EQ(result.standard_output, Dir("p") + "\n\t" + c.name + "\n");
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
    EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:Make"), make);
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(c.name));
    // The tool ran on the copy, in the run's folder beside the photo.
    const auto runs = ReadFakeToolLog(log_);
    ASSERT_EQ(runs.size(), 1u);
    const fs::path folder = runs[0].working_directory;
    EXPECT_EQ(folder.parent_path(), Folder());
    EXPECT_TRUE(IsRunFolder(folder.filename().string())) << folder;
    const std::string extension = c.name.substr(c.name.size() - 3);
    EXPECT_EQ(runs[0].arguments.back(), "photo." + extension);
    for (const std::string& argument : runs[0].arguments) {
      EXPECT_EQ(argument.find("14.05.09"), std::string::npos) << argument;
    }
  }
}

TEST_F(SafeWriteTest, APhotoWithMoreThanOneNameIsLeftAlone) {
  const fs::path photo = FreshPhoto();
  fs::create_hard_link(photo, Folder() / "second name.jpg");
  fs::create_hard_link(photo, install_.Path() / "third name.jpg");
  SetTimes(photo);
  const Untouched before = Untouched::Of(photo);
  const ProgramResult result = RunOnFolder();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output,
            Line("\t - not stamped, as it has 3 names (hard links), of which the stamped photo would keep this one "
                 "alone: stamp it under one name"));
  EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
  EXPECT_EQ(Untouched::Of(photo), before);
  EXPECT_EQ(ReadFile(Folder() / "second name.jpg"), before.bytes);
  EXPECT_EQ(ReadFile(install_.Path() / "third name.jpg"), before.bytes);
  EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto, "second name.jpg"));
  EXPECT_TRUE(ReadFakeToolLog(log_).empty()) << "no tool ran";
}

TEST_F(SafeWriteTest, APhotoInAFolderThatCannotBeWrittenIsLeftAloneAndSaysWhy) {
  const struct {
    const char* what;
    bool needs_root;
    std::string reason;
  } cases[] = {{"a folder of the user's that the user may not write", false, "Permission denied"},
               {"a file system mounted read-only", true, "Read-only file system"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;
    std::unique_ptr<ScopedMount> mounted;
    fs::path folder = Folder();
    std::vector<std::string> command{MIRELTA_CLI};
    if (c.needs_root) {
      mounted = std::make_unique<ScopedMount>("size=1m");
      ASSERT_TRUE(mounted->Mounted()) << mounted->Error();
      folder = mounted->Point().Path();
      mounted->Point().WritePhoto(kPhoto);
      SetTimes(folder / kPhoto);
    } else {
      FreshPhoto();
      // The user's own photo and folder: nobody's, where the tests run as
      // root, which may write any folder.
      fs::permissions(tree_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      if (geteuid() == 0) {
        ASSERT_EQ(chown(Folder().c_str(), kRunner, kRunner), 0);
        ASSERT_EQ(chown(PhotoPath().c_str(), kRunner, kRunner), 0);
      }
      command = Unprivileged(command);
    }
    const Untouched before = Untouched::Of(folder / kPhoto);
    if (c.needs_root) {
      ASSERT_TRUE(mounted->RemountReadOnly()) << std::strerror(errno);
    } else {
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    command.push_back(folder.string());
    const ProgramResult result = RunProgram(command);
    const Untouched after = Untouched::Of(folder / kPhoto);
    const std::vector<std::string> names = NamesIn(folder);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output,
              folder.string() + "/\n\t" + kPhoto + "\t - not stamped, as no copy could be made: " + c.reason + "\n");
    EXPECT_EQ(after, before);
    EXPECT_THAT(names, ElementsAre(kPhoto));
  }
}

/// A photo that the real tool's stamp makes need one page more than it has:
/// with_exif.jpg padded by an application segment to `size` bytes.
std::string PhotoOfSize(std::size_t size) {
  const std::string fixture = ReadFile(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg");
  const std::size_t padding = size - fixture.size() - 4;
  std::string photo = fixture.substr(0, 2);
  photo += "\xFF\xEF";
  photo.push_back(static_cast<char>((padding + 2) >> 8));
  photo.push_back(static_cast<char>((padding + 2) & 0xFF));
  photo += std::string(padding, 'p');
  return photo + fixture.substr(2);
}

TEST(SafeWriteFullDiskTest, AFullFileSystemLeavesThePhotoAsItWasWithTheRealTool) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A photo of three pages, on a file system with room for one more page
  // (no copy fits), or for three more (the copy fits; the stamp, which
  // needs a fourth, does not).
  const struct {
    const char* size;
    std::string note;
  } cases[] = {{"size=16k", "\t - not stamped, as no copy could be made: No space left on device"},
               {"size=24k", "\t - "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const ScopedMount disk(c.size);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
    const fs::path photo = disk.Point().WriteFile(kPhoto, PhotoOfSize(12270));
    SetTimes(photo);
    const Untouched before = Untouched::Of(photo);
    const ProgramResult result = RunProgram({MIRELTA_CLI, disk.Point().Path().string()});
    EXPECT_EQ(Untouched::Of(photo), before);
    EXPECT_EQ(result.exit_status, 1) << result.standard_output << result.standard_error;
    EXPECT_THAT(result.standard_output, HasSubstr(std::string("\n\t") + kPhoto + c.note));
    EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
    EXPECT_THAT(NamesIn(disk.Point().Path()), ElementsAre(kPhoto)) << "its copy went";
  }
}

TEST(SafeWriteFullDiskTest, CopiesWaitForTheRoomThatTheRunsOwnCopiesHold) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // Ten photos of three pages each, and room for three more copies: one
  // copy at a time lets every photo be stamped.
  const ScopedMount disk("size=156k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  const std::string original = PhotoOfSize(11000);
  std::vector<fs::path> photos;
  for (int i = 0; i < 10; ++i) {
    photos.push_back(disk.Point().WriteFile("'10-03-27 14.05.0" + std::to_string(i) + " Card.jpg", original));
  }
  const ProgramResult result = RunProgram({MIRELTA_CLI, "--jobs", "1", disk.Point().Path().string()});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_THAT(result.standard_error, HasSubstr("10 photos stamped, 0 already dated, 0 failed"));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ReadTagWithExiftool(photos[i], "EXIF:DateTimeOriginal"), "2010:03:27 14:05:0" + std::to_string(i));
  }
  EXPECT_THAT(NamesIn(disk.Point().Path()), SizeIs(10)) << "no copy left";
}

TEST(SafeWriteFlushTest, AStampedPhotoOnAnotherFileSystemThanItsDirectoryIsOnThatDiskWhenTheRunEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  // The photo lies on a file system of its own (an ext4 image on a loop
  // device that writes back only what is flushed: no commit for ten
  // minutes, no early writes of replaced files), reached from the tree
  // through a link. A copy of the image taken right after the run is what a
  // power cut would have left.
  const ScopedTempDir work;
  const fs::path image = work.Path() / "disk.img";
  const fs::path mount_point = work.Path() / "disk";
  fs::create_directory(mount_point);
  std::filesystem::resize_file(work.WriteFile("disk.img"), 16 << 20);
  if (RunProgram({"/usr/sbin/mkfs.ext4", "-q", "-F", image.string()}).exit_status != 0 ||
      RunProgram({"/usr/bin/mount", "-o", "loop,commit=600,noauto_da_alloc", image.string(), mount_point.string()})
              .exit_status != 0) {
    GTEST_SKIP() << "cannot mount an ext4 image here";
  }
  const fs::path photo = mount_point / "photo.jpg";
  fs::copy_file(fs::path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg", photo);
  ASSERT_EQ(RunProgram({"/usr/bin/sync", "-f", photo.string()}).exit_status, 0);
  const fs::path tree = work.Path() / "tree";
  fs::create_directory(tree);
  fs::create_symlink(photo, tree / kPhoto);

  const ProgramResult result = RunProgram({MIRELTA_CLI, tree.string()});
  fs::copy_file(image, work.Path() / "after-power-cut.img");
  const std::vector<std::string> beside_target = NamesIn(mount_point);
  RunProgram({"/usr/bin/umount", mount_point.string()});

  EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  EXPECT_TRUE(fs::is_symlink(tree / kPhoto)) << "the link stays a link";
  EXPECT_THAT(beside_target, ElementsAre("lost+found", "photo.jpg"));
  const fs::path cut = work.Path() / "after-power-cut.img";
  RunProgram({"/usr/sbin/e2fsck", "-fy", cut.string()});  // replays its journal, as a mount would
  const fs::path left = work.Path() / "left.jpg";
  ASSERT_EQ(RunProgram({"/usr/sbin/debugfs", "-R", "dump /photo.jpg " + left.string(), cut.string()}).exit_status, 0);
  EXPECT_EQ(ReadTagWithExiftool(left, "EXIF:DateTimeOriginal"), kStamp);
}

/// A photo's access time, in whole seconds.
std::int64_t AccessTime(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_atim.tv_sec;
}

TEST(AccessTimeTest, APhotoReadOrStampedKeepsItsAccessTime) {
  const ScopedTempDir tree;
  const fs::path photo = tree.WritePhoto(kPhoto);
  struct stat st {};
  ASSERT_EQ(stat(photo.c_str(), &st), 0);
  // Older than its write, as reading a file would bring it up to date.
  const timespec times[2] = {{st.st_mtim.tv_sec - 2 * 24 * 3600, 0}, st.st_mtim};
  const struct {
    const char* what;
    std::vector<std::string> arguments;
  } runs[] = {{"a dry run", {MIRELTA_CLI, "-n", tree.Path().string()}},
              {"a run that stamps it", {MIRELTA_CLI, tree.Path().string()}},
              {"a run that finds it dated", {MIRELTA_CLI, tree.Path().string()}}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    const ProgramResult result = RunProgram(run.arguments);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(AccessTime(photo), times[0].tv_sec);
  }
  EXPECT_EQ(ReadTagWithExiftool(photo, "EXIF:DateTimeOriginal"), kStamp);
}

}  // namespace
}  // namespace mirelta
