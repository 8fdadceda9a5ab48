// The journal's CSV: written records read back as they were, and what is
// not a journal is told apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/journal/journal.h"

namespace mirelta {
namespace {

// Writes two records with FormatJournalRecord under the current header, reads the text back with
// ReadJournal and compares field by field. The three literal checks at the end pin the exact
// bytes, which a round trip alone would not: writer and reader could change together and still
// agree.
TEST(JournalTest, RecordsReadBackWithAnyByteOfANameAndAbsentTagsApartFromEmptyOnes) {
  // Bytes 1 to 255 without '/' are what a POSIX file name can hold: 0 ends a path and '/'
  // separates its parts. The name therefore holds quotes, commas, line breaks and bytes that are
  // not valid UTF-8.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) {
    if (c != '/') every_byte.push_back(static_cast<char>(c));
  }
  // The first record sets absent (nullopt) beside empty (""), and puts the first identity number
  // at the top of its 64-bit range. The second has a quote, a comma and a CRLF in its path, so a
  // reader that split at line breaks would find more than two records.
  const JournalRecord records[] = {
      {"/photos/" + every_byte, {"2001:01:01 00:00:00", std::nullopt, "", "+01:00", "5", std::nullopt},
       {"2010:03:27 14:05:09", "2010:03:27 14:05:09", "", "+01:00", "123", "123"},
       FileIdentity{UINT64_MAX, 0, 1835021}},
      {"/a,\"b\"\r\n.jpg", {}, {"x", "y", std::nullopt, std::nullopt}, std::nullopt},
  };
  std::string text = JournalHeader();
  for (const JournalRecord& record : records) text += FormatJournalRecord(record);

  const JournalReading reading = ReadJournal(text);
  ASSERT_EQ(reading.error, "");
  EXPECT_FALSE(reading.cut_short);
  // ASSERT rather than EXPECT, since the loop below indexes both records.
  ASSERT_EQ(reading.records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reading.records[i].photo, records[i].photo);
    EXPECT_EQ(reading.records[i].before, records[i].before);
    EXPECT_EQ(reading.records[i].after, records[i].after);
    EXPECT_EQ(reading.records[i].file, records[i].file);
  }
  // Quotes inside a field are doubled and the CRLF stays raw within them. Seven commas after the
  // path enclose six absent old values; the five after "y" enclose four absent new values and lead
  // to an empty identity. An empty string would be written as "" instead.
  EXPECT_EQ(FormatJournalRecord(records[1]), "\"/a,\"\"b\"\"\r\n.jpg\",,,,,,,\"x\",\"y\",,,,,\r\n");
  EXPECT_EQ(FormatJournalRecord({"/p.jpg", {}, {}, FileIdentity{2049, 0, 1835021}}),
            "\"/p.jpg\",,,,,,,,,,,,,\"2049:0:1835021\"\r\n");
  EXPECT_EQ(JournalHeader(),
            "photo,DateTimeOriginal,DateTimeDigitized,OffsetTimeOriginal,OffsetTimeDigitized,SubSecTimeOriginal,"
            "SubSecTimeDigitized,new DateTimeOriginal,new DateTimeDigitized,new OffsetTimeOriginal,new "
            "OffsetTimeDigitized,new SubSecTimeOriginal,new SubSecTimeDigitized,file identity\r\n");
}

TEST(JournalTest, AJournalOfTheOlderFormatIsReadWithoutIdentitiesAndWithTheSubSecondTagsLeftAsTheyWere) {
  // As the versions before the files' identities and the sub-second tags
  // wrote it.
  const std::string older = OlderJournalHeader();
  EXPECT_EQ(older,
            "photo,DateTimeOriginal,DateTimeDigitized,OffsetTimeOriginal,OffsetTimeDigitized,new DateTimeOriginal,"
            "new DateTimeDigitized,new OffsetTimeOriginal,new OffsetTimeDigitized\r\n");
  // Nine columns: the path, four old values, four new ones. The two sub-second values and the
  // identity have no column here, so they must come back absent.
  const JournalReading reading = ReadJournal(
      older + "\"/p.jpg\",\"2001:01:01 00:00:00\",,,,\"2010:03:27 14:05:09\",\"2010:03:27 14:05:09\",\"+01:00\",\"+01:00\"\r\n");
  ASSERT_EQ(reading.error, "");
  EXPECT_TRUE(reading.older_format);
  EXPECT_EQ(reading.TagColumns(), kEarlierJournalTags);
  ASSERT_EQ(reading.records.size(), 1u);
  EXPECT_EQ(reading.records[0].photo, "/p.jpg");
  EXPECT_EQ(reading.records[0].before, (DateValues{"2001:01:01 00:00:00", {}, {}, {}, {}, {}}));
  EXPECT_EQ(reading.records[0].after,
            (DateValues{"2010:03:27 14:05:09", "2010:03:27 14:05:09", "+01:00", "+01:00", {}, {}}));
  EXPECT_EQ(reading.records[0].file, std::nullopt);
  // The header alone settles the format, even with no record after it.
  const JournalReading current = ReadJournal(JournalHeader());
  EXPECT_FALSE(current.older_format);
  EXPECT_EQ(current.TagColumns(), kDateTagCount);
  // A record of the new format under the older header is no record of it.
  EXPECT_EQ(ReadJournal(older + FormatJournalRecord({"/q.jpg", {}, {"x", "x", {}, {}, {}, {}}, std::nullopt})).error,
            "line 2: a record holds a quoted photo path and 8 tag values");
}

TEST(JournalTest, ARecordCutShortAtTheEndIsLeftOut) {
  const std::string whole = JournalHeader() + FormatJournalRecord({"/p.jpg", {}, {"x", "x", {}, {}}, std::nullopt});
  // The cuts fall between fields, inside a quoted path and between the final CR and LF. The last
  // tail has all its fields, yet is left out: a record counts only once its whole CRLF is there.
  for (const std::string& tail : {std::string("\"/q.jpg\",,"), std::string("\"/q.j"),
                                  std::string("\"/q.jpg\",,,,,,,\"x\",\"x\",,,,,\"1:0:2\"\r")}) {
    const JournalReading reading = ReadJournal(whole + tail);
    EXPECT_EQ(reading.error, "") << tail;
    EXPECT_TRUE(reading.cut_short) << tail;
    EXPECT_EQ(reading.records.size(), 1u) << tail;
  }
}

TEST(JournalTest, TextThatIsNoJournalIsRefusedWithItsLine) {
  const std::string header = JournalHeader();
  // Expected errors may be just the start of the message. The 8-value record fails because the
  // header above it calls for 12, and 99999999999999999999 because it exceeds 64 bits.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: not the header of a journal"},
      {"photo,date\r\n", "line 1: not the header of a journal"},
      {header + "/p.jpg,,,,,,,,,,,,,\r\n", "line 2: a record holds a quoted photo path and 12 tag values, then the file's identity"},
      {header + "\"/p.jpg\",,,,,,,,\r\n", "line 2: a record holds a quoted photo path and 12 tag values"},
      {header + "\"/p.jpg\",x,,,,,,,,,,,,\r\n", "line 2: a tag value is quoted"},
      {header + "\"/p\"x.jpg\",,,,,,,,,,,,,\r\n", "line 2: not CSV as a journal writes it"},
      {header + "\"/p.jpg\",,,,,,,,,,,,,\r\n\"/q.jpg\",,,,,,,,,,,,,\n", "line 3: not CSV as a journal writes it"},
      {header + "\"/p.jpg\",,,,,,,,,,,,,1:0:2\r\n", "line 2: a file identity is three numbers"},
      {header + "\"/p.jpg\",,,,,,,,,,,,,\"1:0\"\r\n", "line 2: a file identity is three numbers"},
      {header + "\"/p.jpg\",,,,,,,,,,,,,\"1:0:2:3\"\r\n", "line 2: a file identity is three numbers"},
      {header + "\"/p.jpg\",,,,,,,,,,,,,\"1:0:99999999999999999999\"\r\n", "line 2: a file identity is three numbers"},
  };
  for (const auto& c : cases) {
    // Cuts the message to the expected length; text accepted by mistake gives an empty error and
    // still fails.
    const JournalReading reading = ReadJournal(c.text);
    EXPECT_EQ(reading.error.substr(0, c.error.size()), c.error) << c.text;
  }
}

TEST(JournalTest, ItsFaultsComeInTheTextsItIsGiven) {
  const std::string header = JournalHeader();
  // Here whole messages are compared. The value count follows the header: 12 under the current
  // one, 8 under the older. The header is quoted without its CRLF, hence the size less 2.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"photo,date\r\n", u8"riadok 1: nie je to hlavi\u010Dka \u017Eurn\u00E1lu (" + header.substr(0, header.size() - 2) + ")"},
      {header + "\"/p.jpg\",,,,,,,,\r\n",
       u8"riadok 2: z\u00E1znam obsahuje cestu k fotografii v \u00FAvodzovk\u00E1ch, hodnoty zna\u010Diek "
       u8"(po\u010Det: 12) a potom identitu s\u00FAboru"},
      {OlderJournalHeader() + "\"/p.jpg\",,\r\n",
       u8"riadok 2: z\u00E1znam obsahuje cestu k fotografii v \u00FAvodzovk\u00E1ch a hodnoty zna\u010Diek "
       u8"(po\u010Det: 8)"},
      {header + "\"/p\"x.jpg\",,,,,,,,,,,,,\r\n", u8"riadok 2: nie je to CSV, ako ho zapisuje \u017Eurn\u00E1l"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadJournal(c.text, SlovakLogMessages()).error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace mirelta
