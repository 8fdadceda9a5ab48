/*
 * Feeds photo names and tool messages to the log's escaping functions and compares the results
 * byte for byte. EscapedForLog has to keep a name on one line and readable back without doubt, so
 * it escapes control characters, backslashes and bytes that are not valid UTF-8. ResultLine shows
 * the same escapes around a photo's status. EscapedForTerminal takes whole messages of several
 * lines and therefore lets line ends and backslashes through.
 */
#include "engine/log/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/write/metadata_tool.h"

namespace mirelta {
namespace {

TEST(EscapedForLogTest, EscapesWhatLsBEscapesInAUtf8Locale) {
  // A byte without a short escape becomes a backslash and three octal digits: 0x1b gives \033 and
  // 0xe9 gives \351. Some literals are split after a hex escape, because a following hex digit,
  // such as the 2 of 2J, would be read into it.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"'10-03-27 14.05.09 Beach, day 2.jpg", "'10-03-27 14.05.09 Beach, day 2.jpg"},
      {"Zálohy 写真 $HOME \"q\" 'a'.jpg", "Zálohy 写真 $HOME \"q\" 'a'.jpg"},
      {"a\nb", "a\\nb"},
      {"a\tb\rc", "a\\tb\\rc"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {"\x1b]0;title\a", "\\033]0;title\\a"},
      {std::string("nul\0byte", 8), "nul\\000byte"},
      {"\x01\x1f\x7f", "\\001\\037\\177"},
      {"back\\slash", "back\\\\slash"},
      {"\\n", "\\\\n"},  // a backslash and an n stay apart from an escaped line break
      {"\x80\xff not UTF-8", "\\200\\377 not UTF-8"},
      {"caf\xe9", "caf\\351"},                          // Latin-1, not UTF-8
      {"csi \xc2\x9b" "2J", "csi \\302\\2332J"},           // the C1 control CSI
      {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\302\\200 \\302\\237 \xc2\xa0"},  // C1's ends; no-break space stays
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\342\\200\\250b\\342\\200\\251"},  // line, paragraph separator
      {"cut \xe5\x86", "cut \\345\\206"},
      {"overlong \xc0\xaf", "overlong \\300\\257"},
      {"surrogate \xed\xa0\x80", "surrogate \\355\\240\\200"},
      {"beyond \xf4\x90\x80\x80", "beyond \\364\\220\\200\\200"},
      {"emoji \xf0\x9f\x93\xb7", "emoji \xf0\x9f\x93\xb7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedForLog(c.name), c.shown) << c.shown;
  }
}

TEST(EscapedForLogTest, AForgedResultLineStaysInsideItsPhotosLine) {
  const std::string name = "'10-03-27 14.05.09 x.jpg\t - Error #1\n\t'10-03-27 14.05.10.jpg";
  const std::string line = ResultLine(name, 0);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line, "\t'10-03-27 14.05.09 x.jpg\\t - Error #1\\n\\t'10-03-27 14.05.10.jpg");
  // The line for status 0 is the common beginning, so cutting its length leaves the error's text
  // alone.
  EXPECT_EQ(ResultLine(name, 2).substr(line.size()), "\t - Error #2");
}

// A carriage return stays only in front of a line feed; a lone one is escaped, since on a terminal
// it lets later text overwrite the line.
TEST(EscapedForTerminalTest, KeepsLineEndsAndBackslashesOfAToolsMessages) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Warning: Directory Photo has an unexpected next pointer; ignored.\n",
       "Warning: Directory Photo has an unexpected next pointer; ignored.\n"},
      {"C:\\Photos\\x.jpg: failed\r\nsecond line\n", "C:\\Photos\\x.jpg: failed\r\nsecond line\n"},
      {"'\x1b]0;owned\a\x1b[2J.jpg: Failed to read\n", "'\\033]0;owned\\a\\033[2J.jpg: Failed to read\n"},
      {"lone\rreturn\ttab \xc2\x9b \xe9\n", "lone\\rreturn\\ttab \\302\\233 \\351\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedForTerminal(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace mirelta
