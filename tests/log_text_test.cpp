#include "engine/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/metadata_tool.h"

namespace mirelta {
namespace {

TEST(EscapedForLogTest, EscapesControlCharactersAndBackslashesOnly) {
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
      {"\x80\xff not UTF-8", "\x80\xff not UTF-8"},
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
  EXPECT_EQ(ResultLine(name, 2).substr(line.size()), "\t - Error #2");
}

}  // namespace
}  // namespace mirelta
