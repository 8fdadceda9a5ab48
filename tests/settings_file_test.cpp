/*
 * Checks how SettingsFile changes and reads an INI-style text file, and which paths
 * SettingsFilePath and DefaultDirectory derive from the environment. Tests with many inputs run
 * from tables: a struct pairs an input with its expected result, a TEST_P body runs once per row,
 * and a name function labels each row. Every test that touches files works in its own
 * ScopedTempDir, so none depends on what another left behind. Writes are compared with the file's
 * full text, which also catches damage to lines that the write should have left alone. The
 * location tests use no files, only HOME and XDG_CONFIG_HOME set for their own scope.
 */
#include "ui/core/settings_file.h"
#include "ui/core/settings_location.h"

#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "support/spelled_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace mirelta {
namespace {

using testing::ScopedEnvironment;
using testing::ReadFile;
using testing::ScopedTempDir;

// Names come in the order of the directory iterator, which is unspecified, so comparing the whole
// result is reliable only for a folder with a single entry; sort it before expecting more. The
// iterator skips "." and "..", and throws if the folder does not exist.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// --- writes: the whole file before and after one write ---

struct WriteCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // An empty string is a different case: the file then exists with no bytes in it.
  std::optional<std::string> before;  ///< nothing: no file at all
  const char* section;
  const char* key;
  const char* value;
  // The complete expected text, line ends included, not just the line that changes.
  std::string after;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// WriteCase. Without it, a failure would print the struct's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class SettingsWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SettingsWriteTest, ChangesOnlyTheKeysLine) {
  const WriteCase& c = GetParam();
  const ScopedTempDir dir;
  const std::filesystem::path file = dir.Path() / "settings.ini";
  // For a row without a file this is skipped, and the write itself has to create settings.ini.
  if (c.before) dir.WriteFile("settings.ini", *c.before);

  SettingsFile settings(file);
  settings.WriteString(c.section, c.key, c.value);

  EXPECT_EQ(ReadFile(file), c.after);
  // No row writes the text "default", so getting it back would mean that the key was not found.
  // For the EmptyValue row this shows that "Priecinok=" counts as present and empty.
  EXPECT_EQ(settings.ReadString(c.section, c.key, "default"), c.value);
}

// The rows fix where new text goes. A missing key goes below the section's last key, before blank
// lines and comments, or right below the header if there are only comments. A missing section goes
// at the end after one blank line: "[Other]\na=1" first gets its absent line end, then
// "\n[Hlavne]\nJazyk=0\n". Added lines take the file's own line ends, and existing names keep
// their spelling, so writing Jazyk over "jAZYK=1" gives "jAZYK=0".
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsWriteTest,
    ::testing::Values(
        WriteCase{"MissingFile", std::nullopt, "Hlavne", "Jazyk", "0", "[Hlavne]\nJazyk=0\n"},
        WriteCase{"EmptyFile", "", "Hlavne", "Jazyk", "0", "[Hlavne]\nJazyk=0\n"},
        WriteCase{"MissingSectionAfterOthers", "; mine\n[Other]\nJazyk=1\n", "Hlavne", "Jazyk", "0",
                  "; mine\n[Other]\nJazyk=1\n\n[Hlavne]\nJazyk=0\n"},
        WriteCase{"MissingSectionNoFinalLineEnd", "[Other]\na=1", "Hlavne", "Jazyk", "0",
                  "[Other]\na=1\n\n[Hlavne]\nJazyk=0\n"},
        WriteCase{"KeyInAnotherCase", "[Hlavne]\njAZYK=1\n", "Hlavne", "Jazyk", "0", "[Hlavne]\njAZYK=0\n"},
        WriteCase{"SectionInAnotherCase", "[HLAVNE]\nJazyk=1\n", "Hlavne", "Priecinok", "/home/a",
                  "[HLAVNE]\nJazyk=1\nPriecinok=/home/a\n"},
        WriteCase{"MissingKeyGoesAfterTheSectionsLastKey", "[Hlavne]\nJazyk=1\n\n; next\n[B]\ny=2\n", "Hlavne",
                  "Priecinok", "/p", "[Hlavne]\nJazyk=1\nPriecinok=/p\n\n; next\n[B]\ny=2\n"},
        WriteCase{"OtherSectionsCommentsAndBlankLinesKept",
                  "# top\n\n[A]\nx = 1\n\n[Hlavne]\n; the language\nJazyk=1\nPriecinok=/home\n\n[B]\ny=2\n", "Hlavne",
                  "Jazyk", "0",
                  "# top\n\n[A]\nx = 1\n\n[Hlavne]\n; the language\nJazyk=0\nPriecinok=/home\n\n[B]\ny=2\n"},
        WriteCase{"BlanksAroundNameAndValue", "[ Hlavne ]\n  Priecinok =  /old dir  \n", "Hlavne", "Priecinok",
                  "/new dir/with blanks", "[ Hlavne ]\n  Priecinok =  /new dir/with blanks\n"},
        WriteCase{"EmptyValue", "[Hlavne]\nPriecinok=/old\n", "Hlavne", "Priecinok", "", "[Hlavne]\nPriecinok=\n"},
        WriteCase{"CommentedKeyIsNoKey", "[Hlavne]\n;Jazyk=1\n", "Hlavne", "Jazyk", "0",
                  "[Hlavne]\nJazyk=0\n;Jazyk=1\n"},
        WriteCase{"FirstOfTwoSections", "[Hlavne]\nJazyk=1\n[hlavne]\nJazyk=1\n", "Hlavne", "Jazyk", "0",
                  "[Hlavne]\nJazyk=0\n[hlavne]\nJazyk=1\n"},
        WriteCase{"CrlfFileKeepsCrlf", "[A]\r\nx=1\r\n[Hlavne]\r\nJazyk=1\r\n", "Hlavne", "Jazyk", "0",
                  "[A]\r\nx=1\r\n[Hlavne]\r\nJazyk=0\r\n"},
        WriteCase{"CrlfFileGetsCrlfLines", "[Hlavne]\r\nJazyk=1\r\n", "Hlavne", "Priecinok", "/p",
                  "[Hlavne]\r\nJazyk=1\r\nPriecinok=/p\r\n"},
        WriteCase{"CrlfFileGetsCrlfSection", "[A]\r\nx=1", "Hlavne", "Jazyk", "0",
                  "[A]\r\nx=1\r\n\r\n[Hlavne]\r\nJazyk=0\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[Hlavne]\nJazyk=1\n", "Hlavne", "Jazyk", "0",
                  "\xEF\xBB\xBF[Hlavne]\nJazyk=0\n"},
        WriteCase{"BytesThatAreNotUtf8Kept", "[A]\nx=\xE1\xE8\xFF\n[Hlavne]\nJazyk=1\n", "Hlavne", "Jazyk", "0",
                  "[A]\nx=\xE1\xE8\xFF\n[Hlavne]\nJazyk=0\n"},
        WriteCase{"ValueStoredAsUtf8", std::nullopt, "Hlavne", "Priecinok", "/home/\xC4\xBEudo/fotky",
                  "[Hlavne]\nPriecinok=/home/\xC4\xBEudo/fotky\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(SettingsFileTest, WriteIntegerStoresDecimalText) {
  const ScopedTempDir dir;
  const std::filesystem::path file = dir.Path() / "settings.ini";
  SettingsFile settings(file);
  settings.WriteInteger("Hlavne", "Jazyk", 1);
  // The second write must find the section that the first one made, so Other lands below Jazyk and
  // no second header appears.
  settings.WriteInteger("Hlavne", "Other", -255);
  EXPECT_EQ(ReadFile(file), "[Hlavne]\nJazyk=1\nOther=-255\n");
  EXPECT_EQ(settings.ReadInteger("Hlavne", "Other", 0), -255);
}

// --- reads of whole numbers ---

struct IntegerCase {
  const char* value_text;  ///< what stands after "Jazyk="
  int expected;            ///< with a default of 7
};

// The quotes make leading and trailing blanks visible in a failure message.
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << '\'' << c.value_text << "' -> " << c.expected; }

class SettingsReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(SettingsReadIntegerTest, ReadsTheFormsOfProfileFiles) {
  const ScopedTempDir dir;
  const auto file = dir.WriteFile("settings.ini", std::string("[Hlavne]\nJazyk=") + GetParam().value_text + "\n");
  EXPECT_EQ(SettingsFile(file).ReadInteger("Hlavne", "Jazyk", 7), GetParam().expected)
      << "value text: '" << GetParam().value_text << "'";
}

// A sign may stand before either number form: "-$10" is -16. Decimal text must fit a 32-bit int,
// so 2147483648 gives the default, while hexadecimal may fill all 32 bits and is taken as a bit
// pattern: $FFFFFFFF is -1, and $100000000 is one digit too long. The lowest int is spelled
// -2147483647 - 1 because 2147483648 alone does not fit an int. SpelledName builds the test names,
// as texts such as "-$10" are not valid ones.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsReadIntegerTest,
    ::testing::Values(IntegerCase{"1", 1}, IntegerCase{"0", 0}, IntegerCase{"007", 7}, IntegerCase{"+12", 12},
                      IntegerCase{"-12", -12}, IntegerCase{"$1F", 31}, IntegerCase{"$ff", 255},
                      IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31}, IntegerCase{"-$10", -16},
                      IntegerCase{"  42 \t", 42}, IntegerCase{"\t1", 1}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{"$FFFFFFFF", -1},
                      // every one of these gives the default
                      IntegerCase{"", 7}, IntegerCase{"   ", 7}, IntegerCase{"abc", 7}, IntegerCase{"1 2", 7},
                      IntegerCase{"12abc", 7}, IntegerCase{"1.5", 7}, IntegerCase{"-", 7}, IntegerCase{"$", 7},
                      IntegerCase{"0x", 7}, IntegerCase{"$1G", 7}, IntegerCase{"--1", 7}, IntegerCase{"x1F", 7},
                      IntegerCase{"2147483648", 7}, IntegerCase{"-2147483649", 7},
                      IntegerCase{"$100000000", 7}, IntegerCase{"\xD9\xA3", 7} /* Arabic-Indic three */),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return testing::SpelledName(info.param.value_text); });

TEST(SettingsFileTest, MissingFileSectionOrKeyGiveTheDefault) {
  const ScopedTempDir dir;
  // Nothing has been written here: constructing and reading must both work without a file.
  const SettingsFile missing_file(dir.Path() / "settings.ini");
  EXPECT_EQ(missing_file.ReadInteger("Hlavne", "Jazyk", 5), 5);
  EXPECT_EQ(missing_file.ReadString("Hlavne", "Priecinok", "/home/u"), "/home/u");

  // [Other] stands first and holds both keys, so a lookup that ignored sections would return 1 or
  // "/x" instead of the defaults.
  const auto file = dir.WriteFile("other.ini", "[Other]\nJazyk=1\nPriecinok=/x\n[Hlavne]\nJazyk\n");
  const SettingsFile settings(file);
  EXPECT_EQ(settings.ReadInteger("Missing", "Jazyk", 5), 5);
  EXPECT_EQ(settings.ReadInteger("Hlavne", "Jazyk", 5), 5) << "a line without '=' holds no value";
  EXPECT_EQ(settings.ReadString("Hlavne", "Priecinok", "/home/u"), "/home/u") << "only its own section counts";
  // Finding 1 rather than 5 shows that the file was really read, and that section and key names
  // match in any case.
  EXPECT_EQ(settings.ReadInteger("OTHER", "jazyk", 5), 1);
}

// --- reads of text ---

TEST(SettingsFileTest, ReadStringTrimsBlanksAndKeepsTheRest) {
  const ScopedTempDir dir;
  // The value holds '=' and ';' on purpose: the line is split at its first '=' only, and a ';'
  // inside a value starts no comment.
  const auto file = dir.WriteFile("settings.ini",
                                  "[Hlavne]\nPriecinok = \t/home/a b=c;d \t\nEmpty=\nName=\xC4\xBEudo\n"
                                  "[Hlavne]\nName=second\n");
  const SettingsFile settings(file);
  EXPECT_EQ(settings.ReadString("hlavne", "PRIECINOK", "x"), "/home/a b=c;d");
  // A key with nothing after '=' is found and empty, so the default is not used.
  EXPECT_EQ(settings.ReadString("Hlavne", "Empty", "x"), "");
  EXPECT_EQ(settings.ReadString("Hlavne", "Name", "x"), "\xC4\xBEudo") << "the first section counts";
}

// The limit counts bytes, not letters. A cut that would split a UTF-8 sequence moves back to the
// start of that sequence.
TEST(SettingsFileTest, ReadStringKeepsAtMost2047Characters) {
  const ScopedTempDir dir;
  const std::string exact(2047, 'e');
  const std::string longer = std::string(2047, 'l') + "beyond";
  // U+1F600 takes four bytes; the cut keeps it whole or not at all.
  const std::string emoji = std::string(2046, 'a') + "\xF0\x9F\x98\x80";
  std::string letters;  // 1100 times U+010D, two bytes each
  for (int i = 0; i < 1100; ++i) letters += "\xC4\x8D";
  // Bytes of an 8-bit code page (0x9A is Windows-1250's "s caron") are no UTF-8: cut where they stand.
  const std::string code_page(2100, '\x9A');
  // All five values share one file, so an overlong line must not disturb the reading of the lines
  // after it.
  const auto file = dir.WriteFile("settings.ini", "[S]\nexact=" + exact + "\nlonger=" + longer + "\nemoji=" + emoji +
                                                      "\nletters=" + letters + "\ncode_page=" + code_page + "\n");
  const SettingsFile settings(file);
  EXPECT_EQ(settings.ReadString("S", "exact", ""), exact);
  EXPECT_EQ(settings.ReadString("S", "longer", ""), std::string(2047, 'l'));
  // One byte is left after the 2046 letters, too few for the four of the emoji, so it is dropped
  // whole.
  EXPECT_EQ(settings.ReadString("S", "emoji", ""), std::string(2046, 'a'));
  // 2047 is odd and each letter takes two bytes, so 1023 letters fit, which is 2046 bytes.
  EXPECT_EQ(settings.ReadString("S", "letters", ""), letters.substr(0, 2046));
  EXPECT_EQ(settings.ReadString("S", "code_page", ""), code_page.substr(0, 2047));
}

// Quotes are added when the value starts or ends with a blank, or is itself enclosed in quotes.
// Reading takes off one pair, so "quoted" with its quotes is stored with two on each side and
// comes back with one. A lone quote forms no pair, and quotes in the middle enclose nothing, so
// both are stored bare.
TEST(SettingsFileTest, ValuesThatBlanksOrQuotesWouldChangeAreStoredQuotedAndReadBackExactly) {
  const struct {
    const char* value;
    const char* line;
  } cases[] = {
      {"/home/ana/Album ", "Priecinok=\"/home/ana/Album \""},
      {" /home/ana/lead", "Priecinok=\" /home/ana/lead\""},
      {"\ttabs\t", "Priecinok=\"\ttabs\t\""},
      {"\"quoted\"", "Priecinok=\"\"quoted\"\""},
      {"\"", "Priecinok=\""},
      {"/home/a \"b\" c", "Priecinok=/home/a \"b\" c"},
      {"/home/ana/Album", "Priecinok=/home/ana/Album"},
      {"", "Priecinok="},
  };
  for (const auto& c : cases) {
    // A new folder for each row makes every write start without a file, so the expected text is
    // just the header and one line.
    const ScopedTempDir dir;
    const std::filesystem::path file = dir.Path() / "settings.ini";
    SettingsFile settings(file);
    settings.WriteString("Hlavne", "Priecinok", c.value);
    EXPECT_EQ(ReadFile(file), std::string("[Hlavne]\n") + c.line + "\n");
    EXPECT_EQ(settings.ReadString("Hlavne", "Priecinok", "default"), c.value) << c.line;
  }
}

TEST(SettingsFileTest, AValueInDoubleQuotesIsReadWithoutThem) {
  const ScopedTempDir dir;
  // The order of steps matters: blanks outside the quotes go first, then the quotes, and the blank
  // inside them stays. Numbers are unquoted the same way before they are parsed.
  const auto file = dir.WriteFile("settings.ini", "[Hlavne]\nPriecinok = \"/home/a \" \nJazyk=\"1\"\n");
  const SettingsFile settings(file);
  EXPECT_EQ(settings.ReadString("Hlavne", "Priecinok", "x"), "/home/a ");
  EXPECT_EQ(settings.ReadInteger("Hlavne", "Jazyk", 0), 1);
}

// --- the file as a whole ---

TEST(SettingsFileTest, FirstWriteCreatesTheFolderAndLeavesNoTemporaryFile) {
  const ScopedTempDir dir;
  // Neither config nor mirelta exists yet, so the first write has to make two levels of folders.
  const std::filesystem::path folder = dir.Path() / "config" / "mirelta";
  SettingsFile settings(folder / "settings.ini");
  settings.WriteInteger("Hlavne", "Jazyk", 0);
  settings.WriteString("Hlavne", "Priecinok", "/home");
  settings.WriteInteger("Hlavne", "Jazyk", 1);
  settings.Free();
  // Any helper file left over from one of the three writes would show up as an extra name.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"settings.ini"});
  // The third write changes Jazyk where it stands, so it stays above Priecinok.
  EXPECT_EQ(ReadFile(folder / "settings.ini"), "[Hlavne]\nJazyk=1\nPriecinok=/home\n");
}

TEST(SettingsFileTest, ReplacingTheFileKeepsItsPermissions) {
  const ScopedTempDir dir;
  const auto file = dir.WriteFile("settings.ini", "[Hlavne]\nJazyk=1\n");
  // Set explicitly, since the mode of a newly made file depends on the umask.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  SettingsFile(file).WriteInteger("Hlavne", "Jazyk", 0);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SettingsFileTest, WriteThroughALinkReplacesItsTarget) {
  // Settings kept elsewhere and linked into the config folder stay linked.
  const ScopedTempDir dir;
  const auto target = dir.WriteFile("kept/settings.ini", "[Hlavne]\nJazyk=1\n");
  const std::filesystem::path link = dir.Path() / "settings.ini";
  std::filesystem::create_symlink(target, link);
  SettingsFile(link).WriteInteger("Hlavne", "Jazyk", 0);
  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // the target with its old text; this check and the next would both fail.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[Hlavne]\nJazyk=0\n");
}

TEST(SettingsFileTest, FailedWriteNamesTheFullPath) {
  const ScopedTempDir dir;
  // A plain file in the middle of the path stops the folders from being made even for root, whom
  // permissions would not stop.
  dir.WriteFile("blocker", "a plain file where a folder should be");
  // A relative path, taken from the working directory of the moment.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory is changed only around the constructor. The path must therefore be made
  // absolute there, as by the time of the write it would lead elsewhere. The setting belongs to
  // the whole process, so it is put back at once.
  std::filesystem::current_path(dir.Path());
  SettingsFile settings("blocker/mirelta/settings.ini");
  std::filesystem::current_path(previous);

  const std::string full_path = (dir.Path() / "blocker/mirelta/settings.ini").string();
  try {
    settings.WriteInteger("Hlavne", "Jazyk", 0);
    FAIL() << "the write did not fail";
  } catch (const std::exception& error) {
    // Catching the base class and testing the type here lets the message be checked even when the
    // type is wrong.
    EXPECT_NE(dynamic_cast<const SettingsWriteError*>(&error), nullptr);
    // The reason is built from the error code, so the test does not depend on the C library's
    // wording.
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + full_path + ": " +
                                             std::make_error_code(std::errc::not_a_directory).message());
  }
}

// Two kinds of refusal are told apart: a value that cannot be stored on one line throws
// SettingsWriteError, and a section or key name that could not be read back throws
// std::invalid_argument.
TEST(SettingsFileTest, RefusedWritesLeaveTheFileAsItWas) {
  const ScopedTempDir dir;
  const std::string before = "[Hlavne]\nJazyk=1\n";
  const auto file = dir.WriteFile("settings.ini", before);
  SettingsFile settings(file);
  // A line break in a value (a directory may be named so) would forge lines.
  EXPECT_THROW(settings.WriteString("Hlavne", "Priecinok", "/a\n[Hlavne]\nJazyk=0"), SettingsWriteError);
  EXPECT_THROW(settings.WriteString("Hlavne", "Priecinok", "/a\rb"), SettingsWriteError);
  // Since a line is split at its first '=', "Jazyk==0" would read back as the key Jazyk with the
  // value "=0".
  EXPECT_THROW(settings.WriteString("Hlavne", "Jazyk=", "0"), std::invalid_argument);
  EXPECT_THROW(settings.WriteString("Hlav]ne", "Jazyk", "0"), std::invalid_argument);
  // A read takes names without their blanks, so these could never be found.
  EXPECT_THROW(settings.WriteString("Hlavne", "Jazyk ", "0"), std::invalid_argument);
  EXPECT_THROW(settings.WriteString("\tHlavne", "Jazyk", "0"), std::invalid_argument);
  // One comparison covers all six refused writes above, as none of them may change a byte.
  EXPECT_EQ(ReadFile(file), before);

  // A folder standing where the file should be can be neither read nor replaced.
  const auto folder = dir.MakeDirectory("folder.ini");
  EXPECT_THROW(SettingsFile(folder).WriteInteger("Hlavne", "Jazyk", 0), SettingsWriteError);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// --- where the file lives ---

struct LocationCase {
  const char* name;
  // An empty string is not the same as nullptr: the variable is then set, but to nothing.
  const char* config_home;  ///< XDG_CONFIG_HOME; nullptr leaves it unset
  const char* expected;     ///< with HOME=/home/tester
};

void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

class SettingsLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationTest, FollowsXdgConfigHome) {
  // Fixed for every row, because both the fallback path and DefaultDirectory depend on it.
  const ScopedEnvironment home("HOME", "/home/tester");
  const ScopedEnvironment config_home("XDG_CONFIG_HOME", GetParam().config_home);
  EXPECT_EQ(SettingsFilePath().string(), GetParam().expected);
  // Expected to be the same in every row: XDG_CONFIG_HOME has no say in it.
  EXPECT_EQ(DefaultDirectory(), "/home/tester");
}

// Only an absolute XDG_CONFIG_HOME is used; unset, empty and relative values all fall back to
// .config under HOME. Paths are compared as text, so a trailing slash must not lead to
// "/srv/cfg//mirelta".
INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsLocationTest,
    ::testing::Values(
        LocationCase{"Unset", nullptr, "/home/tester/.config/mirelta/settings.ini"},
        LocationCase{"Set", "/srv/cfg", "/srv/cfg/mirelta/settings.ini"},
        LocationCase{"SetWithTrailingSlash", "/srv/cfg/", "/srv/cfg/mirelta/settings.ini"},
        LocationCase{"Empty", "", "/home/tester/.config/mirelta/settings.ini"},
        LocationCase{"RelativeIsIgnored", "relative/cfg", "/home/tester/.config/mirelta/settings.ini"}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelta
