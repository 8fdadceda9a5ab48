// The run's summary and status lines in both languages, and the Slovak
// forms of a noun after a number.

#include "ui/core/run_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/core/language_texts.h"

namespace mirelta::ui {
namespace {

// Slovak has three forms after a number: one for 1, another for 2 to 4, and a third for 0 and
// everything from 5 up. The whole number decides, not its last digit, so 21 takes "many" although
// it ends in 1.
TEST(RunTextsTest, SlovakNounsTakeTheFormOfTheirNumber) {
  const struct {
    std::uint64_t count;
    const char* form;
  } cases[] = {{0, "many"}, {1, "one"}, {2, "few"}, {3, "few"}, {4, "few"},
               {5, "many"}, {11, "many"}, {12, "many"}, {21, "many"}, {1000, "many"}};
  for (const auto& c : cases) {
    // The strings are compared by content, not by pointer, and the streamed count tells which row
    // failed.
    EXPECT_STREQ(SlovakForm(c.count, "one", "few", "many"), c.form) << c.count;
  }
}

TEST(RunTextsTest, SummariesHaveTheFiguresOfTheTerminalProgramInBothLanguages) {
  const struct {
    // Filled by position: stamped, already dated, failed, directories, skipped directories, date
    // only, not JPEG. {3, 0, 1, 2, 5} thus reads "5 directories skipped, in 2 directories". Rows
    // with five values leave the last two at zero, and a zero in any of the last three figures
    // drops its part from the line.
    RunFigures figures;
    // A finished run with nothing stamped, dated or failed opens with "No photo to stamp", and
    // blames the file names only if the last two figures are zero too. A stopped run keeps its
    // "Stopped:" line even when every figure is zero.
    RunEnd end;
    const char* english;
    // A u8 literal is UTF-8 whatever the compiler's own character set, but initialises a const
    // char* only before C++20, which gives it the type char8_t.
    const char* slovak;
  } cases[] = {
      {{1, 2, 5, 1, 0}, RunEnd::kFinished, "Finished: 1 photo stamped, 2 already dated, 5 failed, in 1 directory.",
       u8"Hotovo: 1 fotografia s nov\u00FDm d\u00E1tumom, 2 u\u017E s d\u00E1tumom, 5 ch\u00FDb, v 1 "
       u8"prie\u010Dinku."},
      {{3, 0, 1, 2, 5}, RunEnd::kFinished,
       "Finished: 3 photos stamped, 0 already dated, 1 failed, 5 directories skipped, in 2 directories.",
       u8"Hotovo: 3 fotografie s nov\u00FDm d\u00E1tumom, 0 u\u017E s d\u00E1tumom, 1 chyba, 5 prie\u010Dinkov "
       u8"presko\u010Den\u00FDch, v 2 prie\u010Dinkoch."},
      {{5, 0, 2, 5, 2}, RunEnd::kStopped,
       "Stopped: 5 photos stamped, 0 already dated, 2 failed, 2 directories skipped, in 5 directories; the "
       "photos not reached were left as they were.",
       u8"Zastaven\u00E9: 5 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 0 u\u017E s d\u00E1tumom, 2 chyby, 2 "
       u8"prie\u010Dinky presko\u010Den\u00E9, v 5 prie\u010Dinkoch; fotografie, na ktor\u00E9 nepri\u0161iel "
       u8"rad, zostali bez zmeny."},
      {{0, 0, 0, 0, 0}, RunEnd::kStopped,
       "Stopped: 0 photos stamped, 0 already dated, 0 failed, in 0 directories; the photos not reached were "
       "left as they were.",
       u8"Zastaven\u00E9: 0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 0 u\u017E s d\u00E1tumom, 0 ch\u00FDb, v 0 "
       u8"prie\u010Dinkoch; fotografie, na ktor\u00E9 nepri\u0161iel rad, zostali bez zmeny."},
      {{0, 0, 0, 0, 1}, RunEnd::kFinished,
       "No photo to stamp: no file in this directory or below it has a name as Quobrin gives them (0 photos "
       "stamped, 0 already dated, 0 failed, 1 directory skipped, in 0 directories).",
       u8"\u017Diadna fotografia na zap\u00EDsanie: v tomto prie\u010Dinku ani pod n\u00EDm nem\u00E1 \u017Eiadny "
       u8"s\u00FAbor n\u00E1zov, ak\u00FD d\u00E1va Quobrin (0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 0 "
       u8"u\u017E s d\u00E1tumom, 0 ch\u00FDb, 1 prie\u010Dinok presko\u010Den\u00FD, v 0 prie\u010Dinkoch)."},
      // Names whose dates no run writes are counted as the terminal
      // program counts them.
      {{2, 1, 0, 1, 0, 3, 1}, RunEnd::kFinished,
       "Finished: 2 photos stamped, 1 already dated, 0 failed, 3 date only, not stamped, 1 not written (not "
       "JPEG), in 1 directory.",
       u8"Hotovo: 2 fotografie s nov\u00FDm d\u00E1tumom, 1 u\u017E s d\u00E1tumom, 0 ch\u00FDb, len d\u00E1tum "
       u8"bez \u010Dasu, bez z\u00E1pisu: 3, bez z\u00E1pisu (nie JPEG): 1, v 1 prie\u010Dinku."},
      {{0, 0, 0, 1, 0, 0, 2}, RunEnd::kFinished,
       "No photo to stamp (0 photos stamped, 0 already dated, 0 failed, 2 not written (not JPEG), in 1 "
       "directory).",
       u8"\u017Diadna fotografia na zap\u00EDsanie (0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 0 u\u017E s "
       u8"d\u00E1tumom, 0 ch\u00FDb, bez z\u00E1pisu (nie JPEG): 2, v 1 prie\u010Dinku)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunSummaryLine(c.figures, c.end, kLanguageEnglish), c.english);
    // The Slovak participle bends with its noun (1 "preskočený", 2 "preskočené", 5
    // "preskočených"), while after "v" there are just two forms: "priečinku" for 1, "priečinkoch"
    // for 0, 2 and 5.
    EXPECT_EQ(RunSummaryLine(c.figures, c.end, kLanguageSlovak), c.slovak);
  }
}

TEST(RunTextsTest, APreviewCountsTheNamesThatNoRunWrites) {
  // Four to stamp, two directories, one date only. The zero failures leave no trace in the
  // preview, whereas the summary prints "0 failed".
  const RunFigures figures{4, 0, 0, 2, 0, 1, 0};
  EXPECT_EQ(PreviewSummaryLine(figures, RunEnd::kFinished, kLanguageEnglish),
            "Preview: 4 photos to stamp, 0 already dated, 1 date only, in 2 directories (nothing written).");
  EXPECT_EQ(PreviewSummaryLine(figures, RunEnd::kFinished, kLanguageSlovak),
            u8"N\u00E1h\u013Ead: 4 fotografie na zap\u00EDsanie, 0 u\u017E s d\u00E1tumom, len d\u00E1tum bez "
            u8"\u010Dasu: 1, v 2 prie\u010Dinkoch (nezap\u00EDsalo sa ni\u010D).");
}

TEST(RunTextsTest, StatusLinesNameTheRunningFiguresAndTheDirectory) {
  // The 2 directories must not show up in the status line, which carries the first three figures
  // alone.
  const RunFigures figures{12, 3, 1, 2, 0};
  EXPECT_EQ(RunStatusLine(figures, "/photos/2019/", kLanguageEnglish),
            u8"Stamped: 12, already dated: 3, failed: 1  \u2014  /photos/2019/");
  // With an empty directory the line ends after the last figure, without the dash or its spaces.
  EXPECT_EQ(RunStatusLine(figures, "", kLanguageSlovak),
            u8"Zap\u00EDsan\u00E9: 12, u\u017E s d\u00E1tumom: 3, chyby: 1");
}

}  // namespace
}  // namespace mirelta::ui
