// The journal's CSV: written records read back as they were, and what is
// not a journal is told apart.

#include <gtest/gtest.h>

#include <string>

#include "engine/journal.h"

namespace mirelta {
namespace {

TEST(JournalTest, RecordsReadBackWithAnyByteOfANameAndAbsentTagsApartFromEmptyOnes) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) {
    if (c != '/') every_byte.push_back(static_cast<char>(c));
  }
  const JournalRecord records[] = {
      {"/photos/" + every_byte, {"2001:01:01 00:00:00", std::nullopt, "", "+01:00", "5", std::nullopt},
       {"2010:03:27 14:05:09", "2010:03:27 14:05:09", "", "+01:00", "123", "123"}},
      {"/a,\"b\"\r\n.jpg", {}, {"x", "y", std::nullopt, std::nullopt}},
  };
  std::string text = JournalHeader();
  for (const JournalRecord& record : records) text += FormatJournalRecord(record);

  const JournalReading reading = ReadJournal(text);
  ASSERT_EQ(reading.error, "");
  EXPECT_FALSE(reading.cut_short);
  ASSERT_EQ(reading.records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reading.records[i].photo, records[i].photo);
    EXPECT_EQ(reading.records[i].before, records[i].before);
    EXPECT_EQ(reading.records[i].after, records[i].after);
  }
  EXPECT_EQ(FormatJournalRecord(records[1]), "\"/a,\"\"b\"\"\r\n.jpg\",,,,,,,\"x\",\"y\",,,,\r\n");
  EXPECT_EQ(JournalHeader(),
            "photo,DateTimeOriginal,DateTimeDigitized,OffsetTimeOriginal,OffsetTimeDigitized,SubSecTimeOriginal,"
            "SubSecTimeDigitized,new DateTimeOriginal,new DateTimeDigitized,new OffsetTimeOriginal,new "
            "OffsetTimeDigitized,new SubSecTimeOriginal,new SubSecTimeDigitized\r\n");
}

TEST(JournalTest, AJournalOfTheEarlierLayoutReadsWithTheSubSecondTagsLeftAsTheyWere) {
  // As the versions before the sub-second tags wrote it.
  const std::string earlier =
      "photo,DateTimeOriginal,DateTimeDigitized,OffsetTimeOriginal,OffsetTimeDigitized,new DateTimeOriginal,new "
      "DateTimeDigitized,new OffsetTimeOriginal,new OffsetTimeDigitized\r\n"
      "\"/p.jpg\",\"2001:01:01 00:00:00\",,,,\"2010:03:27 14:05:09\",\"2010:03:27 14:05:09\",\"+01:00\",\"+01:00\"\r\n";
  const JournalReading reading = ReadJournal(earlier);
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(reading.tags, kEarlierJournalTags);
  ASSERT_EQ(reading.records.size(), 1u);
  EXPECT_EQ(reading.records[0].before, (DateValues{"2001:01:01 00:00:00", {}, {}, {}, {}, {}}));
  EXPECT_EQ(reading.records[0].after,
            (DateValues{"2010:03:27 14:05:09", "2010:03:27 14:05:09", "+01:00", "+01:00", {}, {}}));
  // A record of the new layout under the earlier header is no record of it.
  const JournalReading mixed = ReadJournal(earlier + FormatJournalRecord({"/q.jpg", {}, {"x", "x", {}, {}, {}, {}}}));
  EXPECT_EQ(mixed.error, "line 3: a record holds a quoted photo path and 8 tag values");
  EXPECT_EQ(ReadJournal(JournalHeader()).tags, kDateTagCount);
}

TEST(JournalTest, ARecordCutShortAtTheEndIsLeftOut) {
  const std::string whole = JournalHeader() + FormatJournalRecord({"/p.jpg", {}, {"x", "x", {}, {}}});
  for (const std::string& tail : {std::string("\"/q.jpg\",,"), std::string("\"/q.j"),
                                  std::string("\"/q.jpg\",,,,,,,\"x\",\"x\",,,,\r")}) {
    const JournalReading reading = ReadJournal(whole + tail);
    EXPECT_EQ(reading.error, "") << tail;
    EXPECT_TRUE(reading.cut_short) << tail;
    EXPECT_EQ(reading.records.size(), 1u) << tail;
  }
}

TEST(JournalTest, TextThatIsNoJournalIsRefusedWithItsLine) {
  const std::string header = JournalHeader();
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: not the header of a journal"},
      {"photo,date\r\n", "line 1: not the header of a journal"},
      {header + "/p.jpg,,,,,,,,,,,,\r\n", "line 2: a record holds a quoted photo path and 12 tag values"},
      {header + "\"/p.jpg\",,,,,,,,\r\n", "line 2: a record holds a quoted photo path and 12 tag values"},
      {header + "\"/p.jpg\",x,,,,,,,,,,,\r\n", "line 2: a tag value is quoted"},
      {header + "\"/p\"x.jpg\",,,,,,,,,,,,\r\n", "line 2: not CSV as a journal writes it"},
      {header + "\"/p.jpg\",,,,,,,,,,,,\r\n\"/q.jpg\",,,,,,,,,,,,\n", "line 3: not CSV as a journal writes it"},
  };
  for (const auto& c : cases) {
    const JournalReading reading = ReadJournal(c.text);
    EXPECT_EQ(reading.error.substr(0, c.error.size()), c.error) << c.text;
  }
}

}  // namespace
}  // namespace mirelta
