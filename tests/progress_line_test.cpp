// The progress line's text, measured as a terminal shows it.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/scoped_character_locale.h"

namespace mirelta::cli {
namespace {

using testing::ScopedCharacterLocale;

/// The counts of 12 photos stamped and 3 failed in 5 seconds: 39 columns.
const std::string kCounts = "12 stamped, 3 failed, 3.0 photos/s, in ";
const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kAcute = "\xCC\x81";  // U+0301, which combines with the letter before it

std::string Text(const std::string& directory, int width) {
  return ProgressLine::Text({12, 0, 3, directory}, 5.0, width);
}

struct LineCase {
  std::string directory;
  int width;
  std::string text;
};

void ExpectLines(const LineCase* begin, const LineCase* end) {
  for (const LineCase* c = begin; c != end; ++c) {
    EXPECT_EQ(Text(c->directory, c->width), c->text) << "'" << c->directory << "' in " << c->width << " columns";
  }
}

TEST(ProgressLineTest, TheLineStaysNarrowerThanTheTerminalAsAUtf8LocaleShowsIt) {
  const ScopedCharacterLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.Set());
  const LineCase cases[] = {
      // Each CJK letter takes two columns: 11 columns, which fit exactly in
      // 50, the last of 51 staying free; one column less cuts the start.
      {"/写真/2010/", 51, kCounts + "/写真/2010/"},
      {"/写真/2010/", 50, kCounts + kEllipsis + "真/2010/"},
      // A wide letter that does not fit whole is left out, never split.
      {"/home/写真/海辺の夏/2010/", 51, kCounts + kEllipsis + "の夏/2010/"},
      {"/home/写真/海辺の夏/2010/", 52, kCounts + kEllipsis + "の夏/2010/"},
      {"/写真/", 43, kCounts + kEllipsis + "/"},
      // A combining mark takes no column and stays with its letter.
      {"/x/Cafe" + kAcute + "/", 48, kCounts + "/x/Cafe" + kAcute + "/"},
      {"/x/Cafe" + kAcute + "/", 47, kCounts + kEllipsis + "/Cafe" + kAcute + "/"},
      {"/x/Cafe" + kAcute + "/", 43, kCounts + kEllipsis + "e" + kAcute + "/"},
      // Latin letters, CJK, a name the log already escaped, and a byte that
      // is not UTF-8, shown escaped as four columns.
      {"/Zálohy/写真 \\351/", 80, kCounts + "/Zálohy/写真 \\351/"},
      {"/Zálohy/写真\xE9/", 80, kCounts + "/Zálohy/写真\\351/"},
      {"/Zálohy/写真\xE9/", 52, kCounts + kEllipsis + "y/写真\\351/"},
      // Room for the ellipsis alone shows no directory.
      {"/x/Cafe" + kAcute + "/", 41, kCounts},
      // A terminal narrower than the counts shows their end.
      {"/写真/", 40, kCounts},
      {"/写真/", 20, ", 3.0 photos/s, in "},
      {"/写真/", 1, ""},
      {"/写真/", 0, ""},
  };
  ExpectLines(std::begin(cases), std::end(cases));
}

TEST(ProgressLineTest, PhotosAlreadyDatedAreShownOnceThereAreAnyAndCountInTheRate) {
  EXPECT_EQ(ProgressLine::Text({12, 8, 3, "/p/"}, 5.0, 80), "12 stamped, 8 already dated, 3 failed, 4.6 photos/s, in /p/");
  EXPECT_EQ(ProgressLine::Text({0, 0, 0, "/p/"}, 5.0, 80), "0 stamped, 0 failed, 0.0 photos/s, in /p/");
}

TEST(ProgressLineTest, ACharacterWhoseWidthTheLocaleCannotTellCountsAsTwoColumns) {
  const ScopedCharacterLocale c_locale("C");
  ASSERT_TRUE(c_locale.Set());
  const LineCase cases[] = {
      // "á" and the ellipsis take two columns each here, one in UTF-8.
      {"/Zálohy/", 49, kCounts + "/Zálohy/"},
      {"/Zálohy/", 48, kCounts + kEllipsis + "lohy/"},
      {"/写真/", 46, kCounts + "/写真/"},
      {"/写真/", 45, kCounts + kEllipsis + "真/"},
  };
  ExpectLines(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace mirelta::cli
