#include "engine/platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/write/metadata_tool.h"

namespace mirelta {
namespace {

TEST(WindowsCommandLineTest, TheToolsLineForOnePhoto) {
  EXPECT_EQ(WindowsCommandLine(MetadataToolArguments("C:\\Tools\\exiv2.exe", "'10-03-27 14.05.09 Beach.jpg",
                                                     "2010:03:27 14:05:09")),
            "\"C:\\Tools\\exiv2.exe\" -k -M\"set Exif.Photo.DateTimeOriginal 2010:03:27 14:05:09\" "
            "-M\"set Exif.Photo.DateTimeDigitized 2010:03:27 14:05:09\" \"'10-03-27 14.05.09 Beach.jpg\"");
  // A drive root and a directory with blanks; a stamp with two blanks.
  EXPECT_EQ(WindowsCommandLine(MetadataToolArguments("C:\\exiv2.exe", "'10-03-27  9.05.09.jpg", "2010:03:27  9:05:09")),
            "\"C:\\exiv2.exe\" -k -M\"set Exif.Photo.DateTimeOriginal 2010:03:27  9:05:09\" "
            "-M\"set Exif.Photo.DateTimeDigitized 2010:03:27  9:05:09\" \"'10-03-27  9.05.09.jpg\"");
  EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\Mirelta\\exiv2.exe", "-k"}),
            "\"C:\\Program Files\\Mirelta\\exiv2.exe\" -k");
}

TEST(WindowsCommandLineTest, QuotesOnlyWhatTheRuntimeWouldSplitAndEscapesWhatItWouldRead) {
  // What the Microsoft C runtime reads back from each piece is the argument
  // itself: blanks and tabs split only outside quotes, \" is a quote, and
  // backslashes count as escapes only before a quote.
  const struct {
    std::string argument;
    std::string piece;
  } cases[] = {
      {"plain.jpg", "plain.jpg"},
      {"it's,$x;%PATH%^&y.jpg", "it's,$x;%PATH%^&y.jpg"},
      {"", "\"\""},
      {"two  blanks", "\"two  blanks\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},
      {"a\\b c", "\"a\\b c\""},
      {"-Mset a b", "-M\"set a b\""},
      {"-M", "-M"},
      {"- x", "\"- x\""},
      {"--long value", "\"--long value\""},
      {"-9 x", "\"-9 x\""},
      {"\xc5\xbdlt\xc3\xbd k\xc3\xb4\xc5\x88 \xe6\x97\xa5\xe6\x9c\xac", "\"\xc5\xbdlt\xc3\xbd k\xc3\xb4\xc5\x88 \xe6\x97\xa5\xe6\x9c\xac\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsCommandLine({"p.exe", c.argument}), "\"p.exe\" " + c.piece) << c.argument;
  }
}

}  // namespace
}  // namespace mirelta
