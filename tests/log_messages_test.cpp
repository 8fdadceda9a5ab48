// The engine's log texts in both languages: every English text has a Slovak
// one that is its own, takes the same values and fits the same places.

#include "engine/log/log_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/log/log_text.h"

namespace mirelta {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const LogMessages& messages) {
  Entries entries;
  ForEachLogMessage(messages, [&](std::string_view name, std::string_view text) {
    entries.emplace_back(std::string(name), std::string(text));
  });
  return entries;
}

std::size_t Places(std::string_view text) {
  std::size_t places = 0;
  for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++places;
  return places;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(text.substr(at), character);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

/// The words of ASCII letters in `text`, in lower case.
std::set<std::string> AsciiWords(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : std::string(text) + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!word.empty()) {
      // A word that goes on in a letter beyond ASCII is no English word.
      if (static_cast<unsigned char>(c) < 0x80) words.insert(word);
      word.clear();
    }
  }
  return words;
}

/// English words of the log's texts that no Slovak text of it has.
const std::set<std::string> kEnglishWords = {
    "the",    "is",     "it",    "its",   "not",     "as",      "was",     "be",       "could",   "cannot",
    "backup", "photo",  "run",   "left",  "of",      "and",     "in",      "at",       "after",   "from",
    "made",   "read",   "has",   "this",  "no",      "written", "stamped", "already",  "dated",   "only",
    "found",  "looked", "for",   "lost",  "changed", "missing", "removed", "damaged",  "enter",   "list",
    "walked", "user",   "other", "file",  "name",    "put",     "back",    "checked",  "there",   "which",
};

TEST(LogMessagesTest, EverySlovakTextIsItsOwnAndFitsWhereTheEnglishOneGoes) {
  const Entries english = EntriesOf(EnglishLogMessages());
  const Entries slovak = EntriesOf(SlovakLogMessages());
  ASSERT_EQ(english.size(), slovak.size());
  for (std::size_t i = 0; i < english.size(); ++i) {
    const auto& [name, en] = english[i];
    const std::string& sk = slovak[i].second;
    SCOPED_TRACE(name + ": \"" + en + "\" / \"" + sk + "\"");
    ASSERT_EQ(slovak[i].first, name);
    EXPECT_FALSE(en.empty());
    EXPECT_NE(sk, en);
    EXPECT_TRUE(IsUtf8(sk));
    EXPECT_EQ(Places(sk), Places(en)) << "the same values in both";
    // Texts are joined to others: what they start and end with stays.
    EXPECT_EQ(sk.front() == ' ' || sk.front() == ';', en.front() == ' ' || en.front() == ';');
    EXPECT_EQ(sk.substr(0, 2) == "; ", en.substr(0, 2) == "; ");
    EXPECT_EQ(sk.back() == ' ', en.back() == ' ');
    EXPECT_EQ(std::isupper(static_cast<unsigned char>(sk.front())) != 0,
              std::isupper(static_cast<unsigned char>(en.front())) != 0)
        << "a capital where the English text has one: a directory's note, DAMAGED";
    for (const std::string& word : AsciiWords(sk)) {
      EXPECT_EQ(kEnglishWords.count(word), 0u) << "English left in the Slovak text: " << word;
    }
  }
}

TEST(LogMessagesTest, FilledPutsEachValueInTheNextPlace) {
  const struct {
    std::string_view text;
    std::initializer_list<std::string_view> values;
    std::string filled;
  } cases[] = {
      {"DAMAGED ({}), could not be put back: {}; its backup is {}", {"a", "b", "c"},
       "DAMAGED (a), could not be put back: b; its backup is c"},
      {"{}{}", {"x", "y"}, "xy"},
      {"no places", {"left out"}, "no places"},
      {"{} and {}", {"one"}, "one and {}"},
      // A value is never read for places itself.
      {"{}: {}", {"{}", "b"}, "{}: b"},
      {u8"zna\u010Dka {} sa stratila", {"Exif.Image.Make"}, u8"zna\u010Dka Exif.Image.Make sa stratila"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filled(c.text, c.values), c.filled) << c.text;
}

}  // namespace
}  // namespace mirelta
