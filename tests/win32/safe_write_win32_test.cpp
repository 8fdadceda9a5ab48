// The write on Windows, end to end through mirelta-cli.exe with the fake
// tool, which stamps with the real exiv2.exe and can damage what it writes:
// the photo's own bytes are never written. The tool writes a copy of it in a
// hidden folder of the run's own beside it; checked and given the photo's
// attributes and times, the copy takes the photo's place, or the photo stays
// exactly as it was. Its line says which, and nothing of the run stays
// behind but the folder of a run that was killed, which the next run removes.

#include <windows.h>
#include <tlhelp32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/cli_copy.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::ChildProcess;
using testing::CliCopy;
using testing::HeldToolRuns;
using testing::NamesIn;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using testing::WaitForToolRuns;

constexpr const char* kPhoto = "'10-03-27 14.05.09 Beach.jpg";
constexpr const char* kStamp = "2010:03:27 14:05:09";
/// The exit code the fake tool gives a process it ends at once.
constexpr std::uint32_t kKilled = 137;

/// Whether `name` is that of a run's own folder: ".mirelta-" and 16
/// hexadecimal digits.
bool IsRunFolder(const std::string& name) {
  static const std::regex form(R"(\.mirelta-[0-9a-f]{16})");
  return std::regex_match(name, form);
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t ticks) {
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}

/// A photo's creation and last write times, in ticks of 100 ns.
constexpr std::int64_t kCreated = 127400496001234567;  // 2004-09-19 06:40:00.1234567 UTC
constexpr std::int64_t kWritten = 129141723097654321;  // 2010-03-27 14:05:09.7654321 UTC

/// What the system tells of a file besides its bytes: its identity, number
/// of names, size, attributes, and creation and last write times. (Not its
/// access time: under Wine, any read of the file may move it on.)
struct FileState {
  DWORD volume = 0;
  std::uint64_t index = 0;
  DWORD links = 0;
  std::uint64_t size = 0;
  DWORD attributes = 0;
  std::int64_t created = 0;
  std::int64_t written = 0;

  static FileState Of(const fs::path& file) {
    FileState state;
    const HANDLE opened = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const std::unique_ptr<void, decltype(&CloseHandle)> handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened,
                                                               &CloseHandle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle && GetFileInformationByHandle(handle.get(), &information)) {
      state = {information.dwVolumeSerialNumber,
               (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
               information.nNumberOfLinks,
               (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
               information.dwFileAttributes,
               Ticks(information.ftCreationTime),
               Ticks(information.ftLastWriteTime)};
    }
    return state;
  }
  bool SameFile(const FileState& o) const { return volume == o.volume && index == o.index; }
  bool operator==(const FileState& o) const {
    return SameFile(o) && links == o.links && size == o.size && attributes == o.attributes &&
           created == o.created && written == o.written;
  }
  friend void PrintTo(const FileState& s, std::ostream* out) {
    *out << "file " << s.volume << ":" << s.index << ", " << s.links << " names, " << s.size
         << " bytes, attributes 0x" << std::hex << s.attributes << std::dec << ", created " << s.created
         << ", written " << s.written;
  }
};

/// A photo's bytes and state: what a run that does not stamp it must leave
/// exactly as it was.
struct Untouched {
  std::string bytes;
  FileState state;

  static Untouched Of(const fs::path& file) { return {ReadFile(file), FileState::Of(file)}; }
  bool operator==(const Untouched& o) const { return bytes == o.bytes && state == o.state; }
  friend void PrintTo(const Untouched& u, std::ostream* out) {
    *out << u.bytes.size() << " bytes read, ";
    PrintTo(u.state, out);
  }
};

/// Gives `file` the attributes `attributes` and the times kCreated and
/// kWritten; what the file system keeps of the attributes.
DWORD SetAttributesAndTimes(const fs::path& file, DWORD attributes) {
  {
    const HANDLE opened = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const std::unique_ptr<void, decltype(&CloseHandle)> handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened,
                                                               &CloseHandle);
    const FILETIME created = FileTimeOf(kCreated);
    const FILETIME written = FileTimeOf(kWritten);
    EXPECT_TRUE(handle && SetFileTime(handle.get(), &created, nullptr, &written)) << file;
  }
  EXPECT_TRUE(SetFileAttributesW(file.c_str(), attributes)) << file;
  return GetFileAttributesW(file.c_str());
}

/// The segments of a JPEG after its start, without its EXIF segment (APP1
/// with "Exif\0\0"): what the tool must leave as it was.
std::string WithoutExif(const std::string& jpeg) {
  std::string rest;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = (std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8) |
                               static_cast<unsigned char>(jpeg[at + 3]);
    const bool exif = marker == 0xE1 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0;
    // The scan's data runs to the end.
    if (marker == 0xDA) return rest + jpeg.substr(at);
    if (!exif) rest += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  return rest + jpeg.substr(std::min(at, jpeg.size()));
}

/// Waits until no process runs the program `program` any more (for two
/// minutes at most): a fake tool whose host was killed ends on its own.
void WaitForEndOf(const fs::path& program) {
  std::vector<HANDLE> running;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, program.filename().c_str()) != 0) continue;
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, image, &size) && _wcsicmp(image, program.c_str()) == 0) {
      running.push_back(process);
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  for (const HANDLE process : running) {
    EXPECT_EQ(WaitForSingleObject(process, 120000), WAIT_OBJECT_0) << "the tool left behind ended";
    CloseHandle(process);
  }
}

class SafeWriteWin32Test : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments) { return RunProgram(cli_.Command(arguments)); }
  ProgramResult RunOnFolder() { return Run({Album()}); }

  fs::path Folder() const { return tree_.Path() / "p"; }
  fs::path PhotoPath() const { return Folder() / kPhoto; }
  std::string Album() const { return Folder().u8string(); }

  /// A fresh photo alone in p/, with the times kCreated and kWritten and the
  /// archive attribute.
  fs::path FreshPhoto() {
    fs::remove_all(Folder());
    const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
    SetAttributesAndTimes(photo, FILE_ATTRIBUTE_ARCHIVE);
    return photo;
  }

  /// The log of a run over p/ with the photo alone in it.
  std::string Line(const std::string& note) const { return Album() + "\\\r\n\t" + kPhoto + note + "\r\n"; }

  /// The photo's date as the real exiv2.exe reads it.
  static std::string DateTimeOriginal(const fs::path& photo) { return Tag(photo, "Exif.Photo.DateTimeOriginal"); }

  /// A tag of the photo as the real exiv2.exe reads it; empty where it has none.
  static std::string Tag(const fs::path& photo, const std::string& key) {
    const ProgramResult read = RunProgram({MIRELTA_EXIV2_EXE, "-K", key, "-Pv", photo.u8string()});
    std::string value = read.standard_output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

  /// Every tag of the photo as the real exiv2.exe lists it: its line by its
  /// key.
  static std::map<std::string, std::string> Tags(const fs::path& photo) {
    std::map<std::string, std::string> tags;
    std::istringstream lines(RunProgram({MIRELTA_EXIV2_EXE, "-pa", photo.u8string()}).standard_output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) tags[line.substr(0, line.find(' '))] = line;
    }
    return tags;
  }

  CliCopy cli_;
  ScopedTempDir tree_;
  ScopedTempDir outside_;
  ScopedEnvironment log_variable_{"MIRELTA_FAKE_LOG", cli_.ToolLog().u8string()};
  ScopedEnvironment quiet_{"MIRELTA_FAKE_QUIET", "1"};
};

TEST_F(SafeWriteWin32Test, AStampedPhotoDiffersOnlyInItsDatesAndKeepsItsAttributesAndTimes) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const DWORD attributes =
      SetAttributesAndTimes(photo, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  const std::string original = ReadFile(photo);
  std::map<std::string, std::string> tags = Tags(photo);
  ASSERT_THAT(tags, SizeIs(4)) << "Make, Artist, the EXIF pointer, DateTimeOriginal";
  // A viewer that has the photo open meanwhile, letting others do all.
  const HANDLE viewer = CreateFileW(photo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  const FileState before = FileState::Of(photo);

  const ProgramResult result = RunOnFolder();
  const FileState after = FileState::Of(photo);
  std::string seen(original.size() + 1, '\0');
  DWORD read = 0;
  ::ReadFile(viewer, seen.data(), static_cast<DWORD>(seen.size()), &read, nullptr);
  seen.resize(read);
  CloseHandle(viewer);

  EXPECT_EQ(result.exit_status, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_output, Line(""));
  EXPECT_EQ(result.standard_error, "mirelta-cli: 1 photo stamped, 0 already dated, 0 failed, in 1 directory\r\n");
  EXPECT_FALSE(after.SameFile(before)) << "a new file took the photo's place";
  EXPECT_EQ(after.links, 1u);
  EXPECT_EQ(after.attributes, attributes);
  // Wine keeps no creation time of its own: it shows one of the others.
  EXPECT_EQ(after.created, before.created);
  EXPECT_EQ(after.written, kWritten);
  EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto)) << "nothing of the run is left";
  // The photo's own bytes were never written: the viewer still reads them.
  EXPECT_EQ(seen, original);
  // Its bytes: the image as it was, and of its tags only the dates changed.
  const std::string stamped = ReadFile(photo);
  EXPECT_NE(stamped, original);
  EXPECT_EQ(WithoutExif(stamped), WithoutExif(original));
  EXPECT_LT(WithoutExif(original).size() + 100, original.size()) << "the EXIF segment was left out";
  std::map<std::string, std::string> stamped_tags = Tags(photo);
  EXPECT_THAT(stamped_tags["Exif.Photo.DateTimeOriginal"], HasSubstr(std::string("  ") + kStamp));
  EXPECT_THAT(stamped_tags["Exif.Photo.DateTimeDigitized"], HasSubstr(std::string("  ") + kStamp));
  for (const char* date : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
    tags.erase(date);
    stamped_tags.erase(date);
  }
  EXPECT_EQ(stamped_tags, tags);
}

TEST_F(SafeWriteWin32Test, AToolThatFailsOrDamagesTheCopyLeavesThePhotoExactlyAsItWas) {
  const struct {
    std::vector<std::pair<const char*, std::string>> steering;
    std::string note;
  } faults[] = {
      // Killed in the middle of its write.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}, {"MIRELTA_FAKE_DIE", "1"}}, "\t - Error #137"},
      // Killed, having said why.
      {{{"MIRELTA_FAKE_DIE", "1"}, {"MIRELTA_FAKE_MESSAGE", "Warning: slow\nexiv2: no room, giving up\n"}},
       "\t - Error #137: exiv2: no room, giving up"},
      // Cut short, saying why.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}, {"MIRELTA_FAKE_EXIT", "1"},
        {"MIRELTA_FAKE_MESSAGE", "exiv2: No space left on device\n"}},
       "\t - Error #1: exiv2: No space left on device"},
      // Ended by the system, with a code of its own.
      {{{"MIRELTA_FAKE_EXIT", "3221225781"}}, "\t - Error #3221225781"},
      // A full disk: cut short, and yet it says it succeeded.
      {{{"MIRELTA_FAKE_CUT_BYTES", "71"}}, "\t - not stamped, as the photo is cut short"},
      {{{"MIRELTA_FAKE_DROP_TAG", "Exif.Image.Artist"}}, "\t - not stamped, as Exif.Image.Artist was lost"},
      {{{"MIRELTA_FAKE_NO_STAMP", "1"}}, "\t - not stamped, as Exif.Photo.DateTimeOriginal is not the stamp"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.note);
    const fs::path photo = FreshPhoto();
    SetAttributesAndTimes(photo, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    const Untouched before = Untouched::Of(photo);
    std::vector<std::unique_ptr<ScopedEnvironment>> steering;
    for (const auto& [variable, value] : fault.steering) {
      steering.push_back(std::make_unique<ScopedEnvironment>(variable, value));
    }
    const ProgramResult result = RunOnFolder();
    EXPECT_EQ(Untouched::Of(photo), before);
    EXPECT_EQ(result.exit_status, 1u);
    EXPECT_EQ(result.standard_output, Line(fault.note));
    EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 1 failed, in 1 directory\r\n");
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto)) << "its copy went with its folder";
  }
}

TEST_F(SafeWriteWin32Test, AKilledRunLeavesThePhotoAndOnlyAHiddenFolderWhichTheNextRunRemoves) {
  const fs::path tool = cli_.Directory() / "exiv2.exe";
  const struct {
    const char* what;
    std::function<void()> kill_run;
  } kills[] = {
      {"killed while its tool is held at its start",
       [&] {
         const HeldToolRuns held;
         {
           // Ended as the task manager ends it; its tool goes on.
           const ChildProcess cli(cli_.Command({Album()}));
           ASSERT_TRUE(WaitForToolRuns(cli_.ToolLog(), 1));
         }
         held.Release();
         WaitForEndOf(tool);
         ASSERT_THAT(ReadFakeToolLog(cli_.ToolLog()), SizeIs(1));
         EXPECT_TRUE(ReadFakeToolLog(cli_.ToolLog())[0].finished);
       }},
      {"killed by its tool, which cut the copy short",
       [&] {
         const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
         const ScopedEnvironment kill_host("MIRELTA_FAKE_KILL_HOST", "1");
         EXPECT_EQ(RunOnFolder().exit_status, kKilled);
         WaitForEndOf(tool);
       }},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.what);
    fs::remove(cli_.ToolLog());
    const Untouched before = Untouched::Of(FreshPhoto());
    kill.kill_run();
    EXPECT_EQ(Untouched::Of(PhotoPath()), before);
    const std::vector<std::string> names = NamesIn(Folder());
    ASSERT_THAT(names, SizeIs(2));
    EXPECT_EQ(names[0], kPhoto);
    const std::string left = names[1];
    ASSERT_TRUE(IsRunFolder(left)) << left;
    const DWORD attributes = GetFileAttributesW((Folder() / left).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the folder is hidden";

    const ProgramResult next = RunOnFolder();
    EXPECT_EQ(next.exit_status, 0u) << next.standard_output;
    EXPECT_EQ(next.standard_output, Line(""));
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto)) << "the left folder went";
    EXPECT_EQ(DateTimeOriginal(PhotoPath()), kStamp);
  }
}

TEST_F(SafeWriteWin32Test, APhotoChangedWhileItsToolRunsIsLeftAsTheOtherProgramLeftIt) {
  const std::string edited = ReadFile(fs::u8path(MIRELTA_FIXTURES_DIR) / "camera_metadata.jpg");
  const std::string changed = "\t - not stamped, as it was changed by another program meanwhile\r\n";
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
         EXPECT_EQ(other.exit_status, 0u) << other.standard_output;
         EXPECT_EQ(other.standard_output, Line(""));
         EXPECT_EQ(other.standard_error,
                   "mirelta-cli: 1 photo stamped, 0 already dated, 0 failed, in 1 directory\r\n");
       }},
      // The run holds the photo open, which keeps its name from being
      // replaced at once: the old file is moved away first.
      {"an editor saves a new file under its name", false, changed,
       [&] {
         const fs::path saved = tree_.WriteFile("p/edited.tmp", edited);
         ASSERT_TRUE(MoveFileExW(PhotoPath().c_str(), (outside_.Path() / "old.jpg").c_str(), 0)) << GetLastError();
         ASSERT_TRUE(MoveFileExW(saved.c_str(), PhotoPath().c_str(), 0)) << GetLastError();
       }},
      {"a photo manager rewrites it in place", false, changed,
       [&] { std::ofstream(PhotoPath(), std::ios::binary | std::ios::trunc) << edited; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    FreshPhoto();
    fs::remove(cli_.ToolLog());
    const HeldToolRuns held;
    ChildProcess cli(cli_.Command({Album()}));
    ASSERT_TRUE(WaitForToolRuns(cli_.ToolLog(), 1));
    change.change();
    const Untouched left = Untouched::Of(PhotoPath());
    held.Release();
    const ProgramResult result = cli.Wait();

    EXPECT_EQ(result.exit_status, 1u);
    EXPECT_THAT(result.standard_output, StartsWith(Album() + "\\\r\n\t" + kPhoto + change.note));
    EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'), 2)
        << result.standard_output;
    EXPECT_EQ(result.standard_error, "mirelta-cli: 0 photos stamped, 0 already dated, 1 failed, in 1 directory\r\n");
    EXPECT_EQ(Untouched::Of(PhotoPath()), left);
    EXPECT_GT(left.bytes.size(), 0u);
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto));
    if (change.stamped) {
      EXPECT_EQ(DateTimeOriginal(PhotoPath()), kStamp) << "the other run's photo, whole";
    }
  }
}

TEST_F(SafeWriteWin32Test, APhotoThatIsReadOnlyOrHasASecondNameIsLeftAloneSayingSo) {
  // A new file in its place would change the one and part the names of the
  // other.
  const fs::path other_name = outside_.Path() / "other name.jpg";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string note;
  } cases[] = {
      {"read-only",
       [](const fs::path& photo) {
         ASSERT_NE(SetAttributesAndTimes(photo, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE) &
                       FILE_ATTRIBUTE_READONLY,
                   0u);
       },
       "\t - not stamped, as it is read-only: make it writable to stamp it"},
      {"with a second name",
       [&](const fs::path& photo) { ASSERT_TRUE(CreateHardLinkW(other_name.c_str(), photo.c_str(), nullptr)); },
       "\t - not stamped, as it has 2 names (hard links), of which the stamped photo would keep this one alone: "
       "stamp it under one name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(cli_.ToolLog());
    const fs::path photo = FreshPhoto();
    c.make(photo);
    const Untouched before = Untouched::Of(photo);
    const ProgramResult result = RunOnFolder();
    EXPECT_EQ(result.exit_status, 1u);
    EXPECT_EQ(result.standard_output, Line(c.note));
    EXPECT_THAT(result.standard_error, HasSubstr("0 photos stamped, 0 already dated, 1 failed"));
    EXPECT_EQ(Untouched::Of(photo), before);
    EXPECT_THAT(NamesIn(Folder()), ElementsAre(kPhoto));
    EXPECT_THAT(ReadFakeToolLog(cli_.ToolLog()), IsEmpty()) << "no tool ran";
    SetFileAttributesW(photo.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(ReadFile(other_name), ReadFile(fs::u8path(MIRELTA_FIXTURES_DIR) / "with_exif.jpg"))
      << "the second name sees the photo as it was";
}

TEST_F(SafeWriteWin32Test, ADatedPhotoIsLeftAloneAndItsJournalUndoesTheRun) {
  const fs::path album = tree_.Path() / "p" / fs::u8path("\xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac");  // Žltý 日本
  const fs::path photo = tree_.WritePhoto("p/\xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac/" + std::string(kPhoto));
  const std::string journal = (outside_.Path() / "journal.csv").u8string();
  const ProgramResult stamped = Run({"--journal", journal, "--offset", "+02:00", Album()});
  ASSERT_EQ(stamped.exit_status, 0u) << stamped.standard_error;
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  EXPECT_EQ(Tag(photo, "Exif.Photo.OffsetTimeDigitized"), "+02:00");
  EXPECT_THAT(ReadFile(outside_.Path() / "journal.csv"),
              HasSubstr("\r\n\"" + (album / kPhoto).u8string() + "\","));

  const Untouched dated = Untouched::Of(photo);
  const ProgramResult again = Run({"--offset", "+02:00", Album()});
  EXPECT_EQ(again.standard_output, stamped.standard_output);
  EXPECT_THAT(again.standard_error, HasSubstr("0 photos stamped, 1 already dated, 0 failed"));
  EXPECT_EQ(Untouched::Of(photo), dated) << "not written at all";

  const ProgramResult undo = Run({"--undo", journal});
  EXPECT_EQ(undo.exit_status, 0u) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_error, HasSubstr("1 photo put back as the journal had them"));
  EXPECT_EQ(DateTimeOriginal(photo), "2001:01:01 00:00:00");
  EXPECT_EQ(Tag(photo, "Exif.Photo.OffsetTimeDigitized"), "");
  EXPECT_THAT(NamesIn(album), ElementsAre(kPhoto));
}

TEST_F(SafeWriteWin32Test, UndoLeavesAnotherFilePutAtTheRecordedPathAlone) {
  const fs::path photo = tree_.WritePhoto(std::string("p/") + kPhoto);
  const std::string journal = (outside_.Path() / "journal.csv").u8string();
  ASSERT_EQ(Run({"--journal", journal, Album()}).exit_status, 0u);
  fs::rename(photo, outside_.Path() / "moved.jpg");
  tree_.WritePhoto(std::string("p/") + kPhoto);
  ASSERT_EQ(Run({Album()}).exit_status, 0u);

  const ProgramResult undo = Run({"--undo", journal});
  EXPECT_EQ(undo.exit_status, 1u) << undo.standard_output << undo.standard_error;
  EXPECT_THAT(undo.standard_output,
              HasSubstr(std::string("\t") + kPhoto + "\t - left as it is: it is not the file that the journal was written for\r\n"));
  EXPECT_EQ(DateTimeOriginal(photo), kStamp);
  EXPECT_EQ(DateTimeOriginal(outside_.Path() / "moved.jpg"), kStamp);
}

}  // namespace
}  // namespace mirelta
